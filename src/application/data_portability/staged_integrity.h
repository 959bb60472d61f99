#pragma once
#include <atomic>
#include <filesystem>

#include "common/result.h"

namespace portability {

// Whether a staged database passes SQLite's integrity check. On a large book
// one check takes about a minute on one core, so it is split the way SQLite
// allows: one connection runs the whole-file checks (every b-tree's structure,
// the free list, each page used once, NOT NULL and CHECK constraints: the
// quick check) while others compare each table with its indexes (the
// integrity check of one table) at the same time. Together they cover what
// one integrity check covers; the file passes only when every part says "ok".
// Setting `stop` interrupts the checks; their result then means nothing.
Result<bool> staged_database_intact(const std::filesystem::path& database, const std::atomic<bool>* stop = nullptr);

}  // namespace portability
