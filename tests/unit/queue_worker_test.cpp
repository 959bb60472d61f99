/*
 * Tests jobs::QueueWorker, lease recovery and QueueWorkerControl against a TestApp database, using
 * fixture helpers that add jobs, patch their columns and register executors. A pass runs its
 * periodic tasks before trying to claim the best due job. It then runs the job's executor and
 * finishes both the jobs row and the job_attempts row from the outcome and any pause or cancel
 * request. Other tests cover lease recovery after a worker is gone, shutdown hand-back, and the
 * worker thread's wake and stop. The test clock drives time, so every due time and timestamp can
 * be checked exactly.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "application/jobs/job_service.h"
#include "application/portability/backup_schedules.h"
#include "domain/jobs/job_rules.h"
#include "jobs_fixture.h"

using namespace jobs_test;
using jobs::JobOutcome;
using Pass = jobs::QueueWorker::PassResult;

namespace {
// Reads one column of one attempt as text; a null value or a missing row reads as "<null>".
std::string attempt_field(TestApp& app, const std::string& job, int64_t n, const std::string& col) {
  return app.db([&](Connection& c) {
    return c.scalar_text("SELECT " + col + " FROM job_attempts WHERE job_id=?1 AND attempt_number=?2", job, n)
        .value_or("<null>");
  });
}
}  // namespace

TEST(QueueWorker, ClaimsByPriorityThenDueTimeThenCreation) {
  TestApp app;
  Recorder rec;
  // Every executor completes, and rec.ran records the order in which jobs ran.
  all_complete(app, &rec);
  std::string export_job = add_job(app, "data_export");       // 15
  std::string campaign = add_job(app, "campaign_send");       // 50
  std::string restore = add_job(app, "restore");              // 100
  // The jobs added after this point have a later creation time than the first three.
  app.clock->advance(1);
  std::string import_later = add_job(app, "contact_import");  // 20, created later
  std::string retention_sched = add_job(app, "retention");    // 20, due earliest
  // Three jobs tie at priority 20; retention is due earliest, so it goes first among them.
  set_job(app, retention_sched, "scheduled_at=created_at-100");
  std::string import_first = add_job(app, "contact_import");
  // Both imports are due at their creation time. Moving import_first's creation 1 ms earlier makes
  // creation time settle the tie between the two imports.
  set_job(app, import_first, "created_at=created_at-1,updated_at=updated_at-1");
  std::string future = add_job(app, "backup");
  // Due one second from now, so it can't be claimed yet.
  set_job(app, future, "scheduled_at=" + std::to_string(app.clock->now_ms() + 1'000));
  std::string flagged = add_job(app, "backup");
  // A pending job carrying a pause request is never claimed.
  set_job(app, flagged, "pause_requested=1");
  std::string retired = add_job(app, "workflow_run");

  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // Passes continue until one finds nothing to run.
  while (w.run_pass() == Pass::RanJob) {
  }
  // restore at 100 and campaign at 50 go first. Next come the three priority-20 jobs, by due time
  // and then creation. export at 15 is last.
  std::vector<std::string> expected = {restore, campaign, retention_sched, import_first, import_later, export_job};
  EXPECT_EQ(rec.ran, expected);
  EXPECT_EQ(job_text(app, future, "status"), "pending");
  EXPECT_EQ(job_text(app, flagged, "status"), "pending");
  EXPECT_EQ(job_text(app, retired, "status"), "pending");
  // Once the clock reaches its due time, the future job is claimed.
  app.clock->advance(1'000);
  EXPECT_EQ(w.run_pass(), Pass::RanJob);
  EXPECT_EQ(rec.ran.back(), future);
}

TEST(QueueWorker, RetriesWithBackoffThenFailsOnTheLastAttempt) {
  TestApp app;
  on(app, "backup", [](jobs::JobContext&) { return JobOutcome::failed(true, "PORTABILITY_IO_FAILED", "no write"); });
  std::string id = add_job(app, "backup");
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // A per-job amount derived from the id and added to every backoff delay.
  const int64_t spread = jobs::retry_spread_ms(id);

  // The clock stands still during the pass, so the finish time equals this reading.
  int64_t end = app.clock->now_ms();
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  EXPECT_EQ(job_text(app, id, "status"), "pending");
  // The first retry waits 1,000 ms plus the spread. The second waits 2,000 ms plus the spread, so
  // the base delay doubles.
  EXPECT_EQ(job_int(app, id, "scheduled_at"), end + 1'000 + spread);
  EXPECT_EQ(job_int(app, id, "last_error_retryable"), 1);
  EXPECT_EQ(job_text(app, id, "last_error_code"), "PORTABILITY_IO_FAILED");
  EXPECT_EQ(attempt_field(app, id, 1, "outcome"), "retry_scheduled");
  EXPECT_EQ(attempt_field(app, id, 1, "retryable"), "1");

  EXPECT_EQ(w.run_pass(), Pass::Idle);  // not due yet
  app.clock->advance(1'000 + spread);
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  EXPECT_EQ(job_int(app, id, "scheduled_at"), app.clock->now_ms() + 2'000 + spread);
  app.clock->advance(2'000 + spread);
  // The third attempt is the last, so the job fails for good. The error is retryable, yet
  // last_error_retryable is stored as 0.
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  EXPECT_EQ(job_text(app, id, "status"), "failed");
  EXPECT_EQ(job_int(app, id, "last_error_retryable"), 0);
  EXPECT_EQ(job_int(app, id, "completed_at"), app.clock->now_ms());
  EXPECT_EQ(job_int(app, id, "attempt_count"), 3);
  EXPECT_EQ(attempt_field(app, id, 3, "outcome"), "failed");
  // Every attempt row is closed, including the retried ones.
  EXPECT_EQ(app.count("SELECT count(*) FROM job_attempts WHERE completed_at IS NULL"), 0);
}

TEST(QueueWorker, NonRetryableAndUnknownExecutorsFailAtOnce) {
  TestApp app;
  on(app, "campaign_send", [](jobs::JobContext&) { return JobOutcome::failed(false, "CAMPAIGN_NOT_FOUND", "gone"); });
  // A type registered with a null executor fails as JOB_TYPE_UNAVAILABLE, not retryable.
  app.state->jobs.add("retention", nullptr);  // no executor in this build
  std::string campaign = add_job(app, "campaign_send");
  std::string retention = add_job(app, "retention");
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  while (w.run_pass() == Pass::RanJob) {
  }
  EXPECT_EQ(job_text(app, campaign, "status"), "failed");
  // A non-retryable failure uses only one attempt.
  EXPECT_EQ(job_int(app, campaign, "attempt_count"), 1);
  EXPECT_EQ(job_text(app, retention, "status"), "failed");
  EXPECT_EQ(job_text(app, retention, "last_error_code"), "JOB_TYPE_UNAVAILABLE");
  EXPECT_EQ(job_int(app, retention, "last_error_retryable"), 0);
}

TEST(QueueWorker, RequestsMadeWhileRunningWinOverTheExecutorsResult) {
  TestApp app;
  std::string which;
  // The executor sends control requests through the command surface while it runs, then checks
  // that poll_control reports a stop. Its own completed result must lose.
  on(app, "contact_import", [&](jobs::JobContext& j) {
    if (which == "cancel" || which == "both")
      app.ok("control_job", {{"input", {{"jobId", j.job_id()}, {"action", "cancel"}}}});
    if (which == "pause" || which == "both")
      app.ok("control_job", {{"input", {{"jobId", j.job_id()}, {"action", "pause"}}}});
    EXPECT_TRUE(j.poll_control().value().stop_requested());
    return JobOutcome::completed();
  });
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // When both requests are sent, cancel wins over pause.
  struct Case {
    const char* request;
    const char* status;
  } cases[] = {{"cancel", "cancelled"}, {"pause", "paused"}, {"both", "cancelled"}};
  for (auto c : cases) {
    which = c.request;
    std::string id = add_job(app, "contact_import");
    ASSERT_EQ(w.run_pass(), Pass::RanJob);
    EXPECT_EQ(job_text(app, id, "status"), c.status) << c.request;
    // Finishing clears both request flags.
    EXPECT_EQ(job_int(app, id, "pause_requested") + job_int(app, id, "cancel_requested"), 0) << c.request;
    // The attempt outcome matches the final job status.
    EXPECT_EQ(attempt_field(app, id, 1, "outcome"), c.status) << c.request;
  }
}

TEST(QueueWorker, CompletionFillsProgressAndExecutorsSeeTheirContext) {
  TestApp app;
  std::string seen;
  on(app, "contact_import", [&](jobs::JobContext& j) {
    seen = j.job_type() + "|" + j.payload_json() + "|" + std::to_string(j.attempt()) + "/" +
           std::to_string(j.max_attempts());
    // Progress 2 is reported with no total and with a message key.
    EXPECT_TRUE(j.report_progress(2, std::nullopt, std::string("jobs.progress.importing")).ok());
    EXPECT_EQ(j.append_checkpoint(R"({"row":2})").value(), 1);
    EXPECT_EQ(*j.latest_checkpoint().value(), R"({"row":2})");
    return JobOutcome::completed();
  });
  std::string id = add_job(app, "contact_import", R"({"sessionId":"s1"})");
  // The total is set before the run; completing lifts progressCurrent from 2 to this total of 5.
  set_job(app, id, "progress_total=5");
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // The clock moves before the run, so startedAt is checked against the claim time rather than
  // creation.
  app.clock->advance(10);
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  // Attempt 1 of 3, the max_attempts a new job gets here.
  EXPECT_EQ(seen, R"(contact_import|{"sessionId":"s1"}|1/3)");
  auto job = app.ok("list_jobs", {{"query", {{"page", 1}, {"pageSize", 5}}}})["data"][0];
  EXPECT_EQ(job["status"], "completed");
  EXPECT_EQ(job["progressCurrent"], 5);
  EXPECT_EQ(job["progressMessageKey"], "jobs.progress.importing");
  EXPECT_EQ(job["checkpointSequence"], 1);
  EXPECT_EQ(job["startedAt"], app.clock->now_ms());
}

TEST(QueueWorker, FinalCampaignFailureMarksTheCampaignAndNotifiesOnce) {
  TestApp app;
  // Notifications are turned on, so a final failure can raise a platform notice.
  app.ok("save_preferences", {{"preferences", {{"notifications", true}}}});
  bool retryable = true;
  on(app, "campaign_send", [&](jobs::JobContext&) { return JobOutcome::failed(retryable, "SEND_FAILED", "x"); });
  std::string account = add_account(app);
  std::string job = add_job(app, "campaign_send");
  std::string campaign = add_campaign(app, account, "running", job);
  std::string cancelled_job = add_job(app, "campaign_send");
  add_campaign(app, account, "cancelled", cancelled_job);
  // Priority 0 makes the cancelled campaign's job run after the running one's.
  set_job(app, cancelled_job, "priority=0");
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  auto failed_notices = [&] {
    auto page = app.ok("list_notifications", {{"query", {{"page", 1}, {"pageSize", 20}}}});
    std::vector<std::string> out;
    for (const auto& n : page["data"]) out.push_back(n["campaignId"].get<std::string>() + ":" + n["eventType"].get<std::string>());
    return out;
  };

  ASSERT_EQ(w.run_pass(), Pass::RanJob);  // retried: nothing recorded
  EXPECT_TRUE(failed_notices().empty());
  retryable = false;
  // Moves past the retry delay so the job is due again.
  app.clock->advance(10'000);
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  // The first of these passes fails the running campaign's job for good; the second fails the
  // cancelled campaign's job.
  ASSERT_EQ(w.run_pass(), Pass::RanJob);
  // The cancelled campaign's job failed too, but the campaign stays cancelled and raises no notice.
  EXPECT_EQ(failed_notices(), std::vector<std::string>{campaign + ":campaign_failed"});
  // Exactly one platform notice, for the campaign that was running.
  EXPECT_EQ(app.platform->notifications.size(), 1u);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE status='failed'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE status='cancelled'"), 1);
}

// The record tables take only their own statuses; a paused or re-queued
// portability job must not roll the finishing transaction back.
TEST(QueueWorker, FinishingMapsWaitingStatusesIntoPortabilityRecords) {
  TestApp app;
  // restore pauses and data_export asks for a retry, so the two jobs end paused and pending,
  // neither a terminal status.
  on(app, "restore", [](jobs::JobContext&) { return JobOutcome::paused(); });
  on(app, "data_export", [](jobs::JobContext&) { return JobOutcome::failed(true, "PORTABILITY_IO_FAILED", "x"); });
  std::string restore = add_job(app, "restore");
  std::string exp = add_job(app, "data_export");
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO restore_records(id,workspace_id,job_id,archive_path,staging_path,format_version,"
        "source_schema_version,status,manifest_json,created_at) VALUES('r1','local',?1,'/a','/s',1,44,'queued','{}',1)",
        restore);
    c.execute("INSERT INTO export_jobs(id,job_id,export_type,created_at,status) VALUES('e1',?1,'csv',1,'running')", exp);
  });
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  ASSERT_EQ(w.run_pass(), Pass::RanJob) << w.last_error()->detail;
  ASSERT_EQ(w.run_pass(), Pass::RanJob) << w.last_error()->detail;
  EXPECT_EQ(job_text(app, restore, "status"), "paused");
  EXPECT_EQ(job_text(app, exp, "status"), "pending");
  EXPECT_EQ(app.count("SELECT count(*) FROM restore_records WHERE status='queued'"), 1);
  // The restore record stays queued; the export record, which was running, is set back to queued
  // for its re-queued job.
  EXPECT_EQ(app.count("SELECT count(*) FROM export_jobs WHERE status='queued'"), 1);
}

TEST(LeaseRecovery, TakesBackExpiredLeasesAndHonoursRequests) {
  TestApp app;
  const int64_t now = app.clock->now_ms();
  // Builds a backup job that looks held by a worker that is gone, with attempt 1 still open.
  auto running = [&](const std::string& extra) {
    std::string id = add_job(app, "backup");
    set_job(app, id, "status='running',lease_owner='gone',attempt_count=1," + extra);
    app.db([&](Connection& c) {
      c.execute("INSERT INTO job_attempts(id,job_id,attempt_number,started_at) VALUES(?1,?2,1,1)", new_uuid_v7(), id);
    });
    return id;
  };
  // A lease ending exactly at now counts as expired.
  std::string exact = running("lease_until=" + std::to_string(now));
  std::string future = running("lease_until=" + std::to_string(now + 1));
  std::string last = running("lease_until=1,max_attempts=1");
  std::string cancel = running("lease_until=1,cancel_requested=1");
  std::string pause = running("lease_until=1,pause_requested=1");
  std::string pause_last = running("lease_until=1,pause_requested=1,max_attempts=1");

  // Five come back, all but future. The later call with true also takes back future, whose lease
  // has not ended.
  EXPECT_EQ(jobs::JobService::recover_leases_at(*app.state, now, false).value(), 5);
  EXPECT_EQ(job_text(app, exact, "status"), "pending");
  EXPECT_EQ(job_text(app, exact, "last_error_code"), "INTERRUPTED_RETRY");
  // The retry is due at once, with no backoff.
  EXPECT_EQ(job_int(app, exact, "scheduled_at"), now);
  EXPECT_EQ(attempt_field(app, exact, 1, "outcome"), "interrupted");
  EXPECT_EQ(job_text(app, future, "status"), "running");
  // With no attempt left, an interrupted job cannot retry, so it fails as ambiguous at the
  // recovery time.
  EXPECT_EQ(job_text(app, last, "status"), "failed");
  EXPECT_EQ(job_text(app, last, "last_error_code"), "INTERRUPTED_AMBIGUOUS");
  EXPECT_EQ(job_int(app, last, "completed_at"), now);
  EXPECT_EQ(job_text(app, cancel, "status"), "cancelled");
  EXPECT_EQ(attempt_field(app, cancel, 1, "outcome"), "cancelled");
  EXPECT_EQ(job_text(app, pause, "status"), "paused");
  EXPECT_EQ(job_int(app, pause, "pause_requested"), 0);
  // A pause cannot keep a job that has no attempt left: it fails for a retry.
  EXPECT_EQ(job_text(app, pause_last, "status"), "failed");

  EXPECT_EQ(jobs::JobService::recover_leases_at(*app.state, now, true).value(), 1);
  EXPECT_EQ(job_text(app, future, "status"), "pending");
}

TEST(QueueWorker, ShutdownCleanupHandsBackHeldJobsKeepingRequests) {
  TestApp app;
  std::string plain = add_job(app, "campaign_send");
  std::string last = add_job(app, "backup");
  set_job(app, last, "max_attempts=1");
  std::string cancel = add_job(app, "data_export");
  std::string pause = add_job(app, "contact_import");
  std::string other = add_job(app, "retention");
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // Claims all five jobs without running them, so this worker holds every lease.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.claim(app.clock->now_ms()).value().has_value());
  set_job(app, cancel, "cancel_requested=1");
  set_job(app, pause, "pause_requested=1");
  // other now belongs to another worker, so cleanup must leave it running.
  set_job(app, other, "lease_owner='someone-else'");
  // The clock moves so the check on scheduled_at shows it was set to the cleanup time.
  app.clock->advance(5);
  w.shutdown_cleanup();

  EXPECT_EQ(job_text(app, plain, "status"), "pending");
  EXPECT_EQ(job_text(app, plain, "last_error_code"), "GRACEFUL_SHUTDOWN");
  EXPECT_EQ(job_text(app, plain, "last_error_detail_safe"), "The app stopped safely; the job will resume next time.");
  EXPECT_EQ(job_int(app, plain, "scheduled_at"), app.clock->now_ms());
  // The stopped attempt still counts.
  EXPECT_EQ(job_int(app, plain, "attempt_count"), 1);
  EXPECT_EQ(attempt_field(app, plain, 1, "outcome"), "shutdown");
  EXPECT_EQ(job_text(app, cancel, "status"), "cancelled");
  EXPECT_EQ(job_text(app, pause, "status"), "paused");
  EXPECT_EQ(job_text(app, other, "status"), "running");
  // The stopped attempt was the backup's last: it stays pending, unclaimed.
  EXPECT_EQ(job_text(app, last, "status"), "pending");
  all_complete(app, nullptr);
  jobs::QueueWorker next(*app.state, jobs::new_worker_id());
  // Only plain runs; last remains pending and is never claimed.
  ASSERT_EQ(next.run_pass(), Pass::RanJob);
  EXPECT_EQ(next.run_pass(), Pass::Idle);
  EXPECT_EQ(job_text(app, plain, "status"), "completed");
  EXPECT_EQ(job_text(app, last, "status"), "pending");
}

TEST(QueueWorker, DueBackupSchedulesQueueAndMoveOn) {
  TestApp app;
  std::vector<std::string> paths;
  // The periodic task runs due backup schedules with a writer that only records each destination
  // path.
  app.state->periodic.add({.name = "backup_schedules", .order = 10, .run = [&](AppState& s, int64_t now) {
                              return portability::run_due_backup_schedules(
                                  s, now, [&](AppState&, const std::string& path, const std::string&, int64_t) -> Result<void> {
                                    paths.push_back(path);
                                    return {};
                                  });
                            }});
  const int64_t now = app.clock->now_ms();
  app.db([&](Connection& c) {
    // Six schedules are due at now-100 through now-95; s0 is weekly and the rest are daily.
    for (int i = 0; i < 6; ++i)
      c.execute(
          "INSERT INTO backup_schedules(id,workspace_id,frequency,destination_path,retention_count,next_run_at,"
          "created_at,updated_at) VALUES(?1,'local',?2,'/backups',3,?3,1,1)",
          "s" + std::to_string(i), std::string(i == 0 ? "weekly" : "daily"), now - 100 + i);
  });
  jobs::QueueWorker w(*app.state, jobs::new_worker_id());
  // No job runs, yet this pass handled five of the six due schedules and left the last for later.
  EXPECT_EQ(w.run_pass(), Pass::Idle);
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[0], "/backups/Parlivo-s0-20251206-054640.xlqbackup");
  // A handled schedule moves to now plus its period: a week for s0, a day for s1.
  EXPECT_EQ(app.db([&](Connection& c) { return c.scalar("SELECT next_run_at FROM backup_schedules WHERE id='s0'"); }),
            now + portability::kWeekMs);
  EXPECT_EQ(app.db([&](Connection& c) { return c.scalar("SELECT next_run_at FROM backup_schedules WHERE id='s1'"); }),
            now + portability::kDayMs);
  // The next pass takes the schedule left over.
  EXPECT_EQ(w.run_pass(), Pass::Idle);
  EXPECT_EQ(paths.size(), 6u);
}

TEST(QueueWorkerControl, RunsJobsOnItsThreadAndStopsOnce) {
  TestApp app;
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  on(app, "contact_import", [&](jobs::JobContext&) {
    std::lock_guard<std::mutex> lock(m);
    ++done;
    cv.notify_all();
    return JobOutcome::completed();
  });
  add_job(app, "contact_import");
  QueueWorkerControl control;
  // start runs the worker on its own thread.
  control.start(*app.state);
  EXPECT_TRUE(control.running());
  EXPECT_EQ(control.worker_id().size(), 44u);
  {
    std::unique_lock<std::mutex> lock(m);
    // Waits up to 5 s for the job to run on that thread.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return done == 1; }));
  }
  auto t0 = std::chrono::steady_clock::now();
  control.shutdown();  // wakes the idle wait at once
  // Shutdown has to interrupt the idle wait rather than sit it out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1'500));
  EXPECT_FALSE(control.running());
  // A second shutdown changes nothing.
  control.shutdown();
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE status='completed'"), 1);
}

// A job that becomes claimable while the worker waits idle is claimed at once.
// The idle wait here is a minute, so the run can only come from the wake: the
// first pass ends before its claim (a failing periodic task), the worker goes
// to its wait, and the job is resumed through the command surface.
TEST(QueueWorkerControl, AJobResumedWhileTheWorkerWaitsIsClaimedAtOnce) {
  TestApp app;
  std::mutex m;
  std::condition_variable cv;
  int passes = 0;
  bool ran = false;
  // The periodic task fails on its first call only, which ends that pass before its claim and
  // sends the worker to its idle wait.
  app.state->periodic.add({"first pass ends early", 1'000, false, [&](AppState&, int64_t) -> Result<void> {
                             std::lock_guard<std::mutex> lock(m);
                             ++passes;
                             cv.notify_all();
                             if (passes == 1) return AppError::internal("the first pass ends before its claim");
                             return {};
                           }});
  on(app, "contact_import", [&](jobs::JobContext&) {
    std::lock_guard<std::mutex> lock(m);
    ran = true;
    cv.notify_all();
    return JobOutcome::completed();
  });
  std::string id = add_job(app, "contact_import");
  // Paused, so no pass can claim the job until it is resumed.
  set_job(app, id, "status='paused'");
  QueueWorkerControl control;
  // A 60,000 ms idle wait, far longer than the 30 s the test waits for the run.
  control.start(*app.state, 60'000);
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return passes >= 1; }));
  }
  app.ok("control_job", {{"input", {{"jobId", id}, {"action", "resume"}}}});
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return ran; }));
  }
  // Exactly one ring, which came from the resume command.
  EXPECT_EQ(app.state->job_wake.rings(), 1u);
  control.shutdown();
  EXPECT_EQ(job_text(app, id, "status"), "completed");
}
