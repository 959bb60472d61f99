#pragma once
#include <cstdint>

namespace collections {

// "Add all matching" writes in batches of contacts, each its own transaction,
// so that saves get the writer between two batches however large the book.
// A batch starts at this many contacts and is then sized to hold the writer
// for about kMatchingHoldMs.
inline constexpr int64_t kMatchingFirstBatch = 5'000;
inline constexpr int64_t kMatchingMinBatch = 1'000;
inline constexpr int64_t kMatchingMaxBatch = 100'000;
inline constexpr double kMatchingHoldMs = 250;

// For tests: a fixed number of contacts per batch (0 gives the sizing back).
void set_matching_batch_for_testing(int64_t contacts);

}  // namespace collections
