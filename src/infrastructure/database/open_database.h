#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"
#include "infrastructure/database/migrations.h"
#include "infrastructure/database/sqlite.h"

struct DatabaseHealth {
  std::string status;  // "healthy" or "attention_required"
  int64_t schema_version = 0;
  std::string integrity;
  int64_t foreign_key_violations = 0;
};
nlohmann::ordered_json to_json(const DatabaseHealth& h);

inline constexpr const char* kIntegrityFailedDetail =
    "the local database failed its bounded startup integrity check";

// Opens, configures, migrates and seeds the database at path, and refuses it
// when its health check is not clean.
Result<Connection> open_database(const std::string& path, int64_t now_ms);
Result<void> migrate(Connection& c, int64_t now_ms);
Result<void> migrate_with(Connection& c, const std::vector<Migration>& list, int64_t now_ms);
Result<void> seed_database(Connection& c, int64_t now_ms);
Result<void> ensure_default_privacy_settings(Connection& c, int64_t now_ms);
Result<DatabaseHealth> health_check(Connection& c);
