#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "application/core/app_state.h"

// Work that writes across the whole book (a tag or a field every contact
// carries, a campaign's million recipients, years of history) is written in
// short transactions, in the order of an index's key, with the writer handed
// to waiting saves between them: a save made meanwhile waits for one
// transaction, never for the whole. A transaction writes steps of
// kBulkStepRows rows until kBulkTransactionMs have passed. Its commit (the log
// written, then the automatic checkpoint copying it back) costs a few times
// the writing when the rows' index entries lie far apart: at a million
// contacts, 200 ms of a campaign's recipients took up to 1.6 s more to commit.
inline constexpr int64_t kBulkStepRows = 1'000;
inline constexpr int64_t kBulkTransactionMs = 50;

// The rows per step: kBulkStepRows, or what a test set.
int64_t bulk_step_rows();
// For tests: a smaller step (kBulkStepRows again when 0), each in a
// transaction of its own, so that a small book is written in several.
void set_bulk_step_rows_for_testing(int64_t rows);

enum class BatchedEnd { Done, Stopped };

// Runs `step` on the writer again and again until it returns false (nothing
// was left to write after it), steps grouped into transactions of about
// kBulkTransactionMs. Each transaction commits on its own, so a failure or a
// kill keeps every earlier one and loses only the one it interrupted. Ends
// with Stopped, between transactions, once the application is stopping. The
// log keeps the usual automatic checkpoint, a few megabytes copied back after
// a transaction: a bounded pass (as an import's) copies back 64 MB at once
// inside one commit, which at a million contacts held the writer for more than
// a second.
// `in_each_batch`, when given, runs inside every transaction after its steps
// and before its commit: what must commit with the rows and nothing else (the
// audit row saying what the batch wrote), so that a kill at any moment leaves
// the record true for exactly the batches that committed.
Result<BatchedEnd> write_in_batches(AppState& state, const std::function<bool(Connection&)>& step,
                                    const std::function<void(Connection&)>& in_each_batch = nullptr);

// The rows of `table` whose `owner_column` is `owner`, deleted in the order
// `order_by` names, bulk_step_rows() per step. An index on the owner
// column followed by the `order_by` columns gives each batch its rows without
// a sort, and since the rows before it are gone each step starts where the
// last one ended. The names are the caller's constants, never input; `rows`
// counts what was deleted.
struct BatchedDelete {
  BatchedEnd end = BatchedEnd::Done;
  int64_t rows = 0;
};
Result<BatchedDelete> delete_owned_rows_in_batches(AppState& state, const std::string& table,
                                                   const std::string& owner_column, const std::string& order_by,
                                                   const std::string& owner,
                                                   // run inside every transaction before its commit, with the rows
                                                   // that transaction deleted (a last one may have none)
                                                   const std::function<void(Connection&, int64_t)>& in_each_batch = nullptr);
