/*
 * Declares the read model of the job queue. JobDto mirrors one row of the shared column list
 * kJobColumns. JobPage carries one page of such rows with the filtered total and the per-status
 * counts. JobQuery and JobControlInput hold the raw list filter and control request that the
 * service validates.
 */
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/database/sqlite.h"

namespace jobs {

struct JobDto {
  std::string id;
  std::string job_type;
  std::string status;
  int64_t priority = 0;
  int64_t progress_current = 0;
  int64_t progress_total = 0;
  std::optional<std::string> progress_message_key;
  std::optional<int64_t> scheduled_at;
  std::optional<int64_t> started_at;
  // started_at and completed_at stay empty until a claim or a finishing move writes them.
  std::optional<int64_t> completed_at;
  int64_t attempt_count = 0;
  int64_t max_attempts = 0;
  bool pause_requested = false;
  bool cancel_requested = false;
  std::optional<std::string> last_error_code;
  std::optional<std::string> last_error_detail_safe;
  std::optional<bool> last_error_retryable;
  // Not stored on the job row: kJobColumns derives it as the job's highest checkpoint sequence, or
  // 0 when there is none.
  int64_t checkpoint_sequence = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct JobSummaryDto {
  // active counts pending, running and paused jobs together, so it overlaps the three counters
  // after it.
  int64_t active = 0, pending = 0, running = 0, paused = 0, failed = 0, completed = 0;
};

struct JobPage {
  std::vector<JobDto> data;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 0;
  JobSummaryDto summary;
};

struct JobQuery {
  std::optional<std::string> status;
  std::optional<std::string> job_type;
  int64_t page = 1;
  // The default of 0 is rejected by list, so callers must set a page size from 1 to 50.
  int64_t page_size = 0;
};

struct JobControlInput {
  std::string job_id;
  std::string action;
};

// The twenty columns of the job query, in JobDto order; `j` is the jobs alias.
inline constexpr const char* kJobColumns =
    "j.id,j.job_type,j.status,j.priority,j.progress_current,j.progress_total,j.progress_message_key,"
    "j.scheduled_at,j.started_at,j.completed_at,j.attempt_count,j.max_attempts,j.pause_requested,"
    "j.cancel_requested,j.last_error_code,j.last_error_detail_safe,j.last_error_retryable,"
    "coalesce((SELECT max(k.sequence) FROM job_checkpoints k WHERE k.job_id=j.id),0),j.created_at,j.updated_at";

JobDto map_job(Statement& row);

nlohmann::ordered_json to_json(const JobDto& d);
nlohmann::ordered_json to_json(const JobSummaryDto& d);
nlohmann::ordered_json to_json(const JobPage& d);

}  // namespace jobs
