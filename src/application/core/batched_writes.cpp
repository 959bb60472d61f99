#include "application/core/batched_writes.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_batch_rows_for_testing{0};
}  // namespace

int64_t bulk_batch_rows() {
  const int64_t rows = g_batch_rows_for_testing.load();
  return rows > 0 ? rows : kBulkBatchRows;
}

void set_bulk_batch_rows_for_testing(int64_t rows) { g_batch_rows_for_testing = rows; }

Result<BatchedEnd> write_in_batches(AppState& state, const std::function<bool(Connection&)>& batch) {
  for (;;) {
    if (state.stopping.load()) return BatchedEnd::Stopped;
    auto more = state.db.with([&](Connection& c) {
      Transaction tx(c);
      bool left = batch(c);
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
  const int64_t batch_rows = bulk_batch_rows();
  BatchedDelete out;
  out.end = PV_TRY(write_in_batches(state, [&](Connection& c) {
    const int64_t n = c.execute(sql, owner, batch_rows);
    out.rows += n;
    return n == batch_rows;
  }));
  return out;
}
