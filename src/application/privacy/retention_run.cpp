#include <nlohmann/json.hpp>

#include "application/audit/audit_writer.h"
#include "application/privacy/retention.h"
#include "common/kill_point.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIoCode = "RETENTION_IO_FAILED";
constexpr const char* kIoMessage = "The retention job could not safely update local storage.";
constexpr const char* kCheckCode = "RETENTION_VALIDATION_FAILED";
constexpr const char* kCheckMessage = "The retention job failed its safety checks.";
constexpr const char* kStoppedDetail = "The retention run stopped because Parlivo is closing; it goes on at the next start.";
// A stopped run's job waits this long before it may be claimed again, so the
// closing worker finds nothing to run and ends.
constexpr int64_t kStoppedRetryDelayMs = 1'000;

struct RunRow {
  std::string target;
  int64_t cutoff_at = 0;
  bool dry_run = false;
  bool committed = false;  // the run's transaction already recorded it completed
};

bool is_io_failure(const AppError& e) { return e.kind == ErrorKind::Database || e.kind == ErrorKind::Filesystem; }

// A failure for the worker. `repairable` is false once the run is marked
// failed: a later attempt would find no run to execute.
jobs::JobOutcome failure(const AppError& e, bool repairable) {
  if (is_io_failure(e)) return jobs::JobOutcome::failed(repairable, kIoCode, kIoMessage);
  return jobs::JobOutcome::failed(false, kCheckCode, kCheckMessage);
}

std::optional<std::string> read_run_id(const std::string& payload_json) {
  nlohmann::json v = nlohmann::json::parse(payload_json, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto it = v.find("runId");
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The staged attachments of a committed message-content run: their rows are
// gone, so they are removed, not put back.
void remove_staged_attachments(AppState& state, const std::string& run_id) {
  auto db = state.db.with([](Connection& c) { return retention::database_path(c); });
  if (!db.ok()) return;
  std::error_code ignored;
  fs::remove_all(retention::staging_dir(retention::resources_dir(db.value()), run_id), ignored);
}

Result<void> run_target(AppState& state, const std::string& run_id, const RunRow& run) {
  if (run.target == retention::kJobHistory) return retention::retain_job_history(state, run_id, run.cutoff_at, run.dry_run);
  if (run.target == retention::kAuditHistory)
    return retention::retain_audit_history(state, run_id, run.cutoff_at, run.dry_run);
  if (run.target == retention::kMessageContent)
    return retention::retain_message_content(state, run_id, run.cutoff_at, run.dry_run);
  return AppError::validation("unsupported retention target");
}

}  // namespace

namespace retention {

fs::path database_path(Connection& c) {
  Statement st = c.prepare("PRAGMA database_list");
  if (!st.step()) throw DbError(SQLITE_ERROR, "PRAGMA database_list returned no row");
  return fs::path(st.text(2));
}

fs::path resources_dir(const fs::path& database_path) {
  fs::path parent = database_path.parent_path();
  if (parent.empty()) parent = ".";
  return parent / "resources";
}

fs::path staging_dir(const fs::path& resources, const std::string& run_id) {
  return resources / ".retention" / run_id;
}

void finish_retention_transaction(Connection& c, const std::string& run_id, const RetentionCounters& counters,
                                  const std::string& target, bool dry_run, int64_t now) {
  c.execute(
      "UPDATE retention_runs SET status = 'completed', eligible_records = ?1, eligible_attachments = ?2, "
      "eligible_bytes = ?3, processed_records = ?4, completed_at = ?5 WHERE id = ?6",
      counters.eligible_records, counters.eligible_attachments, counters.eligible_bytes, counters.processed_records,
      now, run_id);
  AuditEvent e;
  e.event_type = "security.retention.completed";
  e.entity_type = "retention_run";
  e.entity_id = run_id;
  e.occurred_at = now;
  e.summary = {{"target", target},
               {"dryRun", dry_run},
               {"eligibleRecords", counters.eligible_records},
               {"processedRecords", counters.processed_records},
               {"attachmentCount", counters.eligible_attachments},
               {"eligibleBytes", counters.eligible_bytes}};
  e.actor_is_active_profile = true;
  write_audit(c, e);
}

void close_abandoned_run(Connection& c, const jobs::JobStatusChange& change) {
  if (change.status != "failed" && change.status != "cancelled") return;
  std::string run_id;
  int64_t cutoff = 0;
  int64_t deleted = 0;
  {
    Statement st = c.prepare(
        "SELECT id, cutoff_at, processed_records FROM retention_runs WHERE job_id = ?1 AND status = 'running' "
        "AND target = ?2 AND dry_run = 0 AND processed_records > 0");
    st.bind_all(change.job_id, std::string(kAuditHistory));
    if (!st.step()) return;
    run_id = st.text(0);
    cutoff = st.i64(1);
    deleted = st.i64(2);
  }
  const int64_t left =
      c.scalar("SELECT count(*) FROM audit_events WHERE workspace_id = 'local' AND occurred_at < ?1", cutoff);
  finish_retention_transaction(c, run_id, {deleted + left, 0, 0, deleted}, kAuditHistory, false, change.at);
}

AppError retention_stopped() { return AppError::queue(kStoppedDetail); }

bool is_retention_stopped(const AppError& e) { return e.kind == ErrorKind::Queue && e.detail == kStoppedDetail; }

Result<void> complete_retention_run(AppState& state, const std::string& run_id, const RetentionCounters& counters) {
  return state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    auto target = c.scalar_text("SELECT target FROM retention_runs WHERE id = ?1", run_id);
    if (!target) throw DbError(SQLITE_ERROR, "the retention run disappeared");
    RetentionCounters dry = counters;
    dry.processed_records = 0;
    finish_retention_transaction(c, run_id, dry, *target, true, state.now_ms());
    tx.commit();
  });
}

}  // namespace retention

jobs::JobOutcome PrivacyService::execute_retention_job(AppState& state, const std::string& payload_json) {
  auto run_id = read_run_id(payload_json);
  if (!run_id) return failure(AppError::validation("invalid retention job payload"), false);

  auto loaded = state.db.with([&](Connection& c) -> std::optional<RunRow> {
    Statement st = c.prepare(
        "SELECT target, cutoff_at, dry_run, status FROM retention_runs WHERE id = ?1 "
        "AND status IN ('queued', 'running', 'completed')");
    st.bind_all(*run_id);
    if (!st.step()) return std::nullopt;
    return RunRow{st.text(0), st.i64(1), st.boolean(2), st.text(3) == "completed"};
  });
  if (!loaded.ok()) return failure(loaded.error(), true);
  if (!loaded.value()) return failure(AppError::not_found(), false);
  RunRow run = *loaded.value();
  // The run commits its changes and its "completed" together, before the
  // worker records the job's end: a stop between the two leaves the job to
  // run again over a run that is already done. Only the staged attachments
  // that the stop kept from being removed are left to take away.
  if (run.committed) {
    if (run.target == retention::kMessageContent) remove_staged_attachments(state, *run_id);
    return jobs::JobOutcome::completed();
  }

  auto marked = state.db.with(
      [&](Connection& c) { c.execute("UPDATE retention_runs SET status = 'running' WHERE id = ?1", *run_id); });
  if (!marked.ok()) return failure(marked.error(), true);

  auto done = run_target(state, *run_id, run);
  if (done.ok()) {
    kill_point("retention-committed");
    return jobs::JobOutcome::completed();
  }
  if (retention::is_retention_stopped(done.error()))
    return jobs::JobOutcome::rescheduled(state.now_ms() + kStoppedRetryDelayMs);

  auto marked_failed = state.db.with([&](Connection& c) {
    // A run that completed with what it did before failing stays completed.
    c.execute("UPDATE retention_runs SET status = 'failed', completed_at = ?1 WHERE id = ?2 AND status = 'running'",
              state.now_ms(), *run_id);
  });
  // Once the run is marked failed no attempt can execute it again, so the
  // failure is final; only a run left "running" may be retried.
  bool run_still_open = !marked_failed.ok();
  return failure(done.error(), run_still_open);
}
