/*
 * Runs the background job queue. One worker thread per process repeats passes that queue due
 * backups and occasion runs, emit reminders, then claim at most one pending job under a lease, run
 * it through its registered executor and record the outcome in one transaction. A pass that ran a
 * job starts the next at once; otherwise the thread waits on a stop channel for the idle interval.
 * On stop, the jobs this worker still holds go back to pending with a shutdown code so they resume
 * later.
 */
#include "app/queue_worker.h"

#include <ctime>
#include <tuple>
#include <exception>
#include <filesystem>

#include "application/jobs/job_service.h"
#include "common/uuid.h"
#include "domain/jobs/job_rules.h"

namespace jobs {

namespace {

constexpr const char* kShutdownCode = "GRACEFUL_SHUTDOWN";
constexpr const char* kShutdownDetail = "The app stopped safely; the job will resume next time.";

// gmtime_r writes into the local tm rather than shared static storage; for example 0 ms formats as
// 19700101-000000.
std::string utc_stamp(int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

std::string new_worker_id() { return "desktop-" + new_uuid_v7(); }

QueueWorker::PassResult QueueWorker::run_pass() {
  // Cleared first so that last_error_ only ever describes this pass.
  last_error_.reset();
  auto failed = [&](const AppError& e) {
    last_error_ = e;
    return PassResult::Error;
  };
  const int64_t now = state_.now_ms();
  // Each step before the claim returns Error on failure, and the later steps and the claim are
  // skipped for this pass.
  if (auto r = JobService::recover_leases_at(state_, now, false); !r.ok()) return failed(r.error());
  if (auto r = run_due_backup_schedules(now); !r.ok()) return failed(r.error());
  if (const auto& occasions = state_.jobs.hooks.enqueue_due_occasion_runs) {
    if (auto r = occasions(state_, now); !r.ok()) return failed(r.error());
  }
  if (const auto& reminders = state_.jobs.hooks.emit_due_campaign_reminders) {
    (void)reminders(state_, now);  // best effort
  }
  auto claimed = claim(now);
  if (!claimed.ok()) return failed(claimed.error());
  if (!claimed.value()) return PassResult::Idle;
  const ClaimedJob& job = *claimed.value();
  JobOutcome outcome = run(job);
  // A failure while recording the outcome is reported as Error even though the job has already
  // run.
  if (auto r = finish(job, outcome); !r.ok()) return failed(r.error());
  return PassResult::RanJob;
}

// At most five due schedules per pass, earliest first; the rest stay due for later passes.
Result<void> QueueWorker::run_due_backup_schedules(int64_t now) {
  const auto& queue_backup = state_.jobs.hooks.queue_scheduled_backup;
  if (!queue_backup) return {};
  struct Schedule {
    std::string id, frequency, destination;
    int64_t retention;
  };
  auto due = PV_TRY(state_.db.with([&](Connection& c) {
    std::vector<Schedule> out;
    auto st = c.prepare(
        "SELECT id,frequency,destination_path,retention_count FROM backup_schedules "
        "WHERE is_enabled=1 AND next_run_at<=?1 ORDER BY next_run_at LIMIT 5");
    st.bind_all(now);
    while (st.step()) out.push_back({st.text(0), st.text(1), st.text(2), st.i64(3)});
    return out;
  }));
  for (const auto& s : due) {
    // Schedule id plus the current UTC second, so runs of one schedule in different seconds get
    // different names.
    std::string file = "Parlivo-" + s.id + "-" + utc_stamp(state_.now_ms()) + ".xlqbackup";
    std::string path = (std::filesystem::path(s.destination) / file).string();
    // The schedule row is advanced only after the backup was queued; a queue failure leaves it due
    // and ends the loop.
    PV_TRY_VOID(queue_backup(state_, path, s.id, s.retention));
    // Any frequency other than weekly advances by a day. The next time counts from now, not from
    // the old due time, so missed runs are not caught up one by one: now=1000 and daily gives
    // next_run_at=1000+kDayMs.
    int64_t interval = s.frequency == "weekly" ? kWeekMs : kDayMs;
    PV_TRY_VOID(state_.db.with([&](Connection& c) {
      c.execute("UPDATE backup_schedules SET last_run_at=?1,next_run_at=?1+?2,updated_at=?1 WHERE id=?3", now,
                interval, s.id);
    }));
  }
  return {};
}

Result<std::optional<ClaimedJob>> QueueWorker::claim(int64_t now) {
  return state_.db.with([&](Connection& c) -> std::optional<ClaimedJob> {
    // An immediate transaction takes the write lock before the selects, so no other writer can
    // change the chosen row before the update.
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
      auto st = c.prepare(std::string(
                              "SELECT id,job_type,payload_json,attempt_count,max_attempts,priority,"
                              "coalesce(scheduled_at,created_at),created_at FROM jobs "
                              "WHERE status='pending' AND workspace_id='local' AND attempt_count<max_attempts "
                              "AND pause_requested=0 AND cancel_requested=0 AND job_type IN "
                              "('campaign_send','contact_import','data_export','backup','restore','retention') ") +
                          tail);
      st.bind_all(now);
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
    // The ?1 IS NOT NULL term holds for any bound time; it keeps parameter 1 in this query so the
    // shared bind_all(now) fits both.
    auto unscheduled = head("AND scheduled_at IS NULL AND ?1 IS NOT NULL ORDER BY priority DESC,created_at,id LIMIT 1");
    auto scheduled = head("AND scheduled_at<=?1 ORDER BY priority DESC,scheduled_at,created_at,id LIMIT 1");
    // Mirrors the queue order. Example: both priority 5, the unscheduled head due 100 and the
    // scheduled head due 90, so the scheduled one is claimed.
    auto before = [](const Head& a, const Head& b) {
      if (a.priority != b.priority) return a.priority > b.priority;
      return std::tie(a.due, a.created, a.job.id) < std::tie(b.due, b.created, b.job.id);
    };
    std::optional<Head> first = unscheduled;
    if (scheduled && (!first || before(*scheduled, *first))) first = scheduled;
    if (!first) {
      tx.commit();
      return std::nullopt;
    }
    ClaimedJob job = first->job;
    int64_t attempt_count = first->attempt_count;
    // The number this attempt will have once claimed: attempt_count 2 gives attempt 3.
    job.attempt = attempt_count + 1;
    // status='pending' in the WHERE turns the claim into a no-op if the row changed; started_at
    // keeps the first start across retries; the lease lasts kLeaseMs from now.
    int64_t changed = c.execute(
        "UPDATE jobs SET status='running',started_at=coalesce(started_at,?1),attempt_count=attempt_count+1,"
        "lease_owner=?2,lease_until=?3,last_heartbeat_at=?1,updated_at=?1 WHERE id=?4 AND status='pending'",
        now, worker_id_, now + kLeaseMs, job.id);
    // Nothing was claimed, so the pass reports Idle.
    if (changed == 0) {
      tx.commit();
      return std::nullopt;
    }
    // One attempts row per claim, numbered like job.attempt, which finish_attempt later closes.
    c.execute("INSERT INTO job_attempts(id,job_id,attempt_number,started_at) VALUES(?1,?2,?3,?4)", new_uuid_v7(),
              job.id, job.attempt, now);
    tx.commit();
    return job;
  });
}

JobOutcome QueueWorker::run(const ClaimedJob& job) {
  auto executor = state_.jobs.find(job.job_type);
  // A type with no registered executor fails as not retryable, so finish marks it failed and it is
  // not claimed again.
  if (!executor)
    return JobOutcome::failed(false, "JOB_TYPE_UNAVAILABLE",
                              "This kind of background work is not available in this version of Parlivo.");
  DbJobContext ctx(state_, job, worker_id_);
  // A std::exception from the executor becomes a non-retryable failure, so the job is still
  // finished and its lease released.
  try {
    return executor->execute(state_, ctx);
  } catch (const std::exception&) {
    return JobOutcome::failed(false, "JOB_EXECUTOR_FAILED", "The background job stopped because of an internal error.");
  }
}

Result<void> QueueWorker::finish(const ClaimedJob& job, const JobOutcome& out) {
  const int64_t end = state_.now_ms();
  std::vector<NotificationRecord> to_show;
  PV_TRY_VOID(state_.db.with([&](Connection& c) {
    Transaction tx(c);
    JobControlFlags flags;
    {
      auto st = c.prepare(
          "SELECT pause_requested,cancel_requested FROM jobs WHERE id=?1 AND status='running' AND lease_owner=?2");
      st.bind_all(job.id, worker_id_);
      // Only a job still running under this worker's lease is updated; otherwise fail reports a
      // database error and nothing is recorded.
      if (!st.step()) fail(AppError::database("the job is no longer running under this worker's lease"));
      flags.pause_requested = st.i64(0) != 0;
      flags.cancel_requested = st.i64(1) != 0;
    }
    using K = JobOutcome::Kind;
    // Cancel outranks pause, and both outrank what the executor returned: a Completed outcome with
    // pause_requested=1 is recorded as Paused.
    K kind = flags.cancel_requested ? K::Cancelled : flags.pause_requested ? K::Paused : out.kind;
    bool final_failure = false;
    switch (kind) {
      case K::Completed:
        // progress_current is raised to at least progress_total, so a completed job always shows
        // full progress.
        c.execute(
            "UPDATE jobs SET status='completed',progress_current=max(progress_total,progress_current),"
            "completed_at=?1,lease_owner=NULL,lease_until=NULL,pause_requested=0,cancel_requested=0,"
            "last_error_code=NULL,last_error_detail_safe=NULL,last_error_retryable=NULL,last_heartbeat_at=?1,"
            "updated_at=?1 WHERE id=?2",
            end, job.id);
        finish_attempt(c, job.id, end, "completed");
        break;
      case K::Rescheduled:
        // Back to pending at next_run_at with progress reset, progress_total recounted from the
        // campaign's recipients, and five more attempts allowed beyond the current count; the
        // attempt itself closes as completed.
        c.execute(
            "UPDATE jobs SET status='pending',progress_current=0,"
            "progress_total=(SELECT count(*) FROM campaign_recipients r JOIN campaigns k ON k.id=r.campaign_id "
            "WHERE k.job_id=?2),scheduled_at=?3,started_at=NULL,completed_at=NULL,max_attempts=attempt_count+5,"
            "lease_owner=NULL,lease_until=NULL,pause_requested=0,cancel_requested=0,last_error_code=NULL,"
            "last_error_detail_safe=NULL,last_error_retryable=NULL,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2",
            end, job.id, out.next_run_at);
        finish_attempt(c, job.id, end, "completed");
        break;
      case K::Paused:
        c.execute(
            "UPDATE jobs SET status='paused',lease_owner=NULL,lease_until=NULL,pause_requested=0,"
            "last_heartbeat_at=?1,updated_at=?1 WHERE id=?2",
            end, job.id);
        finish_attempt(c, job.id, end, "paused");
        break;
      case K::Cancelled:
        c.execute(
            "UPDATE jobs SET status='cancelled',completed_at=?1,lease_owner=NULL,lease_until=NULL,"
            "pause_requested=0,cancel_requested=0,last_heartbeat_at=?1,updated_at=?1 WHERE id=?2",
            end, job.id);
        finish_attempt(c, job.id, end, "cancelled");
        break;
      case K::Failed: {
        // A retry needs a retryable outcome and attempts left: attempt 3 of max 3 is a final
        // failure even when retryable.
        bool retry = out.retryable && job.attempt < job.max_attempts;
        if (retry) {
          // The job waits retry_delay_ms(id, attempt) past the end time before it is claimable
          // again, keeping its last error.
          c.execute(
              "UPDATE jobs SET status='pending',scheduled_at=?1+?2,completed_at=NULL,lease_owner=NULL,"
              "lease_until=NULL,pause_requested=0,cancel_requested=0,last_error_code=?3,last_error_detail_safe=?4,"
              "last_error_retryable=1,last_heartbeat_at=?1,updated_at=?1 WHERE id=?5",
              end, retry_delay_ms(job.id, job.attempt), out.code, out.detail_safe, job.id);
          finish_attempt(c, job.id, end, "retry_scheduled", out.code, out.detail_safe, true);
        } else {
          final_failure = true;
          c.execute(
              "UPDATE jobs SET status='failed',completed_at=?1,lease_owner=NULL,lease_until=NULL,"
              "pause_requested=0,cancel_requested=0,last_error_code=?2,last_error_detail_safe=?3,"
              "last_error_retryable=0,last_heartbeat_at=?1,updated_at=?1 WHERE id=?4",
              end, out.code, out.detail_safe, job.id);
          finish_attempt(c, job.id, end, "failed", out.code, out.detail_safe, false);
        }
        break;
      }
    }
    // A campaign follows its send job: cancelled with it, or failed on a final failure unless
    // already cancelled; the failure notification is recorded inside this transaction.
    if (job.job_type == kCampaignSend) {
      if (kind == K::Cancelled) {
        c.execute("UPDATE campaigns SET status='cancelled',completed_at=?1,updated_at=?1 WHERE job_id=?2", end,
                  job.id);
      } else if (final_failure) {
        c.execute(
            "UPDATE campaigns SET status='failed',completed_at=?1,updated_at=?1 WHERE job_id=?2 "
            "AND status<>'cancelled'",
            end, job.id);
        auto campaign = c.scalar_text("SELECT id FROM campaigns WHERE job_id=?1 AND status='failed'", job.id);
        const auto& record = state_.jobs.hooks.record_campaign_notification;
        if (campaign && record) {
          auto rec = unwrap_or_fail(record(c, *campaign, "campaign_failed", 0, 0, end));
          if (rec) to_show.push_back(std::move(*rec));
        }
      }
    } else if (kind != K::Rescheduled) {
      sync_portability_record(c, job.id, job.job_type);
    }
    tx.commit();
  }));
  // Delivery runs after the commit, so it only shows notifications whose records were written.
  if (!to_show.empty() && state_.jobs.hooks.deliver_desktop) state_.jobs.hooks.deliver_desktop(state_, to_show);
  return {};
}

// Errors are discarded. Held jobs with a pause or cancel request are settled by
// apply_pending_request; the rest go back to pending, due now, with a retryable shutdown error,
// and their attempt closes as shutdown.
void QueueWorker::shutdown_cleanup() {
  const int64_t now = state_.now_ms();
  (void)state_.db.with([&](Connection& c) {
    Transaction tx(c);
    std::vector<std::pair<std::string, std::string>> held;
    {
      auto st = c.prepare("SELECT id,job_type FROM jobs WHERE status='running' AND lease_owner=?1");
      st.bind_all(worker_id_);
      while (st.step()) held.emplace_back(st.text(0), st.text(1));
    }
    for (const auto& [id, type] : held) {
      if (apply_pending_request(c, id, type, now, true)) continue;
      c.execute(
          "UPDATE jobs SET status='pending',scheduled_at=?1,completed_at=NULL,lease_owner=NULL,lease_until=NULL,"
          "last_heartbeat_at=?1,last_error_code=?2,last_error_detail_safe=?3,last_error_retryable=1,updated_at=?1 "
          "WHERE id=?4",
          now, std::string(kShutdownCode), std::string(kShutdownDetail), id);
      finish_attempt(c, id, now, "shutdown", std::string(kShutdownCode), std::string(kShutdownDetail), true);
    }
    tx.commit();
  });
}

}  // namespace jobs

bool QueueWorkerControl::StopChannel::wait(int64_t ms) {
  std::unique_lock<std::mutex> lock(m);
  // True once stopped is set, before or during the wait; false on timeout. The predicate guards
  // against spurious wakeups.
  return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped; });
}

void QueueWorkerControl::StopChannel::send() {
  {
    std::lock_guard<std::mutex> lock(m);
    // The flag is set under the lock before notifying, so a waiter between its check and its sleep
    // cannot miss it.
    stopped = true;
  }
  cv.notify_all();
}

void QueueWorkerControl::start(AppState& state) {
  std::lock_guard<std::mutex> ls(sender_mutex_);
  std::lock_guard<std::mutex> lt(thread_mutex_);
  // A non-empty worker id also blocks a start after shutdown, so the worker runs at most once per
  // process.
  if (thread_ || worker_id_.size()) return;  // started once per process
  auto channel = std::make_shared<StopChannel>();
  sender_ = channel;
  worker_id_ = jobs::new_worker_id();
  // state is captured by reference, so the thread must be joined by shutdown before the state is
  // destroyed; the channel is shared, so it outlives the reset of sender_.
  thread_.emplace([&state, channel, id = worker_id_] {
    jobs::QueueWorker worker(state, id);
    for (;;) {
      auto r = worker.run_pass();
      if (r == jobs::QueueWorker::PassResult::RanJob) continue;
      // After Idle or Error the thread waits kIdleWaitMs, or leaves at once when stop is sent.
      if (channel->wait(jobs::kIdleWaitMs)) break;
    }
    worker.shutdown_cleanup();
  });
}

void QueueWorkerControl::shutdown() {
  {
    std::lock_guard<std::mutex> lock(sender_mutex_);
    if (sender_) {
      // Stop is sent before joining and outside thread_mutex_; resetting sender_ makes a second
      // shutdown only join.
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

bool QueueWorkerControl::running() const {
  std::lock_guard<std::mutex> lock(thread_mutex_);
  // True from start until shutdown has joined the thread.
  return thread_.has_value();
}

std::string QueueWorkerControl::worker_id() const {
  std::lock_guard<std::mutex> lock(sender_mutex_);
  return worker_id_;
}
