#pragma once
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// The tables of totals that triggers keep beside the rows they count (the
// contact list's counts per view, each campaign's recipient, exclusion,
// attempt, status and error counts) are derived data: the triggers only add
// to what is there, so totals taken from a file as they stand (a restored
// backup) would stay wrong, below zero or overflowing for good. This computes
// every one of them again from the rows, in one transaction, as the
// migrations that made the tables first filled them. A bulk-write marker that
// holds back the upkeep of the search indexes is cleared too: no transaction
// of the application ever commits one.
Result<void> recount_kept_totals(Connection& c);
