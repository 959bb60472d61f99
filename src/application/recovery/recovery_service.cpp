/*
 * Repairs state left by an interrupted process and records each run in integrity_runs. run_startup
 * and run both go through run_checked. run_checked refuses to change anything unless the check
 * before it is healthy. It then resets account states, campaign recipients, jobs, and the import
 * and backup records tied to interrupted-retry jobs. Next it counts what still needs attention,
 * checks health again, checkpoints the WAL, and persists the report. latest reads back the newest
 * run.
 */
#include "application/recovery/recovery_service.h"

#include "application/accounts/account_service.h"
#include "application/campaigns/hidden_campaigns.h"
#include "application/delivery/recipient_records.h"
#include "application/jobs/job_service.h"
#include "common/uuid.h"

namespace recovery {

namespace {
// Returned before any change when the check before the run is unhealthy.
constexpr const char* kBeforeDetail =
    "the local database failed its integrity check; no recovery mutation was attempted";
constexpr const char* kAfterDetail = "the local database changed integrity state during recovery";
}  // namespace

// Negative results read as 0, so -3 becomes 0.
uint64_t scalar_count(Connection& c, const std::string& sql) {
  int64_t v = c.scalar(sql);
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

namespace RecoveryService {

namespace {
// Declared here so run_startup and run can reach it before its definition.
Result<RecoveryReportDto> run_checked(AppState& state, const std::string& trigger,
                                      const std::optional<DatabaseHealth>& health,
                                      const std::optional<std::string>& live_worker,
                                      const std::optional<DatabaseHealth>& after);
}

Result<RecoveryReportDto> run_startup(AppState& state, const std::optional<DatabaseHealth>& at_open) {
  // The check taken at open serves as both the check before and after, so health_check does not
  // run again.
  if (at_open) return run_checked(state, "startup", at_open, std::nullopt, at_open);
  // Without a check from open, the run starts from a healthy record built from the schema version.
  // The check after the run then runs health_check for real, because run passes no after value.
  int64_t version =
      PV_TRY(state.db.with([](Connection& c) { return c.scalar("SELECT coalesce(max(version),0) FROM schema_migrations"); }));
  DatabaseHealth h{"healthy", version, "ok", 0};
  return run(state, "startup", h);
}

Result<RecoveryReportDto> run(AppState& state, const std::string& trigger, const std::optional<DatabaseHealth>& health,
                              const std::optional<std::string>& live_worker) {
  return run_checked(state, trigger, health, live_worker, std::nullopt);
}

namespace {
Result<RecoveryReportDto> run_checked(AppState& state, const std::string& trigger,
                                      const std::optional<DatabaseHealth>& health,
                                      const std::optional<std::string>& live_worker,
                                      const std::optional<DatabaseHealth>& after) {
  // When no prior check is given, health_check runs here.
  DatabaseHealth before = health ? *health : PV_TRY(state.db.with([](Connection& c) { return health_check(c); }));
  if (before.status != "healthy") return AppError::integrity(kBeforeDetail);

  RecoveryReportDto report;
  report.recovered.account_states = PV_TRY(
      state.db.with([&](Connection& c) { return AccountService::recover_interrupted_states(c, state.now_ms()); }));
  report.recovered.campaign_recipients =
      static_cast<uint64_t>(PV_TRY(CampaignService::recover_interrupted(state, live_worker)));
  // The startup trigger uses restart recovery. Other triggers recover leases at the current time
  // and pass live_worker so its work stays untouched.
  int64_t jobs = trigger == "startup"
                     ? PV_TRY(jobs::JobService::recover_after_restart(state))
                     : PV_TRY(jobs::JobService::recover_leases_at(state, state.now_ms(), false, live_worker));
  report.recovered.durable_jobs = static_cast<uint64_t>(jobs);

  PV_TRY_VOID(state.db.with([&](Connection& c) {
    int64_t now = state.now_ms();
    // Both resets run inside one transaction and commit together. They run after job recovery and
    // match only jobs that are currently pending with last error INTERRUPTED_RETRY.
    Transaction tx(c);
    report.recovered.import_sessions = static_cast<uint64_t>(c.execute(
        "UPDATE import_sessions SET status='queued',updated_at=?1 WHERE status='importing' AND job_id IN "
        "(SELECT id FROM jobs WHERE status='pending' AND last_error_code='INTERRUPTED_RETRY')",
        now));
    report.recovered.backup_records = static_cast<uint64_t>(c.execute(
        "UPDATE backup_records SET status='queued' WHERE status NOT IN ('queued','completed','failed','cancelled') "
        "AND job_id IN (SELECT id FROM jobs WHERE status='pending' AND last_error_code='INTERRUPTED_RETRY')"));
    tx.commit();
  }));

  PV_TRY_VOID(state.db.with([&](Connection& c) {
    // Recipients of the campaigns in campaigns::kHiddenCampaignIds, appended directly to the SQL
    // text, are left out of the count.
    report.attention.ambiguous_campaign_recipients =
        scalar_count(c, std::string("SELECT count(*) FROM campaign_recipients WHERE status='ambiguous' "
                                 "AND campaign_id NOT IN ") +
                             campaigns::kHiddenCampaignIds);
    report.attention.failed_jobs = scalar_count(c, "SELECT count(*) FROM jobs WHERE status='failed'");
    report.attention.disconnected_accounts =
        scalar_count(c,
                     "SELECT count(*) FROM messaging_accounts WHERE archived_at IS NULL "
                     "AND connection_state IN ('disconnected','error')");
  }));

  // An unhealthy result here returns an error and persists no report, even though the resets above
  // have already committed.
  report.database = after ? *after : PV_TRY(state.db.with([](Connection& c) { return health_check(c); }));
  if (report.database.status != "healthy") return AppError::integrity(kAfterDetail);

  WalCheckpoint wal = PV_TRY(wal_checkpoint(state));
  report.wal_busy = wal.busy;
  report.wal_log_frames = wal.log_frames;
  report.wal_checkpointed_frames = wal.checkpointed_frames;
  // One failed job, or a busy checkpoint, makes the run attention_required.
  report.status = wal.busy == 0 && report.attention.total() == 0 ? "healthy" : "attention_required";
  report.id = new_uuid_v7();
  report.trigger = trigger;
  report.checked_at = state.now_ms();
  PV_TRY_VOID(persist(state, report));
  return report;
}

}  // namespace

Result<WalCheckpoint> wal_checkpoint(AppState& state) {
  return state.db.with([](Connection& c) {
    WalCheckpoint w;
    // A PASSIVE checkpoint does not wait on other connections. Its single row gives busy, log
    // frames and checkpointed frames, and all three stay 0 if no row comes back.
    auto st = c.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    if (st.step()) {
      w.busy = st.i64(0);
      w.log_frames = st.i64(1);
      w.checkpointed_frames = st.i64(2);
    }
    return w;
  });
}

Result<void> persist(AppState& state, const RecoveryReportDto& r) {
  std::string recovered, attention;
  // Serialization exceptions become internal errors instead of escaping.
  try {
    recovered = to_json(r.recovered).dump();
    attention = to_json(r.attention).dump();
  } catch (const std::exception& e) {
    return AppError::internal(e.what());
  }
  return state.db.with([&](Connection& c) {
    // Parameters ?1 to ?14 are bound in order, with the totals cast to int64_t for binding.
    c.execute(
        "INSERT INTO integrity_runs(id,workspace_id,trigger_type,status,schema_version,integrity_result,"
        "foreign_key_violations,wal_busy,wal_log_frames,wal_checkpointed_frames,recovered_total,attention_total,"
        "recovered_json,attention_json,checked_at) VALUES(?1,'local',?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
        r.id, r.trigger, r.status, r.database.schema_version, r.database.integrity, r.database.foreign_key_violations,
        r.wal_busy, r.wal_log_frames, r.wal_checkpointed_frames, static_cast<int64_t>(r.recovered.total()),
        static_cast<int64_t>(r.attention.total()), recovered, attention, r.checked_at);
  });
}

Result<std::optional<RecoveryReportDto>> latest(AppState& state) {
  return state.db.read([](Connection& c) -> std::optional<RecoveryReportDto> {
    auto st = c.prepare(kLatestRunSql);
    // An empty table gives an empty optional, not an error.
    if (!st.step()) return std::nullopt;
    return map_report(st);
  });
}

}  // namespace RecoveryService
}  // namespace recovery
