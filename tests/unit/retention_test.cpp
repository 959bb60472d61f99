/*
 * Tests how retention runs are started and executed for three targets: job_history, audit_history
 * and message_content. start_retention validates a request, then writes the policy, the run, its
 * job and a queued audit event. The job's executor reads the run id from its payload. It then
 * either counts what lies before the cutoff (a dry run) or clears it. The Retention fixture seeds
 * rows and attachment files on both sides of a 30-day cutoff, runs the executor directly or
 * through one pass of the real queue worker, and reads the run row back as a RunState. The failure
 * cases add temporary triggers that make one step abort.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "application/background/queue_worker.h"
#include "application/jobs/job_rows.h"
#include "application/jobs/job_service.h"
#include "application/privacy/retention.h"
#include "audit_rows.h"

namespace fs = std::filesystem;

namespace {

// One day in milliseconds: 24 × 3,600,000.
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kDays = 30;
// The cutoff of a 30-day run started at kStart, which is kStart − 2,592,000,000. The tests show
// that rows strictly older are eligible and rows at exactly kCutoff are kept.
constexpr int64_t kCutoff = TestApp::kStart - kDays * kDay;

// Builds start_retention arguments. Days are passed through as given, so out-of-range values reach
// the validation.
ojson request(const std::string& target, int64_t days, bool dry, bool confirmed) {
  return {{"input", {{"target", target}, {"retentionDays", days}, {"dryRun", dry}, {"confirmed", confirmed}}}};
}

// Mirrors the retention_runs columns that run() reads. completed_at is optional because the column
// may be NULL.
struct RunState {
  std::string status;
  int64_t eligible_records, eligible_attachments, eligible_bytes, processed_records;
  std::optional<int64_t> completed_at;
};

// A database with rows on both sides of the cutoff of a 30-day run.
class Retention {
 public:
  TestApp app;
  std::string account = new_uuid_v7();
  std::string conversation = new_uuid_v7();

  // Inserts the account and the conversation that every message below belongs to, so messages have
  // their parent rows.
  Retention() {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
          "created_at, updated_at) VALUES (?1, 'local', 'Shop', 'meta_cloud', 'connected', 1, 1)",
          account);
      c.execute(
          "INSERT INTO conversations(id, workspace_id, account_id, created_at, updated_at) VALUES (?1, 'local', ?2, 1, "
          "1)",
          conversation, account);
    });
  }

  // Attachment paths are resolved under this directory, and a run stages files under its
  // .retention folder.
  fs::path resources() const { return app.dir.path() / "data" / "resources"; }

  // A message with content gets a body, a sender and non-empty metadata. Without content those are
  // NULL, NULL and "{}", which is the state a cleared message is left in. Every message also gets
  // one reaction with the same time, so reaction counts follow message counts.
  std::string add_message(int64_t occurred_at, bool with_content) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO messages(id, account_id, conversation_id, direction, message_type, body, occurred_at, status, "
          "sender_identifier, metadata_json, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, 'inbound', 'text', ?4, ?5, 'received', ?6, ?7, 1, 1)",
          id, account, conversation, with_content ? std::optional<std::string>("hello") : std::nullopt, occurred_at,
          with_content ? std::optional<std::string>("+60123456789") : std::nullopt, with_content ? "{\"a\":1}" : "{}");
      c.execute(
          "INSERT INTO message_reactions(id, message_id, reaction, occurred_at) VALUES (?1, ?2, 'ok', ?3)",
          new_uuid_v7(), id, occurred_at);
    });
    return id;
  }

  // An attachment row; its file is written under resources unless told not to.
  std::string add_attachment(const std::string& message, const std::string& path, int64_t bytes,
                             bool with_file = true) {
    std::string id = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO message_attachments(id, message_id, original_filename, safe_relative_path, mime_type, "
          "byte_size, created_at) VALUES (?1, ?2, 'f', ?3, 'image/png', ?4, 1)",
          id, message, path, bytes);
    });
    // The file holds exactly `bytes` bytes, so the row's byte_size and the file size agree. With
    // with_file false, the row points at a file that does not exist.
    if (with_file) {
      fs::create_directories((resources() / path).parent_path());
      std::ofstream(resources() / path) << std::string(static_cast<size_t>(bytes), 'x');
    }
    return id;
  }

  // Enqueues a data_export job and forces its status, completion time and error detail. It adds
  // attempts job_attempts rows numbered from 1 and checkpoints empty checkpoints.
  std::string add_job(const std::string& status, std::optional<int64_t> completed_at, const std::string& payload,
                      std::optional<std::string> detail = std::nullopt, int attempts = 0, int checkpoints = 0) {
    jobs::NewJob job;
    job.job_type = "data_export";
    job.payload_json = payload;
    return app.db([&](Connection& c) {
      std::string id = jobs::enqueue(c, app.state->jobs, job, 1);
      // A running job gets a lease held by another owner until a day after kStart, so its lease
      // has not lapsed at kStart.
      if (status == "running")
        c.execute("UPDATE jobs SET status = 'running', lease_owner = 'other', lease_until = ?2 WHERE id = ?1", id,
                  TestApp::kStart + kDay);
      else
        c.execute("UPDATE jobs SET status = ?2 WHERE id = ?1", id, status);
      c.execute("UPDATE jobs SET completed_at = ?2, last_error_detail_safe = ?3 WHERE id = ?1", id, completed_at,
                detail);
      for (int i = 1; i <= attempts; ++i)
        c.execute("INSERT INTO job_attempts(id, job_id, attempt_number, started_at) VALUES (?1, ?2, ?3, 1)",
                  new_uuid_v7(), id, i);
      for (int i = 0; i < checkpoints; ++i) jobs::append_checkpoint(c, id, "{}", 1);
      return id;
    });
  }

  // Every start here is confirmed and uses the 30-day window, so kCutoff applies. dry chooses a
  // run that only counts.
  ojson start(const std::string& target, bool dry) { return app.ok("start_retention", request(target, kDays, dry, true)); }

  jobs::JobOutcome execute(const std::string& run_id) {
    // Calls the executor with a runId payload and bypasses the queue. The run's job row is left in
    // the queue for a later worker pass to pick up.
    return PrivacyService::execute_retention_job(*app.state, ojson{{"runId", run_id}}.dump());
  }

  // One pass of the real queue worker.
  void worker_pass() {
    jobs::QueueWorker worker(*app.state, "test-worker");
    // The pass is expected to run a job, so a pass that finds no due job fails the test.
    EXPECT_EQ(worker.run_pass(), jobs::QueueWorker::PassResult::RanJob);
  }

  RunState run(const std::string& id) {
    return app.db([&](Connection& c) {
      auto st = c.prepare(
          "SELECT status, eligible_records, eligible_attachments, eligible_bytes, processed_records, completed_at "
          "FROM retention_runs WHERE id = ?1");
      st.bind_all(id);
      // Fails the test if the run row does not exist.
      EXPECT_TRUE(st.step());
      return RunState{st.text(0), st.i64(1), st.i64(2), st.i64(3), st.i64(4), st.opt_i64(5)};
    });
  }

  std::string text(const std::string& sql, const std::string& id) {
    // A NULL value comes back as the text <null>, so it can be told apart from an empty string.
    return app.db([&](Connection& c) { return c.scalar_text(sql, id).value_or("<null>"); });
  }
  int64_t count(const std::string& sql) { return app.count(sql); }
};

// Reads the redacted summary of the run's completion audit event.
std::string completed_summary(Retention& f, const std::string& run_id) {
  return f.text(
      "SELECT summary_json_redacted FROM audit_events WHERE event_type = 'security.retention.completed' AND "
      "entity_id = ?1",
      run_id);
}

}  // namespace

TEST(RetentionStart, RequestsAreValidatedInOrder) {
  TestApp app;
  struct Case {
    ojson args;
    const char* message;
  };
  // The cases show the order of checks: the target first (matched exactly, so case matters), then
  // the 30–3650 day range, then confirmation for a real run. The third case is wrong on all three
  // counts and reports only the target.
  const std::vector<Case> cases = {
      {request("messages", 90, true, true), "unsupported retention target"},
      {request("Audit_History", 90, true, true), "unsupported retention target"},
      {request("messages", 10, false, false), "unsupported retention target"},
      {request("audit_history", 29, true, true), "retention must be between 30 and 3650 days"},
      {request("audit_history", 3651, true, true), "retention must be between 30 and 3650 days"},
      {request("job_history", 90, false, false), "retention deletion requires confirmation"},
  };
  for (const Case& c : cases) EXPECT_EQ(app.err("start_retention", c.args).value("detailSafe", ""), c.message);
  // No rejected request leaves behind a run, a job, an audit event or an enabled policy.
  EXPECT_EQ(app.count("SELECT count(*) FROM retention_runs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM retention_policies WHERE is_enabled = 1"), 0);

  // A request that omits confirmed entirely fails at parsing, with a message naming the field.
  EXPECT_NE(app.plain("start_retention", {{"input", {{"target", "audit_history"}, {"retentionDays", 30}, {"dryRun", true}}}})
                .find("missing field `confirmed`"),
            std::string::npos);
}

TEST(RetentionStart, RecordsPolicyJobRunAndAuditTogether) {
  TestApp app;
  for (int64_t days : {30, 3650}) {
    // Dry runs need no confirmation, so confirmed=false is accepted here.
    ojson started = app.ok("start_retention", request("message_content", days, true, false));
    std::string run_id = started["runId"], job_id = started["jobId"];
    auto row = app.db([&](Connection& c) {
      auto st = c.prepare(
          "SELECT r.status, r.cutoff_at, r.dry_run, r.retention_days, r.created_at, j.job_type, j.status, j.priority, "
          "j.payload_json, j.progress_total, j.max_attempts, j.scheduled_at IS NULL FROM retention_runs r "
          "JOIN jobs j ON j.id = r.job_id WHERE r.id = ?1");
      st.bind_all(run_id);
      EXPECT_TRUE(st.step());
      return std::make_tuple(st.text(0), st.i64(1), st.i64(2), st.i64(3), st.i64(4), st.text(5), st.text(6), st.i64(7),
                             st.text(8), st.i64(9), st.i64(10), st.i64(11));
    });
    // The cutoff is computed from the requested days, for 3650 it is kStart − 3650 × 86,400,000.
    // The job is a pending retention job with priority 20, three attempts allowed, a progress
    // total of 1, no scheduled time, and a payload holding only the run id.
    EXPECT_EQ(row, std::make_tuple(std::string("queued"), TestApp::kStart - days * kDay, int64_t{1}, days,
                                   TestApp::kStart, std::string("retention"), std::string("pending"), int64_t{20},
                                   "{\"runId\":\"" + run_id + "\"}", int64_t{1}, int64_t{3}, int64_t{1}));
    // The enabled policy for the target carries the days of the latest start.
    EXPECT_EQ(app.count("SELECT retention_days FROM retention_policies WHERE target = 'message_content' AND "
                        "is_enabled = 1"),
              days);
  }
  // The listing shows the queued events in the security category, without dryRun.
  ojson page = app.ok("list_audit_events", {{"query", {{"category", "security"}}}});
  ASSERT_EQ(page["total"], 2);
  EXPECT_EQ(page["data"][0]["eventType"], "security.retention.queued");
  EXPECT_EQ(page["data"][0]["entityType"], "retention_run");
  // The oldest audit row holds the request's fields with sorted keys and the first start's 30
  // days.
  EXPECT_EQ(app.db([](Connection& c) {
    return c.scalar_text("SELECT summary_json_redacted FROM audit_events ORDER BY id LIMIT 1").value_or("");
  }),
            R"({"dryRun":true,"retentionDays":30,"target":"message_content"})");
}

TEST(RetentionRun, JobHistoryDryRunCountsAndRealRunClearsExactlyThat) {
  Retention f;
  // Three jobs qualify: each finished before the cutoff and each has something to clear, namely a
  // payload, an error detail, or attempts and a checkpoint.
  const std::string eligible_payload = f.add_job("completed", kCutoff - 1, R"({"x":1})");
  const std::string eligible_detail = f.add_job("failed", kCutoff - kDay, "{}", std::string("disk said no"));
  const std::string eligible_attempts = f.add_job("cancelled", kCutoff - kDay, "{}", std::nullopt, 2, 1);
  // clean is old but has nothing to clear, so it is not counted. at_cutoff ended exactly at
  // kCutoff. The pending, running and paused jobs are not finished. never_done has no completion
  // time.
  const std::string clean = f.add_job("completed", kCutoff - kDay, "{}");
  const std::string at_cutoff = f.add_job("completed", kCutoff, R"({"x":2})", std::nullopt, 1);
  const std::string recent = f.add_job("failed", TestApp::kStart, R"({"x":3})", std::string("d"), 1);
  const std::string pending_old = f.add_job("pending", kCutoff - kDay, R"({"x":4})", std::nullopt, 1);
  const std::string running_old = f.add_job("running", kCutoff - kDay, R"({"x":5})");
  const std::string paused_old = f.add_job("paused", kCutoff - kDay, R"({"x":6})");
  const std::string never_done = f.add_job("failed", std::nullopt, R"({"x":7})");
  const int64_t attempts_before = f.count("SELECT count(*) FROM job_attempts");

  std::string dry = f.start("job_history", true)["runId"];
  // The dry run is executed directly, so its job stays pending in the queue.
  EXPECT_TRUE(f.execute(dry).kind == jobs::JobOutcome::Kind::Completed);
  RunState d = f.run(dry);
  EXPECT_EQ(d.status, "completed");
  EXPECT_EQ(d.eligible_records, 3);
  EXPECT_EQ(d.processed_records, 0);
  // The dry run deletes no attempt rows and leaves payloads as they were.
  EXPECT_EQ(f.count("SELECT count(*) FROM job_attempts"), attempts_before);
  EXPECT_EQ(f.text("SELECT payload_json FROM jobs WHERE id = ?1", eligible_payload), R"({"x":1})");
  EXPECT_EQ(completed_summary(f, dry),
            R"({"attachmentCount":0,"dryRun":true,"eligibleBytes":0,"eligibleRecords":3,"processedRecords":0,"target":"job_history"})");

  std::string real = f.start("job_history", false)["runId"];
  f.worker_pass();  // the dry run's job
  f.worker_pass();  // this one
  RunState r = f.run(real);
  EXPECT_EQ(r.status, "completed");
  // The real run finds the same three jobs and clears all of them.
  EXPECT_EQ(r.eligible_records, d.eligible_records);
  EXPECT_EQ(r.processed_records, d.eligible_records);

  // Clearing empties the payload to "{}", sets the error detail to NULL, and deletes attempts and
  // checkpoints. The job row itself stays.
  for (const auto& id : {eligible_payload, eligible_detail, eligible_attempts}) {
    EXPECT_EQ(f.text("SELECT payload_json FROM jobs WHERE id = ?1", id), "{}");
    EXPECT_EQ(f.text("SELECT last_error_detail_safe FROM jobs WHERE id = ?1", id), "<null>");
    EXPECT_EQ(f.text("SELECT count(*) FROM job_attempts WHERE job_id = ?1", id), "0");
    EXPECT_EQ(f.text("SELECT count(*) FROM job_checkpoints WHERE job_id = ?1", id), "0");
    EXPECT_NE(f.text("SELECT status FROM jobs WHERE id = ?1", id), "<null>");  // the row itself stays
  }
  struct Kept {
    std::string id, payload;
  };
  for (const Kept& k : {Kept{at_cutoff, R"({"x":2})"}, Kept{recent, R"({"x":3})"}, Kept{pending_old, R"({"x":4})"},
                        Kept{running_old, R"({"x":5})"}, Kept{paused_old, R"({"x":6})"}, Kept{never_done, R"({"x":7})"}}) {
    EXPECT_EQ(f.text("SELECT payload_json FROM jobs WHERE id = ?1", k.id), k.payload);
  }
  // at_cutoff keeps its one attempt, because a job that ended exactly at the cutoff is not older
  // than it.
  EXPECT_EQ(f.text("SELECT count(*) FROM job_attempts WHERE job_id = ?1", at_cutoff), "1");
  EXPECT_EQ(f.text("SELECT last_error_detail_safe FROM jobs WHERE id = ?1", recent), "d");
}

TEST(RetentionRun, AuditHistoryDeletesExactlyWhatTheDryRunCounted) {
  Retention f;
  // Four events dated kCutoff−1 down to kCutoff−4, all strictly before the cutoff.
  for (int i = 0; i < 4; ++i) insert_audit(f.app, {"tag.saved", "tag", "t", kCutoff - 1 - i});
  const std::string at_cutoff = insert_audit(f.app, {"tag.saved", "tag", "t", kCutoff});
  const std::string recent = insert_audit(f.app, {"tag.saved", "tag", "t", TestApp::kStart - 1});

  std::string dry = f.start("audit_history", true)["runId"];
  f.worker_pass();
  EXPECT_EQ(f.run(dry).eligible_records, 4);
  EXPECT_EQ(f.run(dry).processed_records, 0);
  // The dry run deleted nothing, and only the four seeded events lie before the cutoff.
  EXPECT_EQ(f.count("SELECT count(*) FROM audit_events WHERE occurred_at < " + std::to_string(kCutoff)), 4);

  std::string real = f.start("audit_history", false)["runId"];
  f.worker_pass();
  RunState r = f.run(real);
  EXPECT_EQ(r.status, "completed");
  EXPECT_EQ(r.eligible_records, 4);
  EXPECT_EQ(r.processed_records, 4);
  // The clock was not advanced, so the run completes at kStart.
  EXPECT_EQ(r.completed_at, TestApp::kStart);
  EXPECT_EQ(f.count("SELECT count(*) FROM audit_events WHERE occurred_at < " + std::to_string(kCutoff)), 0);
  for (const auto& id : {at_cutoff, recent})
    EXPECT_EQ(f.text("SELECT count(*) FROM audit_events WHERE id = ?1", id), "1");
  // Its own queued event survives, and its completion is recorded.
  EXPECT_EQ(f.text("SELECT count(*) FROM audit_events WHERE entity_id = ?1", real), "2");
}

TEST(RetentionRun, MessageContentDryRunTouchesNothingAndRealRunClearsIt) {
  Retention f;
  // Of the three old messages, only old1 and old2 have content to clear. old_empty adds no record,
  // but its attachment still counts.
  const std::string old1 = f.add_message(kCutoff - 1, true);
  const std::string old2 = f.add_message(kCutoff - kDay, true);
  const std::string old_empty = f.add_message(kCutoff - kDay, false);
  const std::string at_cutoff = f.add_message(kCutoff, true);
  const std::string recent = f.add_message(TestApp::kStart, true);
  // The old attachments are 10 bytes on disk, 7 bytes with no file, and 5 bytes at a path with a
  // doubled slash. recent.png and cutoff.png belong to messages that are kept.
  f.add_attachment(old1, "attachments/a/one.png", 10);
  f.add_attachment(old1, "attachments/gone.png", 7, /*with_file=*/false);
  f.add_attachment(old_empty, "attachments//b/two.png", 5);
  f.add_attachment(recent, "attachments/recent.png", 3);
  f.add_attachment(at_cutoff, "attachments/cutoff.png", 4);

  std::string dry = f.start("message_content", true)["runId"];
  f.worker_pass();
  RunState d = f.run(dry);
  // The run counts two records, three attachments and 10+7+5 = 22 bytes. Bytes come from the rows,
  // including the row whose file does not exist.
  EXPECT_EQ(d.eligible_records, 2);
  EXPECT_EQ(d.eligible_attachments, 3);
  EXPECT_EQ(d.eligible_bytes, 22);
  EXPECT_EQ(d.processed_records, 0);
  EXPECT_TRUE(fs::exists(f.resources() / "attachments/a/one.png"));
  EXPECT_EQ(f.count("SELECT count(*) FROM message_attachments"), 5);
  // Each of the five messages still has its one reaction.
  EXPECT_EQ(f.count("SELECT count(*) FROM message_reactions"), 5);
  EXPECT_EQ(f.text("SELECT body FROM messages WHERE id = ?1", old1), "hello");

  std::string real = f.start("message_content", false)["runId"];
  f.worker_pass();
  RunState r = f.run(real);
  EXPECT_EQ(r.status, "completed");
  EXPECT_EQ(r.eligible_records, 2);
  EXPECT_EQ(r.eligible_attachments, 3);
  EXPECT_EQ(r.eligible_bytes, 22);
  EXPECT_EQ(r.processed_records, 2);

  for (const auto& id : {old1, old2}) {
    EXPECT_EQ(f.text("SELECT body IS NULL AND sender_identifier IS NULL AND metadata_json = '{}' FROM messages "
                     "WHERE id = ?1",
                     id),
              "1");
    // A cleared message gets updated_at set to the run time, kStart.
    EXPECT_EQ(f.text("SELECT updated_at FROM messages WHERE id = ?1", id), std::to_string(TestApp::kStart));
  }
  // Attachments and reactions are removed for every old message, old_empty included.
  for (const auto& id : {old1, old2, old_empty}) {
    EXPECT_EQ(f.text("SELECT count(*) FROM message_attachments WHERE message_id = ?1", id), "0");
    EXPECT_EQ(f.text("SELECT count(*) FROM message_reactions WHERE message_id = ?1", id), "0");
  }
  for (const auto& id : {at_cutoff, recent}) {
    EXPECT_EQ(f.text("SELECT body FROM messages WHERE id = ?1", id), "hello");
    EXPECT_EQ(f.text("SELECT count(*) FROM message_reactions WHERE message_id = ?1", id), "1");
  }
  EXPECT_FALSE(fs::exists(f.resources() / "attachments/a/one.png"));
  // The doubled slash names the same file on disk, so the file written for it is gone too.
  EXPECT_FALSE(fs::exists(f.resources() / "attachments/b/two.png"));
  EXPECT_TRUE(fs::exists(f.resources() / "attachments/recent.png"));
  EXPECT_TRUE(fs::exists(f.resources() / "attachments/cutoff.png"));
  // After a successful run, no staging folder is left for it.
  EXPECT_FALSE(fs::exists(f.resources() / ".retention" / real));
}

TEST(RetentionRun, UnsafeAttachmentPathFailsTheRunAndPutsFilesBack) {
  // Each unsafe path gets a fresh fixture: an absolute path, one that climbs out with .., one that
  // starts with ./ and one made only of spaces.
  for (const char* unsafe : {"/etc/passwd", "attachments/../../escape", "./x.png", "   "}) {
    Retention f;
    const std::string msg = f.add_message(kCutoff - 1, true);
    f.add_attachment(msg, "attachments/first.png", 10);
    // The insert guard trigger is dropped so that an unsafe path can be stored at all.
    f.app.db([](Connection& c) { c.exec("DROP TRIGGER message_attachments_path_insert_guard"); });
    f.add_attachment(msg, unsafe, 1, /*with_file=*/false);

    std::string run_id = f.start("message_content", false)["runId"];
    jobs::JobOutcome out = f.execute(run_id);
    EXPECT_EQ(out.code, "RETENTION_VALIDATION_FAILED") << unsafe;
    EXPECT_EQ(out.detail_safe, "The retention job failed its safety checks.");
    EXPECT_FALSE(out.retryable);
    EXPECT_EQ(f.run(run_id).status, "failed");
    EXPECT_EQ(f.run(run_id).completed_at, TestApp::kStart);
    // The safe attachment's file is still at its own path, and no row or body changed.
    EXPECT_TRUE(fs::exists(f.resources() / "attachments/first.png")) << unsafe;
    EXPECT_EQ(f.count("SELECT count(*) FROM message_attachments"), 2);
    EXPECT_EQ(f.text("SELECT body FROM messages WHERE id = ?1", msg), "hello");
    EXPECT_EQ(f.count("SELECT count(*) FROM audit_events WHERE event_type = 'security.retention.completed'"), 0);
  }
}

TEST(RetentionRun, FailedChangeIsFinalAndNotOfferedForRetry) {
  Retention f;
  const std::string msg = f.add_message(kCutoff - 1, true);
  f.add_attachment(msg, "attachments/keep.png", 10);
  // A general database failure inside the change transaction.
  f.app.db([](Connection& c) {
    // A TEMP trigger exists only on the connection that created it. Here it makes clearing any
    // message body abort, so the run fails in its change step.
    c.exec("CREATE TEMP TRIGGER refuse_clear BEFORE UPDATE OF body ON messages BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  ojson started = f.start("message_content", false);
  std::string run_id = started["runId"], job_id = started["jobId"];

  f.worker_pass();
  EXPECT_EQ(f.run(run_id).status, "failed");
  EXPECT_TRUE(fs::exists(f.resources() / "attachments/keep.png"));
  // The file stays at its own path and is not left in the run's staging folder.
  EXPECT_FALSE(fs::exists(f.resources() / ".retention" / run_id / "attachments/keep.png"));
  EXPECT_EQ(f.count("SELECT count(*) FROM message_attachments"), 1);
  EXPECT_EQ(f.count("SELECT count(*) FROM message_reactions"), 1);
  // The run is marked failed, so no retry could ever execute it: the job
  // fails now instead of being scheduled again.
  EXPECT_EQ(f.text("SELECT status FROM jobs WHERE id = ?1", job_id), "failed");
  EXPECT_EQ(f.text("SELECT last_error_code FROM jobs WHERE id = ?1", job_id), "RETENTION_IO_FAILED");
  EXPECT_EQ(f.text("SELECT last_error_retryable FROM jobs WHERE id = ?1", job_id), "0");
  EXPECT_EQ(f.text("SELECT last_error_detail_safe FROM jobs WHERE id = ?1", job_id),
            "The retention job could not safely update local storage.");

  // Executed again anyway, it finds no run to carry out and changes nothing.
  jobs::JobOutcome again = f.execute(run_id);
  // A failed run can no longer be carried out, so the executor answers as it does for an unknown
  // run.
  EXPECT_EQ(again.code, "RETENTION_VALIDATION_FAILED");
  EXPECT_FALSE(again.retryable);
  EXPECT_EQ(f.text("SELECT body FROM messages WHERE id = ?1", msg), "hello");
}

TEST(RetentionRun, FailureBeforeTheWorkIsRetriedAndThenSucceeds) {
  Retention f;
  insert_audit(f.app, {"tag.saved", "tag", "t", kCutoff - 1});
  f.app.db([](Connection& c) {
    // Only the step that marks the run running is refused, so the failure comes before any work
    // starts.
    c.exec(
        "CREATE TEMP TRIGGER refuse_running BEFORE UPDATE OF status ON retention_runs WHEN new.status = 'running' "
        "BEGIN SELECT RAISE(ABORT, 'no'); END");
  });
  ojson started = f.start("audit_history", false);
  std::string run_id = started["runId"], job_id = started["jobId"];
  f.worker_pass();
  // The run stays queued, and the job is pending again with a retryable error.
  EXPECT_EQ(f.run(run_id).status, "queued");
  EXPECT_EQ(f.text("SELECT status FROM jobs WHERE id = ?1", job_id), "pending");
  EXPECT_EQ(f.text("SELECT last_error_retryable FROM jobs WHERE id = ?1", job_id), "1");

  f.app.db([](Connection& c) { c.exec("DROP TRIGGER temp.refuse_running"); });
  // A day later the retried job is due, and the next pass runs it.
  f.app.clock->advance(kDay);
  f.worker_pass();
  EXPECT_EQ(f.run(run_id).status, "completed");
  // The single old audit event is deleted on the retry.
  EXPECT_EQ(f.run(run_id).processed_records, 1);
  EXPECT_EQ(f.text("SELECT status FROM jobs WHERE id = ?1", job_id), "completed");
}

TEST(RetentionRun, BadPayloadsAndFinishedRunsChangeNothing) {
  Retention f;
  insert_audit(f.app, {"tag.saved", "tag", "t", kCutoff - 1});
  std::string done = f.start("audit_history", true)["runId"];
  f.worker_pass();
  const int64_t audit_rows = f.count("SELECT count(*) FROM audit_events");
  // Covers payloads that are not JSON, that are not an object, whose runId is a number or absent,
  // and that name an unknown run.
  for (const std::string& payload : {std::string("not json"), std::string("[]"), std::string(R"({"runId":5})"),
                                    std::string("{}"), ojson{{"runId", "missing"}}.dump()}) {
    jobs::JobOutcome out = PrivacyService::execute_retention_job(*f.app.state, payload);
    EXPECT_EQ(out.kind, jobs::JobOutcome::Kind::Failed) << payload;
    EXPECT_EQ(out.code, "RETENTION_VALIDATION_FAILED") << payload;
    EXPECT_FALSE(out.retryable);
  }
  // A run that already finished is done again by nothing: its job completes.
  EXPECT_EQ(f.execute(done).kind, jobs::JobOutcome::Kind::Completed);
  EXPECT_EQ(f.count("SELECT count(*) FROM audit_events"), audit_rows);
  EXPECT_EQ(f.run(done).status, "completed");
}

// The process stopped after a run's commit and before the worker recorded
// its job's end: the run reads "completed", its job "running". After the
// restart's recovery the job runs again, finds the run done and completes,
// with the rows the run removed still counted once and, for message content,
// the attachments it had staged taken away.
TEST(RetentionRun, RunCommittedBeforeAStopCompletesAfterTheRestart) {
  struct Case {
    const char* target;
  };
  // Every target gets the same seed: old audit events, an old message with an attachment, and an
  // old finished job with a detail and an attempt. So whichever target runs, it has something to
  // remove.
  for (const Case& c : {Case{"audit_history"}, Case{"message_content"}, Case{"job_history"}}) {
    SCOPED_TRACE(c.target);
    Retention f;
    for (int i = 0; i < 3; ++i) insert_audit(f.app, {"tag.saved", "tag", "t", kCutoff - 1 - i});
    const std::string message = f.add_message(kCutoff - 1, true);
    f.add_attachment(message, "attachments/old.png", 6);
    f.add_job("completed", kCutoff - 1, R"({"a":1})", "detail", 1);

    ojson started = f.start(c.target, false);
    const std::string run_id = started["runId"], job_id = started["jobId"];
    // Marks the job as claimed by a worker that is gone and whose lease has lapsed, as a stop
    // would leave it.
    f.app.db([&](Connection& conn) {
      conn.execute("UPDATE jobs SET status='running',attempt_count=1,lease_owner='gone',lease_until=1 WHERE id=?1",
                   job_id);
    });
    ASSERT_EQ(f.execute(run_id).kind, jobs::JobOutcome::Kind::Completed);  // the run and its commit
    if (std::string(c.target) == "message_content") {
      // What the stop kept the run from removing after its commit.
      fs::create_directories(f.resources() / ".retention" / run_id / "attachments");
      std::ofstream(f.resources() / ".retention" / run_id / "attachments" / "old.png") << "xxxxxx";
    }
    const RunState before = f.run(run_id);
    ASSERT_EQ(before.status, "completed");
    const int64_t audit_rows = f.count("SELECT count(*) FROM audit_events");

    // Restart recovery puts the abandoned running job back to pending.
    ASSERT_TRUE(jobs::JobService::recover_after_restart(*f.app.state).ok());
    EXPECT_EQ(f.text("SELECT status FROM jobs WHERE id = ?1", job_id), "pending");
    f.worker_pass();
    EXPECT_EQ(f.text("SELECT status FROM jobs WHERE id = ?1", job_id), "completed");
    EXPECT_EQ(f.text("SELECT coalesce(last_error_code, '') FROM jobs WHERE id = ?1", job_id), "");
    const RunState after = f.run(run_id);
    EXPECT_EQ(after.status, "completed");
    // The rerun processes no rows again and leaves completed_at unchanged.
    EXPECT_EQ(after.processed_records, before.processed_records);
    EXPECT_EQ(after.completed_at, before.completed_at);
    EXPECT_EQ(f.count("SELECT count(*) FROM audit_events"), audit_rows);  // no second completion recorded
    // The rerun removes the run's staging folder.
    EXPECT_FALSE(fs::exists(f.resources() / ".retention" / run_id));
  }
}
