#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "application/core/app_state.h"

// Work that writes across the whole book (a tag or a field every contact
// carries, a campaign's million recipients, years of history) is written in
// short transactions of one batch each, in the order of an index's key, with
// the writer handed to waiting saves between batches: a save made meanwhile
// waits for one batch, never for the whole. At a million contacts a batch of
// this size holds the writer for a few tenths of a second.
inline constexpr int64_t kBulkBatchRows = 5'000;

// The rows per batch: kBulkBatchRows, or what a test set.
int64_t bulk_batch_rows();
// For tests: a smaller batch (kBulkBatchRows again when 0), so that a small
// book is written in several batches.
void set_bulk_batch_rows_for_testing(int64_t rows);

enum class BatchedEnd { Done, Stopped };

// Runs `batch` in its own transaction on the writer, again and again, until it
// returns false (nothing was left to write after it). Each batch commits on
// its own, so a failure or a kill keeps every earlier batch and loses only the
// one it interrupted. Ends with Stopped, before a batch, once the application
// is stopping. The log keeps the usual automatic checkpoint, a few megabytes
// copied back after a batch: a bounded pass (as an import's) copies back
// 64 MB at once inside a commit, which at a million contacts held the writer
// for more than a second, longer than any batch.
Result<BatchedEnd> write_in_batches(AppState& state, const std::function<bool(Connection&)>& batch);

// The rows of `table` whose `owner_column` is `owner`, deleted in the order
// `order_by` names, kBulkBatchRows per transaction. An index on the owner
// column followed by the `order_by` columns gives each batch its rows without
// a sort, and since the rows before it are gone the batch starts where the
// last one ended. The names are the caller's constants, never input; `rows`
// counts what was deleted.
struct BatchedDelete {
  BatchedEnd end = BatchedEnd::Done;
  int64_t rows = 0;
};
Result<BatchedDelete> delete_owned_rows_in_batches(AppState& state, const std::string& table,
                                                   const std::string& owner_column, const std::string& order_by,
                                                   const std::string& owner);
