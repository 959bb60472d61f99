/*
 * Declares the report types for recovery runs, their JSON conversions, and the latest-run query
 * with its row mapper. The total() sums feed the report status and the recovered_total and
 * attention_total columns. kLatestRunSql picks the newest run by checked_at, with id breaking
 * ties.
 */
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "infrastructure/database/open_database.h"

namespace recovery {

struct RecoveryCountsDto {
  uint64_t account_states = 0;
  uint64_t campaign_recipients = 0;
  uint64_t durable_jobs = 0;
  uint64_t import_sessions = 0;
  uint64_t backup_records = 0;
  uint64_t total() const { return account_states + campaign_recipients + durable_jobs + import_sessions + backup_records; }
};

struct RecoveryAttentionDto {
  uint64_t ambiguous_campaign_recipients = 0;
  uint64_t failed_jobs = 0;
  uint64_t disconnected_accounts = 0;
  uint64_t total() const { return ambiguous_campaign_recipients + failed_jobs + disconnected_accounts; }
};

struct RecoveryReportDto {
  std::string id;
  std::string trigger;
  std::string status;
  int64_t checked_at = 0;
  DatabaseHealth database;
  int64_t wal_busy = 0;
  int64_t wal_log_frames = 0;
  int64_t wal_checkpointed_frames = 0;
  RecoveryCountsDto recovered;
  RecoveryAttentionDto attention;
};

nlohmann::ordered_json to_json(const RecoveryCountsDto& c);
nlohmann::ordered_json to_json(const RecoveryAttentionDto& a);
nlohmann::ordered_json to_json(const RecoveryReportDto& r);

// Parsed back from the stored JSON; every key required, otherwise all zeros.
RecoveryCountsDto parse_counts(const std::string& json);
RecoveryAttentionDto parse_attention(const std::string& json);

// The latest-run query's columns.
inline constexpr const char* kLatestRunSql =
    "SELECT id,trigger_type,status,schema_version,integrity_result,foreign_key_violations,wal_busy,wal_log_frames,"
    "wal_checkpointed_frames,recovered_json,attention_json,checked_at FROM integrity_runs "
    "WHERE workspace_id='local' ORDER BY checked_at DESC,id DESC LIMIT 1";
// Expects a row already stepped from kLatestRunSql; a change to the select list must be matched by
// the indexes in map_report.
RecoveryReportDto map_report(Statement& row);

}  // namespace recovery
