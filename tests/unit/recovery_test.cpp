/*
 * Drives the integrity and recovery service through the app's commands and its start-up entry
 * point, then checks the report it returns, the integrity_runs row it writes and the rows it
 * repairs. Each test seeds accounts, jobs, campaigns and recipients with the jobs_fixture helpers
 * and adjusts them with raw SQL before a run. One test parks a worker job on a condition variable,
 * so a manual check runs while a live worker holds a claim. Another traces the SQL sent on the
 * writer connection to count which checks a run issued.
 */
#include <sqlite3.h>

#include <condition_variable>
#include <thread>

#include "application/recovery/recovery_service.h"
#include "jobs_fixture.h"

using namespace jobs_test;

TEST(Recovery, ManualRunRecordsARunAndTheSnapshotShowsIt) {
  TestApp app;
  // Before any check has been recorded, the snapshot cannot be built and bootstrap_app answers
  // with an error. After the manual run below, the same command succeeds.
  EXPECT_EQ(app.err("bootstrap_app")["code"], "INTERNAL_ERROR");
  auto report = app.ok("run_integrity_check");
  EXPECT_EQ(report["trigger"], "manual");
  EXPECT_EQ(report["status"], "healthy");
  EXPECT_EQ(report["database"]["integrity"], "ok");
  // On a fresh database every recovered count is zero. The counts are compared as dumped text, so
  // their key order is checked too.
  EXPECT_EQ(report["recovered"].dump(),
            R"({"accountStates":0,"campaignRecipients":0,"durableJobs":0,"importSessions":0,"backupRecords":0})");
  EXPECT_EQ(app.count("SELECT count(*) FROM integrity_runs WHERE trigger_type='manual' AND integrity_result='ok'"), 1);

  auto snap = app.ok("bootstrap_app");
  // Keys are collected in iteration order and compared as a list, so the snapshot's key order is
  // checked as well as which keys are present.
  std::vector<std::string> keys;
  for (auto it = snap.begin(); it != snap.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"workspaceName", "preferences", "counts", "account", "accountContext",
                                            "accounts", "platform", "database", "recovery"}));
  // The snapshot carries the run just recorded.
  EXPECT_EQ(snap["recovery"]["id"], report["id"]);
  EXPECT_EQ(snap["account"].dump(),
            R"({"id":null,"displayName":"","identityDisplay":null,"connectionState":"not_configured",)"
            R"("transportType":"unconfigured","supportsText":false})");
  EXPECT_EQ(snap["accounts"].dump(), "[]");
}

TEST(Recovery, StartupRunRepairsInterruptedWorkAndCountsAttention) {
  TestApp app;
  // Seeds an account left connecting, a running import job and a running backup job (both with
  // leases far in the future), a pending import job with an unrelated error, a failed export job,
  // and a running campaign whose recipient is mid-send.
  std::string account = add_account(app, "connecting");
  std::string job = add_job(app, "contact_import");
  set_job(app, job, "status='running',lease_owner='old',lease_until=9e15,attempt_count=1");
  std::string other = add_job(app, "contact_import");
  set_job(app, other, "last_error_code='SOMETHING_ELSE'");
  std::string backup_job = add_job(app, "backup");
  set_job(app, backup_job, "status='running',lease_owner='old',lease_until=9e15,attempt_count=1");
  std::string failed = add_job(app, "data_export");
  set_job(app, failed, "status='failed'");
  std::string campaign_job = add_job(app, "campaign_send");
  std::string campaign = add_campaign(app, account, "running", campaign_job);
  add_recipient(app, campaign, "sending");
  app.db([&](Connection& c) {
    // s1 belongs to the running import job and s2 to the pending one. Only s1 is expected to go
    // back to queued.
    c.execute(
        "INSERT INTO import_sessions(id,workspace_id,source_type,status,created_at,job_id) VALUES"
        "('s1','local','csv','importing',1,?1),('s2','local','csv','importing',1,?2)",
        job, other);
    // b1 is still running under the running backup job and b2 has already completed, so only b1
    // counts as recovered.
    c.execute(
        "INSERT INTO backup_records(id,job_id,format_version,schema_version,safe_relative_path,sha256,byte_size,"
        "status,created_at) VALUES('b1',?1,1,44,'x','',0,'running',1),('b2',?1,1,44,'y','',0,'completed',1)",
        backup_job);
  });
  app.clock->advance(7);
  auto r = recovery::RecoveryService::run_startup(*app.state);
  ASSERT_TRUE(r.ok()) << r.error().display();
  auto json = recovery::to_json(r.value());
  EXPECT_EQ(json["recovered"].dump(),
            R"({"accountStates":1,"campaignRecipients":1,"durableJobs":2,"importSessions":1,"backupRecords":1})");
  EXPECT_EQ(json["attention"].dump(),
            R"({"ambiguousCampaignRecipients":1,"failedJobs":1,"disconnectedAccounts":1})");
  // Attention counts are present, so the status is attention_required rather than the healthy of
  // the manual run.
  EXPECT_EQ(json["status"], "attention_required");
  EXPECT_EQ(app.count("SELECT count(*) FROM import_sessions WHERE id='s1' AND status='queued' AND updated_at>0"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM import_sessions WHERE id='s2' AND status='importing'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM backup_records WHERE id='b2' AND status='completed'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM account_connection_events WHERE error_code='INTERRUPTED'"), 1);
  // recovered_total is the sum of the recovered counts, 1+1+2+1+1 = 6. attention_total sums its
  // three counts the same way, 1+1+1 = 3.
  EXPECT_EQ(app.count("SELECT recovered_total FROM integrity_runs"), 6);
  EXPECT_EQ(app.count("SELECT attention_total FROM integrity_runs"), 3);

  // A stored count record missing a key reads back as zeros.
  app.db([](Connection& c) { c.execute("UPDATE integrity_runs SET recovered_json='{\"accountStates\":4}'"); });
  // accountStates reads 0 even though the stored record holds 4, so the whole record falls back to
  // zeros, not only its missing keys.
  EXPECT_EQ(app.ok("bootstrap_app")["recovery"]["recovered"]["accountStates"], 0);
}

TEST(Recovery, UnhealthyDatabaseFailsTheManualRunWithoutARecord) {
  TestApp app;
  app.db([](Connection& c) {
    // Foreign keys are off only long enough to insert a job_attempts row whose job does not exist.
    // That leaves a violation for the check to find.
    c.exec("PRAGMA foreign_keys=OFF");
    c.execute("INSERT INTO job_attempts(id,job_id,attempt_number,started_at) VALUES('a','missing',1,1)");
    c.exec("PRAGMA foreign_keys=ON");
  });
  EXPECT_EQ(app.err("run_integrity_check")["code"], "DATABASE_INTEGRITY_FAILED");
  EXPECT_EQ(app.count("SELECT count(*) FROM integrity_runs"), 0);
}

// A manual check while the worker runs a long job whose lease has lapsed must
// leave that job and the recipient it is sending alone.
TEST(Recovery, ManualRunSparesWhatTheLiveWorkerHolds) {
  TestApp app;
  std::mutex m;
  std::condition_variable cv;
  bool started = false, release = false;
  // The handler signals that it has started, then blocks until the test sets release. This keeps
  // the campaign job claimed by the live worker for the whole check.
  on(app, "campaign_send", [&](jobs::JobContext&) {
    std::unique_lock<std::mutex> lock(m);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return jobs::JobOutcome::completed();
  });
  std::string account = add_account(app);
  std::string job = add_job(app, "campaign_send");
  std::string campaign = add_campaign(app, account, "running", job);
  std::string sending = add_recipient(app, campaign, "sending");
  std::string stale = add_job(app, "backup");
  // A backup job left running by a worker that no longer exists, with a lease that has already
  // ended.
  set_job(app, stale, "status='running',lease_owner='crashed',lease_until=1,attempt_count=1");

  QueueWorkerControl worker;
  app.worker = &worker;
  // The stale job would be claimed by the worker's own recovery; keep it to the check.
  set_job(app, stale, "lease_until=9e15");
  worker.start(*app.state);
  {
    std::unique_lock<std::mutex> lock(m);
    // Waits until the campaign job is inside its handler, so the worker holds it before the clock
    // moves. The five-second bound makes a hang fail the test instead.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return started; }));
  }
  app.clock->advance(61'000);  // the running job's lease has lapsed
  set_job(app, stale, "lease_until=1");
  auto report = app.ok("run_integrity_check");
  // Only the stale job is recovered, back to pending. The campaign job's lease has lapsed as well,
  // yet it stays running and so does its recipient.
  EXPECT_EQ(report["recovered"]["durableJobs"], 1);
  EXPECT_EQ(report["recovered"]["campaignRecipients"], 0);
  EXPECT_EQ(job_text(app, job, "status"), "running");
  EXPECT_EQ(job_text(app, stale, "status"), "pending");
  EXPECT_EQ(app.db([&](Connection& c) {
    return *c.scalar_text("SELECT status FROM campaign_recipients WHERE id=?1", sending);
  }), "sending");
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // Shutdown lets the job finish; the stale backup has no executor and fails.
  worker.shutdown();
  EXPECT_EQ(job_text(app, job, "status"), "completed");
  app.worker = nullptr;
}

// At start-up the open has just checked the whole file; recovery takes that
// result as its checks before and after the repair instead of reading a large
// file twice more.
TEST(Recovery, StartupRunReusesTheCheckTheOpenRan) {
  TestApp app;
  // The schema version 45 given here is the one the recorded start-up run must carry.
  DatabaseHealth at_open{"healthy", 45, "ok", 0};
  std::vector<std::string> statements;
  sqlite3* db = app.state->db.connection_unlocked().raw();
  // The lambda captures nothing, so it converts to the C callback. With SQLITE_TRACE_STMT, the
  // third argument is the statement about to run, and sqlite3_sql gives its text.
  auto trace = [](unsigned, void* ctx, void* stmt, void*) -> int {
    static_cast<std::vector<std::string>*>(ctx)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  };
  // Tracing is set on the writer's raw handle, so only statements on that connection are
  // collected.
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, &statements);
  auto r = recovery::RecoveryService::run_startup(*app.state, at_open);
  // Tracing is switched off before the checks, so the test's own queries do not land in the list.
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& sql : statements) {
    EXPECT_EQ(sql.find("quick_check"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("foreign_key_check"), std::string::npos) << sql;
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM integrity_runs WHERE trigger_type = 'startup' AND "
                      "integrity_result = 'ok' AND schema_version = 45"),
            1);
  // The command still checks the file itself.
  statements.clear();
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace, &statements);
  ASSERT_TRUE(recovery::RecoveryService::run(*app.state, "manual").ok());
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  int checks = 0;
  for (const auto& sql : statements) checks += sql.find("quick_check") != std::string::npos;
  // The manual run issues two quick_check statements, one before the repair and one after.
  EXPECT_EQ(checks, 2);
}
