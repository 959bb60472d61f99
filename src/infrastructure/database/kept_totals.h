#pragma once
#include <string>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// The tables of totals that triggers keep beside the rows they count (the
// contact list's counts per view, each campaign's recipient, exclusion,
// attempt, status and error counts) are derived data: the triggers only add
// to what is there, so totals taken from a file as they stand (a restored
// backup) would stay wrong, below zero or overflowing for good. They are
// computed again from the rows, as the migrations that made the tables first
// filled them. A bulk-write marker that holds back the upkeep of the search
// indexes is cleared too: no transaction of the application ever commits one.
//
// Counting reads the whole contact book; writing the totals is quick. The two
// are apart so that the count can run on a connection of its own beside other
// reads of the same file (the checks of a staged backup), and only the small
// write waits for the writer.
struct KeptTotals {
  // Each a JSON array of rows, one array per table (or per part of one).
  std::string contact_list;
  std::string snapshot_recipients;
  std::string snapshot_exclusions;
  std::string snapshot_attempts;
  std::string status;
  std::string errors;
};

// Reads only; the file must be at the current schema.
Result<KeptTotals> count_kept_totals(Connection& c);
// Replaces every kept total with the counted ones, in one transaction; writes
// nothing when they are already the same.
Result<void> write_kept_totals(Connection& c, const KeptTotals& totals);
// Both, on one connection.
Result<void> recount_kept_totals(Connection& c);
