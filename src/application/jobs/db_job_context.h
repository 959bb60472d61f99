/*
 * Declares the job context that an executor sees for one claimed job. DbJobContext keeps a
 * reference to the application state and its own copy of the claimed job and worker id. It answers
 * the identity getters from those fields and forwards control polling, progress and checkpoint
 * calls to the database.
 */
#pragma once
#include "application/core/app_state.h"
#include "domain/jobs/job_executor.h"

namespace jobs {

// A claimed job as the worker hands it over.
struct ClaimedJob {
  std::string id;
  std::string job_type;
  std::string payload_json;
  // Both counters default to 1, so a job built without them reads as a first attempt that has no
  // further retries.
  int64_t attempt = 1;
  int64_t max_attempts = 1;
};

// The production JobContext: each call takes the connection mutex for itself.
class DbJobContext final : public JobContext {
 public:
  // The AppState is held by reference and must outlive the context; the job and the worker id are
  // moved in.
  DbJobContext(AppState& state, ClaimedJob job, std::string worker_id)
      : state_(state), job_(std::move(job)), worker_id_(std::move(worker_id)) {}

  const std::string& job_id() const override { return job_.id; }
  const std::string& job_type() const override { return job_.job_type; }
  const std::string& payload_json() const override { return job_.payload_json; }
  int64_t attempt() const override { return job_.attempt; }
  int64_t max_attempts() const override { return job_.max_attempts; }
  const std::string& worker_id() const override { return worker_id_; }

  Result<JobControlFlags> poll_control() override;
  Result<void> report_progress(int64_t current, std::optional<int64_t> total,
                               std::optional<std::string> message_key) override;
  Result<int64_t> append_checkpoint(const std::string& checkpoint_json) override;
  Result<std::optional<std::string>> latest_checkpoint() override;

 private:
  AppState& state_;
  ClaimedJob job_;
  // Matched against the row's lease_owner on each progress report, so reports from another worker
  // change nothing.
  std::string worker_id_;
};

}  // namespace jobs
