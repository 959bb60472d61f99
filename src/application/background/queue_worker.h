#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "application/core/app_state.h"
#include "application/jobs/db_job_context.h"

namespace jobs {

inline constexpr int64_t kIdleWaitMs = 2'000;

// One pass of the queue worker and its clean-up, without the thread: the
// control below runs them in its loop, tests call them directly.
class QueueWorker {
 public:
  enum class PassResult { RanJob, Idle, Error };

  QueueWorker(AppState& state, std::string worker_id) : state_(state), worker_id_(std::move(worker_id)) {}

  // Lease recovery, the modules' periodic work in its order, then at most one
  // job: claim, run, finish. Never throws: an exception ends the pass as Error
  // with an INTERNAL_ERROR in last_error().
  PassResult run_pass();
  // Hands every job still leased to this worker back to the queue.
  void shutdown_cleanup();

  const std::string& worker_id() const { return worker_id_; }
  // The error that ended the last pass, if any (kept for tests and diagnostics).
  const std::optional<AppError>& last_error() const { return last_error_; }

  Result<std::optional<ClaimedJob>> claim(int64_t now);
  JobOutcome run(const ClaimedJob& job);
  Result<void> finish(const ClaimedJob& job, const JobOutcome& outcome);

 private:
  PassResult pass();

  AppState& state_;
  std::string worker_id_;
  std::optional<AppError> last_error_;
};

// A new worker id: "desktop-" followed by a UUID version 7.
std::string new_worker_id();

}  // namespace jobs

// Owns the queue worker's thread. Started once after the start-up recovery;
// shutdown() stops and joins it (safe to call from any thread, any number of
// times).
class QueueWorkerControl {
 public:
  QueueWorkerControl() = default;
  ~QueueWorkerControl() { shutdown(); }
  QueueWorkerControl(const QueueWorkerControl&) = delete;
  QueueWorkerControl& operator=(const QueueWorkerControl&) = delete;

  // The worker waits `idle_wait_ms` between passes that found nothing to do,
  // unless a job is queued meanwhile (AppState::job_wake) or it is stopped.
  void start(AppState& state, int64_t idle_wait_ms = jobs::kIdleWaitMs);
  void shutdown();

  // True while the control still holds the worker's thread.
  bool running() const;
  // The id written into lease_owner by this process's worker (empty before start).
  std::string worker_id() const;

 private:
  struct StopChannel {
    std::mutex m;
    std::condition_variable cv;
    bool stopped = false;
    bool woken = false;  // a job was queued since the worker last looked
    // Waits up to ms, or until a stop or a wake (which it takes); true when a
    // stop was sent.
    bool wait(int64_t ms);
    void send();
    void wake();
  };

  mutable std::mutex sender_mutex_;
  mutable std::mutex thread_mutex_;
  std::shared_ptr<StopChannel> sender_;
  std::optional<std::thread> thread_;
  std::string worker_id_;
};
