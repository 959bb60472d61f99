/*
 * Runs bulk writes as a loop of short transactions on the shared database, committing each one and
 * letting waiting writers in between. delete_owned_rows_in_batches builds one such loop from a
 * DELETE with a LIMIT. Both read the test override of the step size from one atomic.
 */
#include "application/core/batched_writes.h"

#include <atomic>
#include <chrono>

#include "common/kill_point.h"

namespace {
std::atomic<int64_t> g_step_rows_for_testing{0};
}  // namespace

int64_t bulk_step_rows() {
  const int64_t rows = g_step_rows_for_testing.load();
  // Zero or a negative value means no override.
  return rows > 0 ? rows : kBulkStepRows;
}

void set_bulk_step_rows_for_testing(int64_t rows) { g_step_rows_for_testing = rows; }

Result<BatchedEnd> write_in_batches(AppState& state, const std::function<bool(Connection&)>& step,
                                    const std::function<void(Connection&)>& in_each_batch) {
  // A test's small steps each commit alone, so that a stop between them shows.
  const auto budget = std::chrono::milliseconds(g_step_rows_for_testing.load() > 0 ? 0 : kBulkTransactionMs);
  for (;;) {
    if (state.stopping.load()) return BatchedEnd::Stopped;
    auto more = state.db.with([&](Connection& c) {
      Transaction tx(c);
      const auto until = std::chrono::steady_clock::now() + budget;
      // The first step always runs, so with the test budget of zero each transaction holds exactly
      // one step.
      bool left = step(c);
      while (left && std::chrono::steady_clock::now() < until) left = step(c);
      if (in_each_batch) in_each_batch(c);
      tx.commit();
      return left;
    });
    if (!more.ok()) return more.error();
    kill_point("bulk-batch-committed");
    if (!more.value()) return BatchedEnd::Done;
    // Waiters are let in only between transactions that leave work behind, never after the last
    // one.
    state.db.let_waiters_in();
  }
}

Result<BatchedDelete> delete_owned_rows_in_batches(AppState& state, const std::string& table,
                                                   const std::string& owner_column, const std::string& order_by,
                                                   const std::string& owner,
                                                   const std::function<void(Connection&, int64_t)>& in_each_batch) {
  const std::string sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table + " WHERE " +
                          owner_column + " = ?1 ORDER BY " + order_by + " LIMIT ?2)";
  const int64_t step_rows = bulk_step_rows();
  BatchedDelete out;
  int64_t in_batch = 0;  // deleted by the steps of the open transaction
  out.end = PV_TRY(write_in_batches(
      state,
      [&](Connection& c) {
        const int64_t n = c.execute(sql, owner, step_rows);
        in_batch += n;
        // A full step may have left rows behind, and a short one means none are left. Example:
        // 2,500 rows at 1,000 per step are deleted as 1,000, then 1,000, then 500, and the loop
        // stops.
        return n == step_rows;
      },
      [&](Connection& c) {
        if (in_each_batch) in_each_batch(c, in_batch);
        // The batch's count moves into the total inside the transaction and restarts at zero for
        // the next one.
        out.rows += in_batch;
        in_batch = 0;
      }));
  return out;
}
