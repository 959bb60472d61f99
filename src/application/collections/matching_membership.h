#pragma once
#include <cstdint>

namespace collections {

// "Add all matching" writes in batches of contacts, each its own transaction,
// so that saves get the writer between two batches however large the book.
// A batch starts at this many contacts and is then sized to hold the writer
// for about kMatchingHoldMs.
inline constexpr int64_t kMatchingFirstBatch = 5'000;
inline constexpr int64_t kMatchingMinBatch = 1'000;
inline constexpr int64_t kMatchingMaxBatch = 50'000;
inline constexpr double kMatchingHoldMs = 150;
// The log is copied back inside the commit that makes it this large: a
// eighth of the usual pass bound, so that a batch with that copy stays well
// under a second.
inline constexpr int64_t kMatchingWalBoundBytes = int64_t{8} << 20;

// For tests: a fixed number of contacts per batch (0 gives the sizing back).
void set_matching_batch_for_testing(int64_t contacts);

}  // namespace collections
