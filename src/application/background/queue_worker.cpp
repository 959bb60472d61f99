/*
 * Runs the durable job queue on one background thread: each pass recovers expired leases, runs the
 * registered periodic tasks, then claims, executes and finishes at most one job inside database
 * transactions. QueueWorker holds the pass logic and the worker id that is written as lease owner.
 * QueueWorkerControl owns the thread, a shared StopChannel that the job_wake listener rings and
 * shutdown() stops, and the one worker id for the process. The loop runs passes back to back while
 * jobs are found and otherwise waits the idle time. Once stopped, it hands its leased jobs back
 * through shutdown_cleanup.
 */
#include "application/background/queue_worker.h"

#include <exception>
#include <tuple>

#include "application/jobs/job_service.h"
#include "application/jobs/job_transition.h"
#include "common/uuid.h"
#include "domain/jobs/job_rules.h"

namespace jobs {

namespace {

// These become the failure code and safe detail of each job still running when the worker stops,
// unless a pending pause or cancel is applied to it instead.
constexpr const char* kShutdownCode = "GRACEFUL_SHUTDOWN";
constexpr const char* kShutdownDetail = "The app stopped safely; the job will resume next time.";

}  // namespace

std::string new_worker_id() { return "desktop-" + new_uuid_v7(); }

QueueWorker::PassResult QueueWorker::run_pass() {
  // Cleared first, so last_error() only describes the latest pass.
  last_error_.reset();
  auto failed = [&](const AppError& e) {
    last_error_ = e;
    return PassResult::Error;
  };
  // Whatever a task, an executor or a store throws ends this pass only: the
  // worker reports it and tries again on the next pass. The message stays
  // generic because an exception's text may carry a payload or a secret.
  try {
    return pass();
  } catch (const std::exception&) {
    return failed(AppError::internal("the worker pass stopped because of an internal error"));
  } catch (...) {
    return failed(AppError::internal("the worker pass stopped because of an internal error"));
  }
}

QueueWorker::PassResult QueueWorker::pass() {
  auto failed = [&](const AppError& e) {
    last_error_ = e;
    return PassResult::Error;
  };
  // One clock reading serves lease recovery, every periodic task and the claim, so all of them
  // judge due times against the same instant.
  const int64_t now = state_.now_ms();
  // Lease recovery runs before the claim; if it fails, the pass ends as Error before any job is
  // claimed.
  if (auto r = JobService::recover_leases_at(state_, now, false); !r.ok()) return failed(r.error());
  for (const PeriodicTask& task : state_.periodic.tasks()) {
    if (!task.run) continue;
    auto r = task.run(state_, now);
    // A failing best-effort task is ignored. Any other failure ends the pass before a job is
    // claimed, and the tasks after it in the list do not run this time.
    if (!r.ok() && !task.best_effort) return failed(r.error());
  }
  auto claimed = claim(now);
  if (!claimed.ok()) return failed(claimed.error());
  // An empty queue is Idle, so the control's loop waits before the next pass.
  if (!claimed.value()) return PassResult::Idle;
  const ClaimedJob& job = *claimed.value();
  JobOutcome outcome = run(job);
  // The outcome is recorded even when the job itself failed; only a failure to record it makes the
  // pass an Error.
  if (auto r = finish(job, outcome); !r.ok()) return failed(r.error());
  return PassResult::RanJob;
}

Result<std::optional<ClaimedJob>> QueueWorker::claim(int64_t now) {
  // The registered types, as bound parameters ?2, ?3, ...
  const std::vector<std::string> types = state_.jobs.names();
  std::string in_list;
  // Builds the placeholders from ?2 onward: with three types, in_list is "?2,?3,?4", and ?1 stays
  // reserved for the current time.
  for (size_t i = 0; i < types.size(); ++i) in_list += (i ? ",?" : "?") + std::to_string(i + 2);
  return state_.db.with([&](Connection& c) -> std::optional<ClaimedJob> {
    // Immediate mode is requested before the reads, so choosing the head and writing its claim
    // happen in one write transaction.
    Transaction tx(c, TxMode::Immediate);
    // The queue order is priority, then coalesce(scheduled_at, created_at),
    // created_at, id. Jobs without a due time follow the claim index exactly;
    // due scheduled jobs are few and sorted on their own. The first of the two
    // heads is the first claimable job, found without sorting the backlog.
    struct Head {
      ClaimedJob job;
      int64_t attempt_count = 0, priority = 0, due = 0, created = 0;
    };
    auto head = [&](const char* tail) -> std::optional<Head> {
      auto st = c.cached(std::string(
                              "SELECT id,job_type,payload_json,attempt_count,max_attempts,priority,"
                              "coalesce(scheduled_at,created_at),created_at FROM jobs "
                              "WHERE status='pending' AND workspace_id='local' AND attempt_count<max_attempts "
                              "AND pause_requested=0 AND cancel_requested=0 AND job_type IN (") +
                          in_list + ") " + tail);
      st.bind(1, now);
      for (size_t i = 0; i < types.size(); ++i) st.bind(static_cast<int>(i + 2), types[i]);
      if (!st.step()) return std::nullopt;
      Head h;
      h.job.id = st.text(0);
      h.job.job_type = st.text(1);
      h.job.payload_json = st.text(2);
      h.attempt_count = st.i64(3);
      h.job.max_attempts = st.i64(4);
      h.priority = st.i64(5);
      h.due = st.i64(6);
      h.created = st.i64(7);
      return h;
    };
    // ?1 IS NOT NULL is always true because a time is bound there; it only references ?1 so that
    // both heads take the same bindings.
    auto unscheduled = head("AND scheduled_at IS NULL AND ?1 IS NOT NULL ORDER BY priority DESC,created_at,id LIMIT 1");
    auto scheduled = head("AND scheduled_at<=?1 ORDER BY priority DESC,scheduled_at,created_at,id LIMIT 1");
    // Higher priority comes first, then earlier due time, creation time and id. For example, of
    // two priority-5 heads due at 100 and 90, the one due at 90 wins, whichever query found it.
    auto before = [](const Head& a, const Head& b) {
      if (a.priority != b.priority) return a.priority > b.priority;
      return std::tie(a.due, a.created, a.job.id) < std::tie(b.due, b.created, b.job.id);
    };
    std::optional<Head> first = unscheduled;
    // The scheduled head replaces the unscheduled one only when it sorts strictly earlier.
    if (scheduled && (!first || before(*scheduled, *first))) first = scheduled;
    if (!first) {
      tx.commit();
      return std::nullopt;
    }
    ClaimedJob job = first->job;
    // attempt counts this run: a job with attempt_count 2 is claimed as attempt 3, which finish()
    // compares with max_attempts.
    job.attempt = first->attempt_count + 1;
    JobTransition t;
    t.move = JobMove::Claim;
    t.job_id = job.id;
    t.job_type = job.job_type;
    t.now = now;
    t.worker_id = worker_id_;
    t.attempt = job.attempt;
    // When the claim changes no row, nothing is claimed; the transaction still commits and the
    // pass reports Idle.
    if (transition_job(c, state_.jobs, t) == 0) {
      tx.commit();
      return std::nullopt;
    }
    tx.commit();
    return job;
  });
}

JobOutcome QueueWorker::run(const ClaimedJob& job) {
  // The stored type may have no executor registered; the job then ends with a failure outcome
  // instead of throwing.
  auto executor = state_.jobs.find(job.job_type);
  if (!executor)
    return JobOutcome::failed(false, "JOB_TYPE_UNAVAILABLE",
                              "This kind of background work is not available in this version of Parlivo.");
  DbJobContext ctx(state_, job, worker_id_);
  // Anything thrown, std::exception or not, fails this job alone.
  try {
    return executor->execute(state_, ctx);
  } catch (...) {
    return JobOutcome::failed(false, "JOB_EXECUTOR_FAILED", "The background job stopped because of an internal error.");
  }
}

Result<void> QueueWorker::finish(const ClaimedJob& job, const JobOutcome& out) {
  // The end time is read after the executor returns; it stamps both the transition and the
  // finished event.
  const int64_t end = state_.now_ms();
  JobFinished done;
  PV_TRY_VOID(state_.db.with([&](Connection& c) {
    Transaction tx(c);
    JobControlFlags flags;
    {
      // The job must still be running under this worker's lease; if something else has moved it,
      // finishing reports a database error instead of overwriting that state.
      auto st = c.cached(
          "SELECT pause_requested,cancel_requested FROM jobs WHERE id=?1 AND status='running' AND lease_owner=?2");
      st.bind_all(job.id, worker_id_);
      if (!st.step()) fail(AppError::database("the job is no longer running under this worker's lease"));
      flags.pause_requested = st.i64(0) != 0;
      flags.cancel_requested = st.i64(1) != 0;
    }
    using K = JobOutcome::Kind;
    // Requests made while the job ran override its outcome, and cancel wins over pause: a
    // completed job with both flags set ends Cancelled.
    K kind = flags.cancel_requested ? K::Cancelled : flags.pause_requested ? K::Paused : out.kind;
    JobTransition t;
    t.job_id = job.id;
    t.job_type = job.job_type;
    t.payload_json = job.payload_json;
    t.now = end;
    t.cause = JobChangeCause::Finished;
    switch (kind) {
      case K::Completed: t.move = JobMove::Complete; break;
      case K::Rescheduled:
        t.move = JobMove::Reschedule;
        t.next_run_at = out.next_run_at;
        t.progress_total = out.progress_total;
        break;
      case K::Paused: t.move = JobMove::Pause; break;
      case K::Cancelled: t.move = JobMove::Cancel; break;
      case K::Failed:
        // A retryable failure is retried only while attempts remain: with max_attempts 3, attempt
        // 2 goes to RetryLater and attempt 3 goes to Fail.
        t.move = out.retryable && job.attempt < job.max_attempts ? JobMove::RetryLater : JobMove::Fail;
        t.delay_ms = retry_delay_ms(job.id, job.attempt);
        t.code = out.code;
        t.detail_safe = out.detail_safe;
        break;
    }
    transition_job(c, state_.jobs, t);
    done.job_id = job.id;
    done.job_type = job.job_type;
    done.status = status_after(t);
    done.final_failure = t.move == JobMove::Fail;
    done.at = end;
    tx.commit();
  }));
  // The finished event is sent only after the transaction has returned without error.
  state_.events.job_finished(state_, done);
  return {};
}

void QueueWorker::shutdown_cleanup() {
  const int64_t now = state_.now_ms();
  (void)state_.db.with([&](Connection& c) {
    Transaction tx(c);
    // The ids are collected and the statement is closed before any transition writes to the same
    // table.
    std::vector<std::pair<std::string, std::string>> held;
    {
      auto st = c.prepare("SELECT id,job_type FROM jobs WHERE status='running' AND lease_owner=?1");
      st.bind_all(worker_id_);
      while (st.step()) held.emplace_back(st.text(0), st.text(1));
    }
    for (const auto& [id, type] : held) {
      // A pause or cancel that was requested while the job ran is applied in place of the shutdown
      // move.
      if (apply_pending_request(c, state_.jobs, id, type, now, true)) continue;
      JobTransition t;
      t.move = JobMove::ShutDown;
      t.job_id = id;
      t.job_type = type;
      t.now = now;
      t.cause = JobChangeCause::Interrupted;
      t.code = kShutdownCode;
      t.detail_safe = kShutdownDetail;
      transition_job(c, state_.jobs, t);
    }
    tx.commit();
  });
}

}  // namespace jobs

// Consumes a wake: woken is cleared whether the wait ended by wake, stop or timeout, so one ring
// shortens at most one wait. stopped stays set, so every later wait returns true at once.
bool QueueWorkerControl::StopChannel::wait(int64_t ms) {
  std::unique_lock<std::mutex> lock(m);
  cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped || woken; });
  woken = false;
  return stopped;
}

void QueueWorkerControl::StopChannel::wake() {
  {
    // The flag is set under the lock before notifying, so a ring that comes between two waits is
    // still seen by the next wait.
    std::lock_guard<std::mutex> lock(m);
    woken = true;
  }
  cv.notify_all();
}

void QueueWorkerControl::StopChannel::send() {
  {
    std::lock_guard<std::mutex> lock(m);
    stopped = true;
  }
  cv.notify_all();
}

void QueueWorkerControl::start(AppState& state, int64_t idle_wait_ms) {
  std::lock_guard<std::mutex> ls(sender_mutex_);
  std::lock_guard<std::mutex> lt(thread_mutex_);
  // worker_id_ stays set after shutdown(), so a control that has been stopped cannot be started
  // again.
  if (thread_ || worker_id_.size()) return;  // started once per process
  auto channel = std::make_shared<StopChannel>();
  sender_ = channel;
  worker_id_ = jobs::new_worker_id();
  // A ring that comes while a pass runs is kept in the channel, so the next
  // wait returns at once: a job queued just after the claim is not left
  // waiting out the idle time.
  const uint64_t listening = state.job_wake.listen([channel] { channel->wake(); });
  // The thread holds state by reference; shutdown(), which the destructor also runs, joins it, and
  // state has to outlive that join.
  thread_.emplace([&state, channel, id = worker_id_, idle_wait_ms, listening] {
    jobs::QueueWorker worker(state, id);
    for (;;) {
      auto r = worker.run_pass();  // never throws: a failed pass is retried after the idle wait
      // After a job, the next pass starts at once, draining a backlog without idle waits; Idle and
      // Error both wait.
      if (r == jobs::QueueWorker::PassResult::RanJob) continue;
      if (channel->wait(idle_wait_ms)) break;
    }
    state.job_wake.stop_listening(listening);
    try {
      worker.shutdown_cleanup();
    } catch (...) {
      // The next start-up's lease recovery takes the jobs back instead.
    }
  });
}

// The stop is sent under sender_mutex_ and the join is done under thread_mutex_ alone, never with
// both held. A second call finds no sender and no thread and does nothing.
void QueueWorkerControl::shutdown() {
  {
    std::lock_guard<std::mutex> lock(sender_mutex_);
    if (sender_) {
      sender_->send();
      sender_.reset();
    }
  }
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    thread_.reset();
  }
}

// True from start() until shutdown() resets the thread, including while the thread is running its
// clean-up.
bool QueueWorkerControl::running() const {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  return thread_.has_value();
}

std::string QueueWorkerControl::worker_id() const {
  std::lock_guard<std::mutex> lock(sender_mutex_);
  return worker_id_;
}
