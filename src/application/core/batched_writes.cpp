#include "application/core/batched_writes.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<int64_t> g_step_rows_for_testing{0};
}  // namespace

int64_t bulk_step_rows() {
  const int64_t rows = g_step_rows_for_testing.load();
  return rows > 0 ? rows : kBulkStepRows;
}

void set_bulk_step_rows_for_testing(int64_t rows) { g_step_rows_for_testing = rows; }

Result<BatchedEnd> write_in_batches(AppState& state, const std::function<bool(Connection&)>& step) {
  // A test's small steps each commit alone, so that a stop between them shows.
  const auto budget = std::chrono::milliseconds(g_step_rows_for_testing.load() > 0 ? 0 : kBulkTransactionMs);
  for (;;) {
    if (state.stopping.load()) return BatchedEnd::Stopped;
    auto more = state.db.with([&](Connection& c) {
      Transaction tx(c);
      const auto until = std::chrono::steady_clock::now() + budget;
      bool left = step(c);
      while (left && std::chrono::steady_clock::now() < until) left = step(c);
      tx.commit();
      return left;
    });
    if (!more.ok()) return more.error();
    if (!more.value()) return BatchedEnd::Done;
    state.db.let_waiters_in();
  }
}

Result<BatchedDelete> delete_owned_rows_in_batches(AppState& state, const std::string& table,
                                                   const std::string& owner_column, const std::string& order_by,
                                                   const std::string& owner) {
  const std::string sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table + " WHERE " +
                          owner_column + " = ?1 ORDER BY " + order_by + " LIMIT ?2)";
  const int64_t step_rows = bulk_step_rows();
  BatchedDelete out;
  out.end = PV_TRY(write_in_batches(state, [&](Connection& c) {
    const int64_t n = c.execute(sql, owner, step_rows);
    out.rows += n;
    return n == step_rows;
  }));
  return out;
}
