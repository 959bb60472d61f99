#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "domain/jobs/job_executor.h"
#include "domain/jobs/job_registry.h"

struct StartRetentionInput {
  std::string target;
  int64_t retention_days = 0;
  bool dry_run = false;
  bool confirmed = false;
};

struct StartedRetentionDto {
  std::string run_id;
  std::string job_id;
};
ojson to_json(const StartedRetentionDto& d);

// What one target's work counted and did.
struct RetentionCounters {
  int64_t eligible_records = 0;
  int64_t eligible_attachments = 0;
  int64_t eligible_bytes = 0;
  int64_t processed_records = 0;
};

namespace retention {

inline constexpr const char* kJobHistory = "job_history";
inline constexpr const char* kAuditHistory = "audit_history";
inline constexpr const char* kMessageContent = "message_content";
inline constexpr int64_t kDayMs = 86'400'000;

bool is_target(const std::string& target);

// The open database file, from "PRAGMA database_list". Throws DbError.
std::filesystem::path database_path(Connection& c);
// The managed resources directory beside the database file.
std::filesystem::path resources_dir(const std::filesystem::path& database_path);
// Where a message-content run keeps the attachments it takes away until its
// commit: under the resources directory, so that each move is a rename.
std::filesystem::path staging_dir(const std::filesystem::path& resources, const std::string& run_id);

// Inside the caller's open transaction: marks the run completed with its
// counters and records "security.retention.completed".
void finish_retention_transaction(Connection& c, const std::string& run_id, const RetentionCounters& counters,
                                  const std::string& target, bool dry_run, int64_t now);

// Completes a dry run in its own transaction.
Result<void> complete_retention_run(AppState& state, const std::string& run_id, const RetentionCounters& counters);

// A run that stopped between two batches because the application is closing:
// it stays "running", and its job runs it on from there at the next start.
AppError retention_stopped();
bool is_retention_stopped(const AppError& e);

// The retention job's status mirror: when the job ends (failed or cancelled)
// while its audit-history run is still "running" after deleting part of the
// history (killed part way once too often, or a failure while it was being
// marked), the run completes with what its committed batches deleted, so the
// audit accounts for every event that is gone.
void close_abandoned_run(Connection& c, const jobs::JobStatusChange& change);

// The three targets' work for one run.
Result<void> retain_job_history(AppState& state, const std::string& run_id, int64_t cutoff, bool dry_run);
Result<void> retain_audit_history(AppState& state, const std::string& run_id, int64_t cutoff, bool dry_run);
Result<void> retain_message_content(AppState& state, const std::string& run_id, int64_t cutoff, bool dry_run);

}  // namespace retention

namespace PrivacyService {

// Records the request (policy, run, job and audit row in one transaction).
Result<StartedRetentionDto> start_retention(AppState& state, const StartRetentionInput& input);

// The executor of "retention" jobs: carries out the run the payload names.
jobs::JobOutcome execute_retention_job(AppState& state, const std::string& payload_json);

}  // namespace PrivacyService
