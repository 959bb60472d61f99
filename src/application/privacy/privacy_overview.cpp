/*
 * Builds the privacy overview the interface shows and turns it into JSON. privacy_overview reads
 * the local workspace's retention policies and its 20 newest retention runs in one database read,
 * and takes the database file's path from the same connection. It then adds the security status
 * and a storage summary computed from that path. The anonymous to_json overloads and
 * map_retention_run shape each part, and the public to_json assembles them under the keys
 * security, storage, policies and recentRuns.
 */
#include "application/privacy/privacy_overview.h"
#include "common/strict_json.h"

#include "application/privacy/privacy_service.h"
#include "application/privacy/retention.h"

namespace {

ojson to_json(const StorageSummaryDto& s) {
  ojson j;
  j["databaseBytes"] = s.database_bytes;
  j["resourceBytes"] = s.resource_bytes;
  j["resourceFiles"] = s.resource_files;
  j["scanCapped"] = s.scan_capped;
  return j;
}

ojson to_json(const RetentionPolicyDto& p) {
  ojson j;
  j["target"] = p.target;
  j["retentionDays"] = p.retention_days;
  j["isEnabled"] = p.is_enabled;
  return j;
}

ojson to_json(const RetentionRunDto& r) {
  ojson j;
  j["id"] = r.id;
  j["jobId"] = or_null(r.job_id);
  j["target"] = r.target;
  j["retentionDays"] = r.retention_days;
  j["dryRun"] = r.dry_run;
  j["status"] = r.status;
  j["eligibleRecords"] = r.eligible_records;
  j["eligibleAttachments"] = r.eligible_attachments;
  j["eligibleBytes"] = r.eligible_bytes;
  j["processedRecords"] = r.processed_records;
  j["cutoffAt"] = r.cutoff_at;
  j["createdAt"] = r.created_at;
  j["completedAt"] = or_null(r.completed_at);
  return j;
}

// Column indexes follow the select list of the runs query in privacy_overview, so changing the
// order on either side without the other mislabels fields.
RetentionRunDto map_retention_run(const Statement& st) {
  RetentionRunDto r;
  r.id = st.text(0);
  r.job_id = st.opt_text(1);
  r.target = st.text(2);
  r.retention_days = st.i64(3);
  r.dry_run = st.boolean(4);
  r.status = st.text(5);
  r.eligible_records = st.i64(6);
  r.eligible_attachments = st.i64(7);
  r.eligible_bytes = st.i64(8);
  r.processed_records = st.i64(9);
  r.cutoff_at = st.i64(10);
  r.created_at = st.i64(11);
  r.completed_at = st.opt_i64(12);
  return r;
}

}  // namespace

ojson to_json(const PrivacyOverviewDto& o) {
  ojson policies = ojson::array();
  for (const auto& p : o.policies) policies.push_back(to_json(p));
  ojson runs = ojson::array();
  for (const auto& r : o.recent_runs) runs.push_back(to_json(r));
  ojson j;
  j["security"] = to_json(o.security);
  j["storage"] = to_json(o.storage);
  j["policies"] = std::move(policies);
  j["recentRuns"] = std::move(runs);
  return j;
}

Result<PrivacyOverviewDto> PrivacyService::privacy_overview(AppState& state) {
  PrivacyOverviewDto out;
  // The callback returns only the database path; the storage scan of the disk runs after the read
  // callback has returned, not inside it.
  auto db_path = PV_TRY(state.db.read([&](Connection& c) {
    Statement policies = c.prepare(
        "SELECT target, retention_days, is_enabled FROM retention_policies WHERE workspace_id = 'local' "
        "ORDER BY target");
    while (policies.step()) out.policies.push_back({policies.text(0), policies.i64(1), policies.boolean(2)});
    // Newest first, with id as tie-breaker so that runs created in the same millisecond still come
    // out in a fixed order; at most 20 rows.
    Statement runs = c.prepare(
        "SELECT id, job_id, target, retention_days, dry_run, status, eligible_records, eligible_attachments, "
        "eligible_bytes, processed_records, cutoff_at, created_at, completed_at FROM retention_runs "
        "WHERE workspace_id = 'local' ORDER BY created_at DESC, id DESC LIMIT 20");
    while (runs.step()) out.recent_runs.push_back(map_retention_run(runs));
    return retention::database_path(c);
  }));
  out.security = security_status(state);
  // A failing storage scan fails the whole overview, even after the policies and runs were read.
  out.storage = PV_TRY(privacy::storage_summary(db_path));
  return out;
}
