/*
 * Serves the job queue to the user and the worker. It reads one job or a filtered, ordered page
 * with status counts, applies pause, resume, cancel and retry requests, and takes back running
 * jobs whose lease has lapsed. Each status change here goes through transition_job inside a
 * transaction on the shared connection. Control also writes an audit row in that transaction.
 * After commit it wakes the worker or calls the type's cancel hook.
 */
#include "application/jobs/job_service.h"

#include "application/audit/audit_writer.h"
#include "application/core/disk_space.h"
#include "application/jobs/job_transition.h"
#include "domain/jobs/job_executor.h"
#include "domain/jobs/job_rules.h"
#include "common/paging.h"

namespace jobs {

namespace {

// Strips ASCII whitespace from both ends; for example " a b\n" becomes "a b", and an
// all-whitespace string becomes empty.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

JobDto read_job(Connection& c, const std::string& id) {
  auto st = c.prepare(std::string("SELECT ") + kJobColumns + " FROM jobs j WHERE j.id=?1 AND j.workspace_id='local'");
  st.bind_all(id);
  if (!st.step()) fail(AppError::not_found());
  return map_job(st);
}

// "all" is accepted here, and list turns it into no filter.
bool is_status_filter(const std::string& s) {
  return s == "all" || s == "pending" || s == "running" || s == "paused" || s == "failed" || s == "completed" ||
         s == "cancelled";
}

}  // namespace

bool apply_pending_request(Connection& c, const JobTypeRegistry& types, const std::string& job_id,
                           const std::string& job_type, int64_t now, bool attempts_left) {
  JobControlFlags f;
  std::string payload;
  {
    auto st = c.prepare("SELECT pause_requested,cancel_requested,payload_json FROM jobs WHERE id=?1");
    st.bind_all(job_id);
    // A vanished job counts as not handled, so the caller goes on with its own move.
    if (!st.step()) return false;
    f.pause_requested = st.i64(0) != 0;
    f.cancel_requested = st.i64(1) != 0;
    payload = st.text(2);
  }
  JobTransition t;
  t.job_id = job_id;
  t.job_type = job_type;
  t.payload_json = payload;
  t.now = now;
  t.cause = JobChangeCause::StoppedOutside;
  // Cancel wins over pause. A pause is honoured only while attempts remain; otherwise the caller's
  // own recovery or failure path applies.
  if (f.cancel_requested)
    t.move = JobMove::Cancel;
  else if (f.pause_requested && attempts_left)
    t.move = JobMove::Pause;
  else
    return false;
  transition_job(c, types, t);
  return true;
}

namespace {

// Starting a job is a write (its claim), so while the data folder's disk
// has no room for one the worker cannot start any: the jobs that wait say
// so, instead of reading "pending" with no attempt and no error, since
// nothing can be recorded on them meanwhile.
void show_why_jobs_wait(const AppState& state, JobPage& page) {
  const auto room = disk_space::free_bytes(state.paths.data_dir);
  // Nothing changes when the data folder is unset, its free space is unknown, or at least
  // kDatabaseWriteBytes remain.
  if (state.paths.data_dir.empty() || !room || *room >= disk_space::kDatabaseWriteBytes) return;
  const AppError why = disk_full_error(DiskPlace::DataFolder, disk_space::kDatabaseWriteBytes);
  // Only pending jobs without an error of their own get the disk message, and it is set on the
  // returned page only, never written to the database.
  for (JobDto& d : page.data)
    if (d.status == "pending" && !d.last_error_code) {
      d.last_error_code = why.code();
      d.last_error_detail_safe = why.detail;
      d.last_error_retryable = false;
    }
}

}  // namespace

namespace JobService {

Result<JobDto> get(AppState& state, const std::string& job_id) {
  return state.db.read([&](Connection& c) { return read_job(c, job_id); });
}

Result<JobPage> list(AppState& state, const JobQuery& q) {
  // For example, a page_size of 0 or 51 is a validation error.
  if (q.page < 1 || q.page_size < 1 || q.page_size > 50) return AppError::validation("invalid job page bounds");
  std::optional<std::string> status;
  if (q.status) {
    if (!is_status_filter(*q.status)) return AppError::validation("invalid job status filter");
    if (*q.status != "all") status = q.status;
  }
  std::optional<std::string> type;
  if (q.job_type) {
    // Length is checked before trimming, so surrounding whitespace counts toward 80; a value that
    // trims to empty means no type filter.
    if (q.job_type->size() > 80) return AppError::validation("job type filter is too long");
    std::string t = trim(*q.job_type);
    if (!t.empty()) type = t;
  }
  auto listed = state.db.read([&](Connection& c) {
    JobPage page;
    page.page = q.page;
    page.page_size = q.page_size;
    // A NULL ?1 or ?2 switches that condition off, so one clause serves every filter combination.
    // The count and the page share it, so the total matches the listed rows.
    const std::string filter =
        " WHERE j.workspace_id='local' AND (?1 IS NULL OR j.status=?1) AND (?2 IS NULL OR j.job_type=?2)";
    page.total = c.scalar("SELECT count(*) FROM jobs j" + filter, status, type);
    // Orders by running, pending, paused, failed, then the rest. Within a status it sorts by
    // highest priority, then most recently updated, and id breaks ties so pages do not overlap.
    auto st = c.prepare(std::string("SELECT ") + kJobColumns + " FROM jobs j" + filter +
                        " ORDER BY CASE j.status WHEN 'running' THEN 0 WHEN 'pending' THEN 1 WHEN 'paused' THEN 2 "
                        "WHEN 'failed' THEN 3 ELSE 4 END,j.priority DESC,j.updated_at DESC,j.id LIMIT ?3 OFFSET ?4");
    st.bind_all(status, type, q.page_size, paging::offset(q.page, q.page_size));
    while (st.step()) page.data.push_back(map_job(st));
    // The counts ignore the status and type filters and cover the whole 'local' workspace. Each
    // sum of a boolean counts matching rows, and coalesce gives 0 for an empty table.
    auto sum = c.prepare(
        "SELECT coalesce(sum(status IN ('pending','running','paused')),0),coalesce(sum(status='pending'),0),"
        "coalesce(sum(status='running'),0),coalesce(sum(status='paused'),0),coalesce(sum(status='failed'),0),"
        "coalesce(sum(status='completed'),0) FROM jobs WHERE workspace_id='local'");
    if (sum.step()) {
      page.summary = {sum.i64(0), sum.i64(1), sum.i64(2), sum.i64(3), sum.i64(4), sum.i64(5)};
    }
    return page;
  });
  if (listed.ok()) show_why_jobs_wait(state, listed.value());
  return listed;
}

Result<JobDto> control(AppState& state, const JobControlInput& in) {
  if (trim(in.job_id).empty()) return AppError::validation("job id is required");
  JobControlAction action = PV_TRY(parse_control_action(in.action));
  int64_t now = state.now_ms();
  struct Found {
    std::string job_type, payload;
  };
  Found found = PV_TRY(state.db.with([&](Connection& c) {
    // The lookup, the transition check, the status change and the audit row run in one
    // transaction, committed only after all of them succeed.
    Transaction tx(c);
    Found f;
    std::string status;
    {
      auto st = c.prepare("SELECT status,job_type,payload_json FROM jobs WHERE id=?1 AND workspace_id='local'");
      st.bind_all(in.job_id);
      if (!st.step()) fail(AppError::not_found());
      status = st.text(0);
      f.job_type = st.text(1);
      f.payload = st.text(2);
    }
    if (auto v = validate_transition(status, action); !v.ok()) fail(v.error());
    JobTransition t;
    t.job_id = in.job_id;
    t.job_type = f.job_type;
    t.payload_json = f.payload;
    t.now = now;
    t.cause = JobChangeCause::Control;
    t.action = action;
    switch (action) {
      // A running job is only flagged here, and the executor or apply_pending_request acts on the
      // flag later; a job that is not running changes status at once.
      case JobControlAction::Pause: t.move = status == "running" ? JobMove::RequestPause : JobMove::PauseWaiting; break;
      case JobControlAction::Resume: t.move = JobMove::Resume; break;
      case JobControlAction::Cancel:
        t.move = status == "running" ? JobMove::RequestCancel : JobMove::CancelWaiting;
        break;
      case JobControlAction::Retry: t.move = JobMove::Retry; break;
    }
    transition_job(c, state.jobs, t);
    AuditEvent ev;
    ev.event_type = std::string("job.") + action_word(action);
    ev.entity_type = "job";
    ev.entity_id = in.job_id;
    ev.occurred_at = now;
    write_audit(c, ev);
    tx.commit();
    return f;
  }));
  // Resume and retry leave the job pending, so the worker is woken to claim it once the
  // transaction has committed.
  if (action == JobControlAction::Resume || action == JobControlAction::Retry) state.job_wake.ring();
  if (action == JobControlAction::Cancel) {
    // Runs after commit, only for a registered type with on_cancelled. It runs both when the job
    // was cancelled at once and when cancellation was only requested on a running job.
    if (auto type = state.jobs.type(found.job_type); type && type->on_cancelled) {
      JobStatusChange ch;
      ch.job_id = in.job_id;
      ch.job_type = found.job_type;
      ch.payload_json = found.payload;
      ch.status = "cancelled";
      ch.cause = JobChangeCause::Control;
      ch.action = action;
      ch.at = now;
      type->on_cancelled(state, ch);
    }
  }
  // Re-reads the job so the response shows the committed row.
  return get(state, in.job_id);
}

Result<int64_t> recover_leases_at(AppState& state, int64_t now, bool force,
                                  const std::optional<std::string>& spare_owner) {
  return state.db.with([&](Connection& c) {
    Transaction tx(c);
    struct Row {
      std::string id, type;
      int64_t attempts, max;
    };
    std::vector<Row> rows;
    {
      // With force every running job is selected; otherwise only those whose lease expired or was
      // never set. IS NOT also keeps jobs with a NULL owner when spare_owner is given.
      auto st = c.prepare(
          "SELECT id,job_type,attempt_count,max_attempts FROM jobs WHERE status='running' "
          "AND (?1 OR lease_until IS NULL OR lease_until<=?2) AND (?3 IS NULL OR lease_owner IS NOT ?3) ORDER BY id");
      st.bind_all(force, now, spare_owner);
      while (st.step()) rows.push_back({st.text(0), st.text(1), st.i64(2), st.i64(3)});
    }
    for (const auto& r : rows) {
      // For example, attempt 2 of 3 goes back to pending with INTERRUPTED_RETRY, while 3 of 3
      // fails with INTERRUPTED_AMBIGUOUS.
      bool retryable = r.attempts < r.max;
      if (apply_pending_request(c, state.jobs, r.id, r.type, now, retryable)) continue;
      JobTransition t;
      t.move = JobMove::Recover;
      t.job_id = r.id;
      t.job_type = r.type;
      t.now = now;
      t.cause = JobChangeCause::Interrupted;
      t.retryable = retryable;
      t.code = retryable ? "INTERRUPTED_RETRY" : "INTERRUPTED_AMBIGUOUS";
      t.detail_safe = retryable
                          ? "The interrupted job was recovered and will resume from its checkpoint."
                          : "The interrupted operation was not retried because its outcome may be ambiguous.";
      transition_job(c, state.jobs, t);
    }
    tx.commit();
    // The count includes jobs settled by their pending cancel or pause request.
    return static_cast<int64_t>(rows.size());
  });
}

Result<int64_t> recover_after_restart(AppState& state) { return recover_leases_at(state, state.now_ms(), true); }

}  // namespace JobService
}  // namespace jobs
