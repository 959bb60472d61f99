/*
 * Validates a retention request and records it as queued work. start_retention checks the target,
 * the 30 to 3650 day range and, for a deleting run, confirmation. Then, in one transaction, it
 * updates the target's policy, enqueues a retention job whose payload holds the run id, inserts
 * the queued run row tied to that job and writes the queued audit event.
 */
#include "application/audit/audit_writer.h"
#include "application/jobs/job_rows.h"
#include "application/privacy/retention.h"
#include "common/uuid.h"

ojson to_json(const StartedRetentionDto& d) {
  ojson j;
  j["runId"] = d.run_id;
  j["jobId"] = d.job_id;
  return j;
}

namespace retention {
bool is_target(const std::string& target) {
  return target == kMessageContent || target == kAuditHistory || target == kJobHistory;
}
}  // namespace retention

Result<StartedRetentionDto> PrivacyService::start_retention(AppState& state, const StartRetentionInput& input) {
  if (!retention::is_target(input.target)) return AppError::validation("unsupported retention target");
  if (input.retention_days < 30 || input.retention_days > 3650)
    return AppError::validation("retention must be between 30 and 3650 days");
  if (!input.dry_run && !input.confirmed) return AppError::validation("retention deletion requires confirmation");

  int64_t now = state.now_ms();
  // The cutoff is fixed at request time: with now = 3,000,000,000,000 and 30 days,
  // 3,000,000,000,000 - 2,592,000,000 = 2,997,408,000,000, and the targets act on records older
  // than that.
  int64_t cutoff = now - input.retention_days * retention::kDayMs;
  std::string run_id = new_uuid_v7();
  std::string payload = nlohmann::json{{"runId", run_id}}.dump();

  return ring_on_success(state.job_wake, state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    // The changed-row count is not checked, so a missing policy row does not stop the run from
    // being queued.
    c.execute(
        "UPDATE retention_policies SET retention_days = ?1, is_enabled = 1, updated_at = ?2 "
        "WHERE workspace_id = 'local' AND target = ?3",
        input.retention_days, now, input.target);
    jobs::NewJob job;
    job.job_type = jobs::kRetention;
    job.payload_json = payload;
    job.progress_total = 1;
    // The job is enqueued first because the run row stores its job_id; both commit in the same
    // transaction.
    std::string job_id = jobs::enqueue(c, state.jobs, job, now);
    c.execute(
        "INSERT INTO retention_runs(id, workspace_id, job_id, target, retention_days, dry_run, status, cutoff_at, "
        "created_at) VALUES (?1, 'local', ?2, ?3, ?4, ?5, 'queued', ?6, ?7)",
        run_id, job_id, input.target, input.retention_days, input.dry_run, cutoff, now);
    AuditEvent e;
    e.event_type = "security.retention.queued";
    e.entity_type = "retention_run";
    e.entity_id = run_id;
    e.occurred_at = now;
    e.summary = {{"target", input.target}, {"retentionDays", input.retention_days}, {"dryRun", input.dry_run}};
    e.actor_is_active_profile = true;
    write_audit(c, e);
    tx.commit();
    return StartedRetentionDto{run_id, job_id};
  }));
}
