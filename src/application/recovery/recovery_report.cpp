/*
 * Converts recovery run reports to JSON and back, and maps rows of kLatestRunSql. to_json uses
 * ordered_json, so keys come out in the listed order. The recovered and attention parts are stored
 * as JSON text. parse_counts and parse_attention read them back, falling back to all zeros if any
 * key is missing or not unsigned. map_report reads columns by position and derives the database
 * status from them.
 */
#include "application/recovery/recovery_report.h"

namespace recovery {

using ojson = nlohmann::ordered_json;

ojson to_json(const RecoveryCountsDto& c) {
  return ojson{{"accountStates", c.account_states},
               {"campaignRecipients", c.campaign_recipients},
               {"durableJobs", c.durable_jobs},
               {"importSessions", c.import_sessions},
               {"backupRecords", c.backup_records}};
}

ojson to_json(const RecoveryAttentionDto& a) {
  return ojson{{"ambiguousCampaignRecipients", a.ambiguous_campaign_recipients},
               {"failedJobs", a.failed_jobs},
               {"disconnectedAccounts", a.disconnected_accounts}};
}

ojson to_json(const RecoveryReportDto& r) {
  // The database part is qualified with :: to pick the global overload for DatabaseHealth, which
  // the recovery overloads would otherwise hide.
  return ojson{{"id", r.id},
               {"trigger", r.trigger},
               {"status", r.status},
               {"checkedAt", r.checked_at},
               {"database", ::to_json(r.database)},
               {"walBusy", r.wal_busy},
               {"walLogFrames", r.wal_log_frames},
               {"walCheckpointedFrames", r.wal_checkpointed_frames},
               {"recovered", to_json(r.recovered)},
               {"attention", to_json(r.attention)}};
}

namespace {
// Reads the listed unsigned keys of a JSON object; false when one is missing
// or not an unsigned integer.
bool read_counts(const std::string& text, std::initializer_list<std::pair<const char*, uint64_t*>> fields) {
  // Parses without exceptions: bad text gives a discarded value instead of throwing.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  for (auto& [key, out] : fields) {
    auto it = j.find(key);
    // Non-negative JSON integers parse as unsigned, so 3 passes, while -1 or 3.0 fails the whole
    // read.
    if (it == j.end() || !it->is_number_unsigned()) return false;
    *out = it->get<uint64_t>();
  }
  return true;
}
}  // namespace

RecoveryCountsDto parse_counts(const std::string& text) {
  RecoveryCountsDto c;
  // Any failure returns all zeros, discarding fields already filled.
  if (!read_counts(text, {{"accountStates", &c.account_states},
                          {"campaignRecipients", &c.campaign_recipients},
                          {"durableJobs", &c.durable_jobs},
                          {"importSessions", &c.import_sessions},
                          {"backupRecords", &c.backup_records}}))
    return {};
  return c;
}

RecoveryAttentionDto parse_attention(const std::string& text) {
  RecoveryAttentionDto a;
  if (!read_counts(text, {{"ambiguousCampaignRecipients", &a.ambiguous_campaign_recipients},
                          {"failedJobs", &a.failed_jobs},
                          {"disconnectedAccounts", &a.disconnected_accounts}}))
    return {};
  return a;
}

// Column indexes follow kLatestRunSql's select list, from 0 for id to 11 for checked_at.
RecoveryReportDto map_report(Statement& r) {
  RecoveryReportDto d;
  d.id = r.text(0);
  d.trigger = r.text(1);
  d.status = r.text(2);
  d.database.schema_version = r.i64(3);
  d.database.integrity = r.text(4);
  d.database.foreign_key_violations = r.i64(5);
  // The status is recomputed: it is healthy only when the integrity result is "ok" and there are
  // no foreign-key violations.
  d.database.status =
      d.database.integrity == "ok" && d.database.foreign_key_violations == 0 ? "healthy" : "attention_required";
  d.wal_busy = r.i64(6);
  d.wal_log_frames = r.i64(7);
  d.wal_checkpointed_frames = r.i64(8);
  d.recovered = parse_counts(r.text(9));
  d.attention = parse_attention(r.text(10));
  d.checked_at = r.i64(11);
  return d;
}

}  // namespace recovery
