#pragma once
#include <cstdint>
#include <vector>

struct Migration {
  int64_t version;
  const char* name;
  const char* sql;
};

// The compiled-in migration list, in ascending version order (generated at build time).
const std::vector<Migration>& migration_list();
