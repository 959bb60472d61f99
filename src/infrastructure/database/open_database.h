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

// The same, also handing back the health check it ran, so that start-up can
// reuse it instead of checking a large file a second time.
struct OpenedDatabase {
  Connection connection;
  DatabaseHealth health;
};
// `checked` stands for the health check when the caller knows that the file
// is the very one a check found healthy (see checked_file.h); it is not run
// again.
Result<OpenedDatabase> open_checked_database(const std::string& path, int64_t now_ms,
                                             const DatabaseHealth* checked = nullptr);
// The opening up to its health check: opened, configured, migrated, seeded.
Result<Connection> open_prepared_database(const std::string& path, int64_t now_ms);

// Brings the query planner's statistics up to date, reading at most a bounded
// number of rows per index (milliseconds at any size). Runs when the database is
// opened and when the application stops; call it with `after_large_change` after
// an import, a restore or a bulk change so the plans match the new data.
Result<void> optimize_database(Connection& c, bool after_large_change = false);
Result<void> migrate(Connection& c, int64_t now_ms);
Result<void> migrate_with(Connection& c, const std::vector<Migration>& list, int64_t now_ms);
Result<void> seed_database(Connection& c, int64_t now_ms);
Result<void> ensure_default_privacy_settings(Connection& c, int64_t now_ms);
// `full_text`: also FTS5's own check of the full-text indexes, which SQLite's
// b-tree checks cannot see into (see fts_check.h); its finding is given as
// `integrity` when the quick check found nothing.
Result<DatabaseHealth> health_check(Connection& c, bool full_text = true);
