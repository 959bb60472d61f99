#pragma once
// The one place that changes a job row's status. Each change also closes the
// open attempt where the run ended, and hands the change to the module that
// owns the job type so it can mirror the status into its own record. Runs on
// a connection the caller holds, inside the caller's transaction; SQLite
// failures are thrown as DbError (rolling the whole change back).
#include <cstdint>
#include <optional>
#include <string>

#include "domain/jobs/job_registry.h"
#include "infrastructure/database/sqlite.h"

namespace jobs {

enum class JobMove {
  Claim,          // pending -> running under a lease (the caller checks the row count)
  Complete,       // running -> completed
  Reschedule,     // running -> pending for the executor's next run
  Pause,          // running -> paused (the user's pause request honoured)
  Cancel,         // running -> cancelled (the user's cancel request honoured)
  RetryLater,     // running -> pending after a retryable failure
  Fail,           // running -> failed, no attempt left or not retryable
  ShutDown,       // running -> pending: the app stopped under the job
  Recover,        // running with a lost lease -> pending (attempts left) or failed
  RequestPause,   // control: running, pause_requested=1
  PauseWaiting,   // control: pending -> paused
  Resume,         // control: paused -> pending
  RequestCancel,  // control: running, cancel_requested=1
  CancelWaiting,  // control: pending / paused -> cancelled
  Retry,          // control: failed -> pending with a fresh allowance of attempts
  // Campaign delivery's own moves.
  ResumeGranting,  // control: paused -> pending, with 3 more attempts when none is left
  WithdrawPause,   // control: running, pause_requested=0 (a pause asked for and taken back)
  RestartRun,      // control: finished -> pending for a new run, progress reset, 3 more attempts
  Rearm,           // a waiting job armed again: pending (or paused when `hold`), progress and errors reset
  Resize,          // progress_total (and progress_current when given) after the work changed; status kept
};

struct JobTransition {
  JobMove move;
  std::string job_id;
  std::string job_type;
  std::string payload_json;  // for the owner's callbacks
  int64_t now = 0;
  JobChangeCause cause = JobChangeCause::Finished;
  std::optional<JobControlAction> action;  // control moves
  // Claim: the lease owner. Reschedule: next run and its size. RetryLater: the
  // delay. Fail / RetryLater / ShutDown / Recover: the error recorded.
  std::string worker_id;
  int64_t next_run_at = 0;
  int64_t progress_total = 0;
  int64_t delay_ms = 0;
  int64_t attempt = 0;     // Claim: the attempt number the claim starts
  bool retryable = false;  // Recover: attempts left
  bool hold = false;       // Rearm: armed as "paused" instead of "pending"
  std::string new_payload;  // Rearm: the payload written
  std::optional<int64_t> progress_current;  // Resize: the new current count, when it changes
  std::string code;
  std::string detail_safe;
};

// Applies the move and returns the number of job rows changed (0 when a Claim
// lost its race). Owners' mirror_status callbacks run after the row changed.
int64_t transition_job(Connection& c, const JobTypeRegistry& types, const JobTransition& t);

// The job's status once the move is applied.
std::string status_after(const JobTransition& t);

// Closes the job's open attempt. Runs inside the caller's transaction.
void finish_attempt(Connection& c, const std::string& job_id, int64_t now, const std::string& outcome,
                    const std::optional<std::string>& error_code = std::nullopt,
                    const std::optional<std::string>& detail = std::nullopt,
                    std::optional<bool> retryable = std::nullopt);

}  // namespace jobs
