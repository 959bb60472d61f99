/*
 * Checks the job service through the TestApp command interface: retry delays, listing with paging,
 * filters and a status summary, and the control_job actions pause, resume, cancel and retry.
 * add_job creates jobs, and set_job writes SQL assignments straight to the job row. That lets each
 * test set exactly the status, lease and attempt counts it needs. Control actions also change the
 * linked campaign or import session, write audit events, and call a job type's on_cancelled hook.
 * Refused requests return a detailSafe text or a code and write no job audit event.
 */
#include <climits>

#include "application/jobs/job_service.h"
#include "domain/jobs/job_rules.h"
#include "jobs_fixture.h"

using namespace jobs_test;

TEST(RetryDelay, DoublesFromOneSecondUpTo256WithTheIdsSpread) {
  // The spread is fixed for a given id, and the empty id gives none.
  EXPECT_EQ(jobs::retry_spread_ms("abc"), 221);
  EXPECT_EQ(jobs::retry_spread_ms(""), 0);
  // The delay is 1,000 ms doubled for each attempt after the first, plus the id's spread: attempt
  // 3 gives 4,000 and attempt 9 gives 256,000. Attempts at or below 1, down to LLONG_MIN, give
  // 1,000. Any attempt past 9, up to LLONG_MAX, stays at 256,000.
  struct Case {
    int64_t attempt, expected;
  } cases[] = {{LLONG_MIN, 1'221}, {0, 1'221}, {1, 1'221}, {2, 2'221}, {3, 4'221}, {9, 256'221}, {LLONG_MAX, 256'221}};
  for (auto c : cases) EXPECT_EQ(jobs::retry_delay_ms("abc", c.attempt), c.expected) << c.attempt;
  // A fresh uuid_v7 id must land in the 0 to 250 ms spread, and attempt 4 gives 8,000 plus that
  // same spread.
  std::string id = new_uuid_v7();
  int64_t spread = jobs::retry_spread_ms(id);
  EXPECT_GE(spread, 0);
  EXPECT_LE(spread, 250);
  EXPECT_EQ(jobs::retry_delay_ms(id, 4), 8'000 + spread);
}

TEST(ListJobs, RefusesBadBoundsFiltersAndActions) {
  TestApp app;
  std::string id = add_job(app, "backup");
  // page must be at least 1 and pageSize between 1 and 50. Status is matched case-sensitively, and
  // a jobType of 81 characters is refused. Actions must be known lowercase words, and resume on a
  // pending job is refused by state, not by name.
  struct Case {
    const char* command;
    ojson args;
    const char* detail;
  } cases[] = {
      {"list_jobs", {{"query", {{"page", 0}, {"pageSize", 10}}}}, "invalid job page bounds"},
      {"list_jobs", {{"query", {{"page", 1}, {"pageSize", 0}}}}, "invalid job page bounds"},
      {"list_jobs", {{"query", {{"page", 1}, {"pageSize", 51}}}}, "invalid job page bounds"},
      {"list_jobs", {{"query", {{"page", 1}, {"pageSize", 5}, {"status", "Running"}}}}, "invalid job status filter"},
      {"list_jobs", {{"query", {{"page", 1}, {"pageSize", 5}, {"jobType", std::string(81, 'x')}}}},
       "job type filter is too long"},
      {"control_job", {{"input", {{"jobId", "  "}, {"action", "pause"}}}}, "job id is required"},
      {"control_job", {{"input", {{"jobId", id}, {"action", "PAUSE"}}}}, "unsupported job action"},
      {"control_job", {{"input", {{"jobId", id}, {"action", "Pause"}}}}, "unsupported job action"},
      {"control_job", {{"input", {{"jobId", id}, {"action", ""}}}}, "unsupported job action"},
      {"control_job", {{"input", {{"jobId", id}, {"action", "stop"}}}}, "unsupported job action"},
      {"control_job", {{"input", {{"jobId", id}, {"action", "resume"}}}},
       "the job cannot perform that action from its current state"},
  };
  for (const auto& c : cases) EXPECT_EQ(app.err(c.command, c.args)["detailSafe"], c.detail) << c.args.dump();
  // An unknown job id is reported by the code NOT_FOUND rather than by a detail text.
  EXPECT_EQ(app.err("control_job", {{"input", {{"jobId", "nope"}, {"action", "pause"}}}})["code"], "NOT_FOUND");
  // None of the refused commands above wrote a job audit event.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'job.%'"), 0);
}

TEST(ListJobs, OrdersByStatusRankThenPriorityThenRecencyAndSummarises) {
  TestApp app;
  // On an empty store the summary still lists every count as 0, in this key order.
  auto page = app.ok("list_jobs", {{"query", {{"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(page["total"], 0);
  EXPECT_EQ(page["summary"].dump(),
            R"({"active":0,"pending":0,"running":0,"paused":0,"failed":0,"completed":0})");

  std::string completed = add_job(app, "backup");
  set_job(app, completed, "status='completed'");
  std::string cancelled = add_job(app, "backup");
  // The cancelled job is touched later than the completed one yet still sorts before it, so status
  // rank outranks recency.
  set_job(app, cancelled, "status='cancelled',updated_at=updated_at+5");
  std::string failed = add_job(app, "data_export");
  set_job(app, failed, "status='failed'");
  std::string paused = add_job(app, "contact_import");
  set_job(app, paused, "status='paused'");
  std::string pending_low = add_job(app, "data_export");
  // The restore job sorts ahead of the data_export jobs among pending ones, though it was added
  // after pending_low.
  std::string pending_high = add_job(app, "restore");
  std::string pending_old = add_job(app, "data_export");
  // Moving updated_at back puts pending_old after pending_low, which has the same job type.
  set_job(app, pending_old, "updated_at=updated_at-10");
  std::string running = add_job(app, "retention");
  // Even with lease_until at 1, the job lists as running and sorts first.
  set_job(app, running, "status='running',lease_owner='w',lease_until=1");

  // Status all and a blank jobType both mean no filter.
  page = app.ok("list_jobs", {{"query", {{"page", 1}, {"pageSize", 50}, {"status", "all"}, {"jobType", "   "}}}});
  std::vector<std::string> order;
  for (const auto& j : page["data"]) order.push_back(j["id"]);
  std::vector<std::string> expected = {running, pending_high, pending_low, pending_old, paused, failed, cancelled,
                                       completed};
  EXPECT_EQ(order, expected);
  // active is pending plus running plus paused: 3 + 1 + 1 = 5. Cancelled has no count of its own.
  EXPECT_EQ(page["total"], 8);
  EXPECT_EQ(page["summary"].dump(),
            R"({"active":5,"pending":3,"running":1,"paused":1,"failed":1,"completed":1})");

  // Page 2 of size 2 over the three pending jobs holds only the third, pending_old.
  page = app.ok("list_jobs", {{"query", {{"page", 2}, {"pageSize", 2}, {"status", "pending"}}}});
  EXPECT_EQ(page["total"], 3);
  ASSERT_EQ(page["data"].size(), 1u);
  EXPECT_EQ(page["data"][0]["id"], pending_old);
  EXPECT_EQ(page["summary"]["active"], 5);  // the summary ignores the filters

  // The jobType filter is trimmed and a null status means all. It matches the failed job and the
  // two pending data_export jobs.
  page = app.ok("list_jobs", {{"query", {{"page", 1}, {"pageSize", 5}, {"jobType", " data_export "}, {"status", nullptr}}}});
  EXPECT_EQ(page["total"], 3);
}

TEST(ListJobs, JobDtoCarriesEveryKeyAndTheLatestCheckpoint) {
  TestApp app;
  std::string id = add_job(app, "contact_import", R"({"sessionId":"s"})");
  // Only progress_total is changed; the other values checked below are what add_job leaves for a
  // contact_import job.
  set_job(app, id, "progress_total=7");
  app.db([&](Connection& c) {
    // Two checkpoints are appended with sequences 1 and 2, and the DTO reports only the highest.
    jobs::append_checkpoint(c, id, "{}", 1);
    jobs::append_checkpoint(c, id, R"({"batch":2})", 2);
  });
  auto job = app.ok("list_jobs", {{"query", {{"page", 1}, {"pageSize", 5}}}})["data"][0];
  std::vector<std::string> keys;
  for (auto it = job.begin(); it != job.end(); ++it) keys.push_back(it.key());
  // The keys must appear in exactly this order, since they are compared as a list, not as a map.
  std::vector<std::string> expected = {"id", "jobType", "status", "priority", "progressCurrent", "progressTotal",
                                       "progressMessageKey", "scheduledAt", "startedAt", "completedAt",
                                       "attemptCount", "maxAttempts", "pauseRequested", "cancelRequested",
                                       "lastErrorCode", "lastErrorDetailSafe", "lastErrorRetryable",
                                       "checkpointSequence", "createdAt", "updatedAt"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(job["priority"], 20);
  EXPECT_EQ(job["maxAttempts"], 3);
  EXPECT_EQ(job["progressTotal"], 7);
  EXPECT_EQ(job["checkpointSequence"], 2);
  // A job that never failed reports lastErrorRetryable as null, not false.
  EXPECT_TRUE(job["lastErrorRetryable"].is_null());
}

TEST(ControlJob, TransitionsByStatus) {
  TestApp app;
  // Times are checked against the test clock, which only moves when advanced.
  const int64_t now = app.clock->now_ms();
  auto control = [&](const std::string& id, const char* action) {
    return app.ok("control_job", {{"input", {{"jobId", id}, {"action", action}}}});
  };

  std::string running = add_job(app, "backup");
  // A lease far in the future keeps the running job leased through the control calls.
  set_job(app, running, "status='running',lease_owner='w',lease_until=9e15");
  // Controlling a running job only sets the request flag; the status stays running.
  auto j = control(running, "cancel");
  EXPECT_EQ(j["status"], "running");
  EXPECT_EQ(j["cancelRequested"], true);
  j = control(running, "pause");
  EXPECT_EQ(j["status"], "running");
  EXPECT_EQ(j["pauseRequested"], true);

  std::string pending = add_job(app, "data_export");
  j = control(pending, "pause");
  EXPECT_EQ(j["status"], "paused");
  // Pausing a job that is already paused is a CONFLICT, not a no-op.
  EXPECT_EQ(app.err("control_job", {{"input", {{"jobId", pending}, {"action", "pause"}}}})["code"], "CONFLICT");
  app.clock->advance(1'000);
  // Resume reschedules the job to the current time, 1,000 ms after the start.
  j = control(pending, "resume");
  EXPECT_EQ(j["status"], "pending");
  EXPECT_EQ(j["scheduledAt"], now + 1'000);
  control(pending, "pause");
  // Cancelling a paused job ends it at once and stamps completedAt with the current time.
  j = control(pending, "cancel");
  EXPECT_EQ(j["status"], "cancelled");
  EXPECT_EQ(j["completedAt"], now + 1'000);
  // A cancelled job cannot be retried.
  EXPECT_EQ(app.err("control_job", {{"input", {{"jobId", pending}, {"action", "retry"}}}})["detailSafe"],
            "the job cannot perform that action from its current state");

  std::string campaign_job = add_job(app, "campaign_send");
  set_job(app, campaign_job,
          "status='failed',attempt_count=5,max_attempts=5,last_error_code='SEND_FAILED',"
          "last_error_detail_safe='x',last_error_retryable=0,started_at=1,completed_at=2");
  // Retrying a failed job whose attempts are used up clears the last error and the run times, and
  // raises maxAttempts. Here 5 used gives 8 for campaign_send, while below 1 used gives 2 for
  // restore.
  j = control(campaign_job, "retry");
  EXPECT_EQ(j["status"], "pending");
  EXPECT_EQ(j["maxAttempts"], 8);
  EXPECT_TRUE(j["lastErrorCode"].is_null());
  EXPECT_TRUE(j["startedAt"].is_null());
  EXPECT_TRUE(j["completedAt"].is_null());

  std::string restore = add_job(app, "restore");
  set_job(app, restore, "status='failed',attempt_count=1");
  EXPECT_EQ(control(restore, "retry")["maxAttempts"], 2);

  // Eight control calls succeeded and each wrote one job audit event, two of them retries. The
  // CONFLICT and the refused retry wrote none.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'job.%' AND entity_type='job'"), 8);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='job.retry'"), 2);
}

TEST(ControlJob, KeepsTheCampaignAndImportSessionInStep) {
  TestApp app;
  std::string account = add_account(app);
  std::string job = add_job(app, "campaign_send");
  std::string campaign = add_campaign(app, account, "running", job);
  std::string import_job = add_job(app, "contact_import");
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO import_sessions(id,workspace_id,source_type,status,created_at,job_id) "
        "VALUES('s1','local','csv','importing',1,?1)",
        import_job);
  });
  auto campaign_status = [&] {
    return app.db([&](Connection& c) { return *c.scalar_text("SELECT status FROM campaigns WHERE id=?1", campaign); });
  };
  auto session_status = [&] {
    return app.db([&](Connection& c) { return *c.scalar_text("SELECT status FROM import_sessions WHERE id='s1'"); });
  };
  // Pause, resume and cancel on the campaign job carry the same status to its campaign.
  app.ok("control_job", {{"input", {{"jobId", job}, {"action", "pause"}}}});
  EXPECT_EQ(campaign_status(), "paused");
  app.ok("control_job", {{"input", {{"jobId", job}, {"action", "resume"}}}});
  EXPECT_EQ(campaign_status(), "running");
  app.ok("control_job", {{"input", {{"jobId", job}, {"action", "cancel"}}}});
  EXPECT_EQ(campaign_status(), "cancelled");

  app.ok("control_job", {{"input", {{"jobId", import_job}, {"action", "pause"}}}});
  EXPECT_EQ(session_status(), "paused");
  app.ok("control_job", {{"input", {{"jobId", import_job}, {"action", "resume"}}}});
  // Resuming the import job sets its session to queued, not back to importing.
  EXPECT_EQ(session_status(), "queued");
}

TEST(ControlJob, CancellingABackupRemovesItsStoredPassphrase) {
  TestApp app;
  std::vector<std::string> cleaned;
  // The backup type's on_cancelled hook is replaced so the test can record the payload it
  // receives.
  app.state->jobs.update("backup", [&](jobs::JobType& t) {
    t.on_cancelled = [&](AppState&, const jobs::JobStatusChange& ch) { cleaned.push_back(ch.payload_json); };
  });
  std::string id = add_job(app, "backup", R"({"recordId":"r1","encrypted":true})");
  set_job(app, id, "status='running',lease_owner='w',lease_until=9e15");
  // The job is running, so cancel only sets a request. Yet the hook runs once, with the job's
  // stored payload.
  app.ok("control_job", {{"input", {{"jobId", id}, {"action", "cancel"}}}});
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(cleaned[0], R"({"recordId":"r1","encrypted":true})");
}

TEST(RunningLeaseGuard, RefusesARunningJobWithoutOwnerOrLease) {
  TestApp app;
  std::string id = add_job(app, "backup");
  // The database refuses a running status unless both a lease owner and a lease time are set, so
  // set_job throws DbError.
  EXPECT_THROW(set_job(app, id, "status='running'"), DbError);
  EXPECT_THROW(set_job(app, id, "status='running',lease_owner='w'"), DbError);
}
