#pragma once
#include <cstdint>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace portability {

// Whether a staged database is one this application wrote at the manifest's
// schema version: schema_migrations holds exactly the migrations of that
// version, and its tables, indexes, triggers and views are exactly those the
// migrations of this build create up to it (names and SQL, whitespace
// aside), besides the tables SQLite adds itself (sqlite_sequence and the
// statistics tables, each only as SQLite makes it). An empty file, a foreign
// database, or one with an object added (a trigger that would rewrite what
// the user types, say, also one named like SQLite's own) is refused with
// "the staged database failed integrity validation".
Result<void> check_staged_schema(Connection& staged, int64_t schema_version);

}  // namespace portability
