#pragma once
#include <optional>
#include <string>

#include "infrastructure/database/sqlite.h"

// The full-text tables (FTS5) of the main database, each checked by FTS5's own
// integrity check. SQLite's b-tree checks only see that their shadow tables
// are sound b-trees, not that the index inside them can be read: a damaged
// structure record, missing leaves or an unknown format version pass them,
// and then every search and every write to a contact fails. An index kept
// over another table's rows (external content) is also compared with those
// rows. Returns the name of the first damaged table, or nothing.
//
// The check is asked for as a write, so it takes the file's write lock while
// it runs; it is rolled back, so it writes nothing. Failures of the
// environment (busy, I/O, memory, interrupt) are thrown as DbError; any other
// failure means damage.
std::optional<std::string> damaged_full_text_index(Connection& c);
