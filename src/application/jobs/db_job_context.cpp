/*
 * Implements the database side of a claimed job's context. Each call runs one job_rows operation,
 * keyed by the claimed job's id, on the shared connection through state_.db.with. Progress and
 * checkpoint calls read the clock before entering that call.
 */
#include "application/jobs/db_job_context.h"

#include "application/jobs/job_rows.h"

namespace jobs {

Result<JobControlFlags> DbJobContext::poll_control() {
  return state_.db.with([&](Connection& c) { return read_control_flags(c, job_.id); });
}

Result<void> DbJobContext::report_progress(int64_t current, std::optional<int64_t> total,
                                           std::optional<std::string> message_key) {
  int64_t now = state_.now_ms();
  // The update only takes effect while the job is running with worker_id_ as its lease owner, and
  // it pushes the lease out by kLeaseMs from now.
  return state_.db.with(
      [&](Connection& c) { renew_lease(c, job_.id, worker_id_, now, current, total, message_key); });
}

Result<int64_t> DbJobContext::append_checkpoint(const std::string& checkpoint_json) {
  int64_t now = state_.now_ms();
  return state_.db.with([&](Connection& c) { return jobs::append_checkpoint(c, job_.id, checkpoint_json, now); });
}

Result<std::optional<std::string>> DbJobContext::latest_checkpoint() {
  return state_.db.with([&](Connection& c) { return jobs::latest_checkpoint(c, job_.id); });
}

}  // namespace jobs
