#include "application/jobs/job_service.h"

#include "application/audit/audit_writer.h"
#include "domain/jobs/job_executor.h"
#include "domain/jobs/job_rules.h"

namespace jobs {

namespace {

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

bool is_status_filter(const std::string& s) {
  return s == "all" || s == "pending" || s == "running" || s == "paused" || s == "failed" || s == "completed" ||
         s == "cancelled";
}

// Status written into the campaign / import session for each action.
const char* owner_status(const std::string& job_type, JobControlAction a) {
  static const char* campaign[] = {"paused", "running", "cancelled", "running"};
  static const char* import[] = {"paused", "queued", "cancelled", "queued"};
  if (job_type == kCampaignSend) return campaign[static_cast<int>(a)];
  if (job_type == kContactImport) return import[static_cast<int>(a)];
  return nullptr;
}

}  // namespace

void finish_attempt(Connection& c, const std::string& job_id, int64_t now, const std::string& outcome,
                    const std::optional<std::string>& error_code, const std::optional<std::string>& detail,
                    std::optional<bool> retryable) {
  std::optional<int64_t> r;
  if (retryable) r = *retryable ? 1 : 0;
  c.execute(
      "UPDATE job_attempts SET completed_at=?1,outcome=?2,error_code=?3,outcome_detail_safe=?4,retryable=?5 "
      "WHERE job_id=?6 AND completed_at IS NULL",
      now, outcome, error_code, detail, r, job_id);
}

void sync_portability_record(Connection& c, const std::string& job_id, const std::string& job_type) {
  const char* table = job_type == kBackup       ? "backup_records"
                      : job_type == kRestore    ? "restore_records"
                      : job_type == kDataExport ? "export_jobs"
                                                : nullptr;
  if (!table) return;
  auto status = c.scalar_text("SELECT status FROM jobs WHERE id=?1", job_id);
  if (!status) return;
  std::string s = *status;
  if (s == "pending" || s == "paused") s = "queued";
  c.execute(std::string("UPDATE ") + table + " SET status=?1 WHERE job_id=?2 AND status<>'completed'", s, job_id);
}

bool apply_pending_request(Connection& c, const std::string& job_id, const std::string& job_type, int64_t now,
                           bool attempts_left) {
  JobControlFlags f;
  {
    auto st = c.prepare("SELECT pause_requested,cancel_requested FROM jobs WHERE id=?1");
    st.bind_all(job_id);
    if (!st.step()) return false;
    f.pause_requested = st.i64(0) != 0;
    f.cancel_requested = st.i64(1) != 0;
  }
  if (f.cancel_requested) {
    c.execute(
        "UPDATE jobs SET status='cancelled',completed_at=?1,lease_owner=NULL,lease_until=NULL,pause_requested=0,"
        "cancel_requested=0,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2",
        now, job_id);
    finish_attempt(c, job_id, now, "cancelled");
  } else if (f.pause_requested && attempts_left) {
    c.execute(
        "UPDATE jobs SET status='paused',lease_owner=NULL,lease_until=NULL,pause_requested=0,"
        "last_heartbeat_at=?1,updated_at=?1 WHERE id=?2",
        now, job_id);
    finish_attempt(c, job_id, now, "paused");
  } else {
    return false;
  }
  sync_portability_record(c, job_id, job_type);
  return true;
}

namespace JobService {

Result<JobDto> get(AppState& state, const std::string& job_id) {
  return state.db.read([&](Connection& c) { return read_job(c, job_id); });
}

Result<JobPage> list(AppState& state, const JobQuery& q) {
  if (q.page < 1 || q.page_size < 1 || q.page_size > 50) return AppError::validation("invalid job page bounds");
  std::optional<std::string> status;
  if (q.status) {
    if (!is_status_filter(*q.status)) return AppError::validation("invalid job status filter");
    if (*q.status != "all") status = q.status;
  }
  std::optional<std::string> type;
  if (q.job_type) {
    if (q.job_type->size() > 80) return AppError::validation("job type filter is too long");
    std::string t = trim(*q.job_type);
    if (!t.empty()) type = t;
  }
  return state.db.read([&](Connection& c) {
    JobPage page;
    page.page = q.page;
    page.page_size = q.page_size;
    const std::string filter =
        " WHERE j.workspace_id='local' AND (?1 IS NULL OR j.status=?1) AND (?2 IS NULL OR j.job_type=?2)";
    page.total = c.scalar("SELECT count(*) FROM jobs j" + filter, status, type);
    auto st = c.prepare(std::string("SELECT ") + kJobColumns + " FROM jobs j" + filter +
                        " ORDER BY CASE j.status WHEN 'running' THEN 0 WHEN 'pending' THEN 1 WHEN 'paused' THEN 2 "
                        "WHEN 'failed' THEN 3 ELSE 4 END,j.priority DESC,j.updated_at DESC,j.id LIMIT ?3 OFFSET ?4");
    st.bind_all(status, type, q.page_size, (q.page - 1) * q.page_size);
    while (st.step()) page.data.push_back(map_job(st));
    auto sum = c.prepare(
        "SELECT coalesce(sum(status IN ('pending','running','paused')),0),coalesce(sum(status='pending'),0),"
        "coalesce(sum(status='running'),0),coalesce(sum(status='paused'),0),coalesce(sum(status='failed'),0),"
        "coalesce(sum(status='completed'),0) FROM jobs WHERE workspace_id='local'");
    if (sum.step()) {
      page.summary = {sum.i64(0), sum.i64(1), sum.i64(2), sum.i64(3), sum.i64(4), sum.i64(5)};
    }
    return page;
  });
}

Result<JobDto> control(AppState& state, const JobControlInput& in) {
  if (trim(in.job_id).empty()) return AppError::validation("job id is required");
  JobControlAction action = PV_TRY(parse_control_action(in.action));
  int64_t now = state.now_ms();
  struct Found {
    std::string job_type, payload;
  };
  Found found = PV_TRY(state.db.with([&](Connection& c) {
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
    switch (action) {
      case JobControlAction::Pause:
        if (status == "running")
          c.execute("UPDATE jobs SET pause_requested=1,updated_at=?1 WHERE id=?2", now, in.job_id);
        else
          c.execute(
              "UPDATE jobs SET status='paused',pause_requested=0,lease_owner=NULL,lease_until=NULL,updated_at=?1 "
              "WHERE id=?2",
              now, in.job_id);
        break;
      case JobControlAction::Resume:
        c.execute(
            "UPDATE jobs SET status='pending',pause_requested=0,cancel_requested=0,scheduled_at=?1,"
            "completed_at=NULL,updated_at=?1 WHERE id=?2",
            now, in.job_id);
        break;
      case JobControlAction::Cancel:
        if (status == "running")
          c.execute("UPDATE jobs SET cancel_requested=1,updated_at=?1 WHERE id=?2", now, in.job_id);
        else
          c.execute(
              "UPDATE jobs SET status='cancelled',cancel_requested=0,pause_requested=0,completed_at=?1,"
              "lease_owner=NULL,lease_until=NULL,updated_at=?1 WHERE id=?2",
              now, in.job_id);
        break;
      case JobControlAction::Retry:
        c.execute(
            "UPDATE jobs SET status='pending',max_attempts=attempt_count+min(max_attempts,3),scheduled_at=?1,"
            "started_at=NULL,completed_at=NULL,lease_owner=NULL,lease_until=NULL,pause_requested=0,"
            "cancel_requested=0,last_error_code=NULL,last_error_detail_safe=NULL,last_error_retryable=NULL,"
            "updated_at=?1 WHERE id=?2",
            now, in.job_id);
        break;
    }
    if (const char* os = owner_status(f.job_type, action)) {
      const char* table = f.job_type == kCampaignSend ? "campaigns" : "import_sessions";
      c.execute(std::string("UPDATE ") + table +
                    " SET status=?1,completed_at=CASE WHEN ?1='cancelled' THEN ?2 ELSE completed_at END,"
                    "updated_at=?2 WHERE job_id=?3",
                std::string(os), now, in.job_id);
    }
    AuditEvent ev;
    ev.event_type = std::string("job.") + action_word(action);
    ev.entity_type = "job";
    ev.entity_id = in.job_id;
    ev.occurred_at = now;
    write_audit(c, ev);
    tx.commit();
    return f;
  }));
  if (action == JobControlAction::Cancel && found.job_type == kBackup && state.jobs.hooks.cleanup_job_secret)
    state.jobs.hooks.cleanup_job_secret(state, found.payload);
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
      auto st = c.prepare(
          "SELECT id,job_type,attempt_count,max_attempts FROM jobs WHERE status='running' "
          "AND (?1 OR lease_until IS NULL OR lease_until<=?2) AND (?3 IS NULL OR lease_owner IS NOT ?3) ORDER BY id");
      st.bind_all(force, now, spare_owner);
      while (st.step()) rows.push_back({st.text(0), st.text(1), st.i64(2), st.i64(3)});
    }
    for (const auto& r : rows) {
      bool retryable = r.attempts < r.max;
      if (apply_pending_request(c, r.id, r.type, now, retryable)) continue;
      const char* code = retryable ? "INTERRUPTED_RETRY" : "INTERRUPTED_AMBIGUOUS";
      const char* detail = retryable
                               ? "The interrupted job was recovered and will resume from its checkpoint."
                               : "The interrupted operation was not retried because its outcome may be ambiguous.";
      c.execute(
          "UPDATE jobs SET status=?1,scheduled_at=CASE WHEN ?2 THEN ?3 ELSE scheduled_at END,"
          "completed_at=CASE WHEN ?2 THEN NULL ELSE ?3 END,lease_owner=NULL,lease_until=NULL,last_heartbeat_at=?3,"
          "last_error_code=?4,last_error_detail_safe=?5,last_error_retryable=?2,updated_at=?3 WHERE id=?6",
          std::string(retryable ? "pending" : "failed"), retryable, now, std::string(code), std::string(detail),
          r.id);
      finish_attempt(c, r.id, now, "interrupted", std::string(code), std::string(detail), retryable);
    }
    tx.commit();
    return static_cast<int64_t>(rows.size());
  });
}

Result<int64_t> recover_after_restart(AppState& state) { return recover_leases_at(state, state.now_ms(), true); }

}  // namespace JobService
}  // namespace jobs
