#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace portability {

// Why a staged database cannot replace the book, or "" when it passes every
// check a restore's opening of it makes and every one SQLite's own checks
// cannot make:
// - its header (read before SQLite opens the file);
// - SQLite's integrity check. On a large book one check takes about a minute
//   on one core, so it is split the way SQLite allows: one connection runs the
//   whole-file checks (every b-tree's structure, the free list, each page used
//   once, NOT NULL and CHECK constraints: the quick check) while others
//   compare each table with its indexes (the integrity check of one table) at
//   the same time. Together they cover what one integrity check covers;
// - FTS5's own check of each full-text index, which the b-tree checks cannot
//   see into;
// - the foreign keys of each table, as the restore's opening checks them;
// - that every value of a text column is valid UTF-8 text.
// Each runs beside the others, on connections whose page cache is set here
// whatever the file's header suggests. A failure of SQLite to read the file
// is a reason too; only failures of the environment (busy, I/O, memory) are
// errors. Setting `stop` interrupts the checks; their result then means
// nothing.
//
// `also_read`, when given, is one more whole read of the file that the caller
// needs (the count of the kept totals): it runs as one of the checks, on one
// of their connections, rather than on a thread and connection of its own
// beside all of them. A database error it throws counts as the checks' own.
Result<std::string> staged_database_problem(const std::filesystem::path& database,
                                            const std::atomic<bool>* stop = nullptr,
                                            const std::function<void(Connection&)>& also_read = {});

// The reason given for a database SQLite could not read, or the error of a
// failure of the environment.
AppError staged_read_failure(const DbError& e);

}  // namespace portability
