#pragma once
// Job-row operations for the services that own job types. All of them run on
// a connection the caller already holds (inside Database::with, usually inside
// the caller's transaction); SQLite failures are thrown as DbError.
#include <cstdint>
#include <optional>
#include <string>

#include "domain/jobs/job_registry.h"
#include "infrastructure/database/sqlite.h"

namespace jobs {

// A row for the queue. Status is "pending", or "paused" for a campaign held
// by its account's sending health.
struct NewJob {
  std::string job_type;
  std::string payload_json = "{}";
  std::string status = "pending";
  std::optional<int64_t> priority;      // the registered type's priority when absent
  std::optional<int64_t> max_attempts;  // the registered type's attempt limit when absent
  int64_t progress_total = 0;
  std::optional<int64_t> scheduled_at;
  std::optional<std::string> progress_message_key;
};

// Inserts the job (workspace "local", attempt_count 0, created_at =
// updated_at = now) and returns its new id.
std::string enqueue(Connection& c, const JobTypeRegistry& types, const NewJob& job, int64_t now);

JobControlFlags read_control_flags(Connection& c, const std::string& job_id);

// Progress and lease renewal while the job is "running" under worker_id.
// Returns false when the job is no longer held by that lease.
bool renew_lease(Connection& c, const std::string& job_id, const std::string& worker_id, int64_t now,
                 int64_t progress_current, std::optional<int64_t> progress_total = std::nullopt,
                 const std::optional<std::string>& message_key = std::nullopt);

// Appends a checkpoint with the next sequence ("INSERT OR IGNORE"); returns it.
int64_t append_checkpoint(Connection& c, const std::string& job_id, const std::string& checkpoint_json, int64_t now);
std::optional<std::string> latest_checkpoint(Connection& c, const std::string& job_id);

}  // namespace jobs
