#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

class AppState;

namespace jobs {

// The names of the job types stored in jobs.job_type. Each is registered
// (priority, attempts, executor, status mirror) by the module that owns it.
inline constexpr const char* kCampaignSend = "campaign_send";
inline constexpr const char* kContactImport = "contact_import";
inline constexpr const char* kDataExport = "data_export";
inline constexpr const char* kBackup = "backup";
inline constexpr const char* kRestore = "restore";
inline constexpr const char* kRetention = "retention";

// A job's lease lasts this long after a claim or a heartbeat.
inline constexpr int64_t kLeaseMs = 60'000;

// What one run of an executor hands back to the worker.
struct JobOutcome {
  enum class Kind { Completed, Rescheduled, Paused, Cancelled, Failed };
  Kind kind = Kind::Completed;
  int64_t next_run_at = 0;  // Rescheduled: when the next run is due
  bool retryable = false;   // Failed: whether another attempt may help
  std::string code;         // Failed: upper-case error code
  std::string detail_safe;  // Failed: a sentence safe to show the user
  int64_t progress_total = 0;  // Rescheduled: the size of the next run

  static JobOutcome completed() { return {}; }
  // The job waits for its next run with progress reset to 0 of progress_total.
  static JobOutcome rescheduled(int64_t next_run_at, int64_t progress_total = 0) {
    JobOutcome o{Kind::Rescheduled, next_run_at, false, {}, {}};
    o.progress_total = progress_total;
    return o;
  }
  static JobOutcome paused() { return {Kind::Paused, 0, false, {}, {}}; }
  static JobOutcome cancelled() { return {Kind::Cancelled, 0, false, {}, {}}; }
  static JobOutcome failed(bool retryable, std::string code, std::string detail_safe) {
    return {Kind::Failed, 0, retryable, std::move(code), std::move(detail_safe)};
  }
};

// The user's requests on a running job, as stored on its row.
struct JobControlFlags {
  bool pause_requested = false;
  bool cancel_requested = false;
  bool stop_requested() const { return pause_requested || cancel_requested; }
};

// What an executor receives for one claimed job. The production context reads
// and writes the job row through the shared database; tests may pass a fake.
class JobContext {
 public:
  virtual ~JobContext() = default;

  virtual const std::string& job_id() const = 0;
  virtual const std::string& job_type() const = 0;
  virtual const std::string& payload_json() const = 0;
  virtual int64_t attempt() const = 0;  // 1 for the first claim
  virtual int64_t max_attempts() const = 0;
  virtual const std::string& worker_id() const = 0;  // the lease owner

  // Reads pause_requested / cancel_requested of the job. Executors that can
  // stop early call this between units of work and return paused/cancelled.
  virtual Result<JobControlFlags> poll_control() = 0;

  // Records progress and renews the lease (lease_until = now + 60 s,
  // last_heartbeat_at = now) while the job is still running under this lease.
  // A message key, when given, replaces progress_message_key.
  virtual Result<void> report_progress(int64_t current, std::optional<int64_t> total = std::nullopt,
                                       std::optional<std::string> message_key = std::nullopt) = 0;

  // Appends a checkpoint with the next sequence number ("INSERT OR IGNORE");
  // returns the sequence written.
  virtual Result<int64_t> append_checkpoint(const std::string& checkpoint_json) = 0;

  // The checkpoint with the highest sequence, or nothing.
  virtual Result<std::optional<std::string>> latest_checkpoint() = 0;
};

// Runs the jobs of one type. Implemented by the service that owns the type.
// Every problem must come back as JobOutcome::failed, never as an exception.
class JobExecutor {
 public:
  virtual ~JobExecutor() = default;
  virtual JobOutcome execute(AppState& state, JobContext& job) = 0;
};

}  // namespace jobs
