#pragma once
#include <filesystem>
#include <string>

#include "infrastructure/database/sqlite.h"

// A scratch directory for benchmark databases, removed on destruction.
struct BenchDir {
  BenchDir();
  ~BenchDir();
  std::filesystem::path path;
};

// Fills `contacts` with n generated live contacts (one transaction).
void generate_contacts(Connection& c, int n, int64_t now_ms);

// Wall time of a shell command in milliseconds (for comparisons with sqlite3).
double time_shell_ms(const std::string& command);
