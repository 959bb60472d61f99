// Campaign control through control_campaign: the campaign and its send job
// move together, a running job is asked to stop between recipients, and a
// send in flight is still recorded.
#include <thread>

#include "delivery_fixture.h"

using namespace delivery_test;

namespace {

// Fixture that forces a campaign and its job into chosen states and reads back the job's status
// with its pause and cancel flags.
class DeliveryControl : public DeliveryTest {
 protected:
  // A campaign of two recipients in `status` whose job is in `job_status`.
  std::string in_state(const std::string& status, const std::string& job_status) {
    // next_number_ grows by 10 per call, so campaigns made within one test start from different
    // numbers.
    std::string id = campaign(numbers(2, next_number_ += 10), "warn", status);
    app.db([&](Connection& c) {
      // A running job gets a lease held by 'other-worker' for 60 s, so it looks taken by someone
      // else. Other statuses clear the lease, and every job gets attempt_count 1.
      c.execute("UPDATE jobs SET status=?1,lease_owner=CASE WHEN ?1='running' THEN 'other-worker' END,"
                "lease_until=CASE WHEN ?1='running' THEN ?2 END,attempt_count=1 WHERE id=(SELECT job_id FROM campaigns "
                "WHERE id=?3)",
                job_status, app.clock->now_ms() + 60'000, id);
    });
    return id;
  }
  // Builds the request body, adding confirmed only when the caller gives one.
  ojson control(const std::string& id, const std::string& action, std::optional<bool> confirmed = std::nullopt) {
    ojson input{{"campaignId", id}, {"action", action}};
    if (confirmed) input["confirmed"] = *confirmed;
    return ojson{{"input", input}};
  }
  std::string job_row(const std::string& id) {
    return text("SELECT status||' p'||pause_requested||' c'||cancel_requested FROM jobs WHERE id=(SELECT job_id FROM "
                "campaigns WHERE id=?1)",
                id);
  }
  int next_number_ = 0;
};

struct ControlRow {
  std::string campaign, job, action;
  std::optional<bool> confirmed;
  std::string error;  // "" when the action succeeds; else "CODE detail"
  std::string campaign_after, job_after;
};

}  // namespace

TEST_F(DeliveryControl, EachActionMovesTheCampaignAndItsJobTogether) {
  // A running job does not change status: pause and cancel only set pause_requested or
  // cancel_requested. A pending or paused job moves at once, and resume sets it to pending.
  // Restart needs confirmed = true, and it is refused while a cancelled campaign's job is still
  // running.
  const std::vector<ControlRow> rows = {
      {"scheduled", "pending", "pause", {}, "", "paused", "paused p0 c0"},
      {"running", "running", "pause", {}, "", "paused", "running p1 c0"},
      {"paused", "paused", "pause", {}, "CONFLICT campaign action is invalid for its current status", "paused",
       "paused p0 c0"},
      {"paused", "paused", "resume", {}, "", "running", "pending p0 c0"},
      {"running", "pending", "resume", {}, "CONFLICT campaign action is invalid for its current status", "running",
       "pending p0 c0"},
      {"paused", "paused", "cancel", {}, "", "cancelled", "cancelled p0 c0"},
      {"scheduled", "pending", "cancel", {}, "", "cancelled", "cancelled p0 c0"},
      {"running", "running", "cancel", {}, "", "cancelled", "running p0 c1"},
      {"completed", "completed", "cancel", {}, "CONFLICT campaign action is invalid for its current status",
       "completed", "completed p0 c0"},
      {"completed", "completed", "restart", true, "", "running", "pending p0 c0"},
      {"failed", "failed", "restart", true, "", "running", "pending p0 c0"},
      {"completed", "completed", "restart", {}, "VALIDATION_ERROR campaign restart requires confirmation", "completed",
       "completed p0 c0"},
      {"cancelled", "running", "restart", true, "CONFLICT campaign queue must finish stopping before restart",
       "cancelled", "running p0 c0"},
      {"paused", "paused", "restart", true, "CONFLICT campaign action is invalid for its current status", "paused",
       "paused p0 c0"},
      {"running", "running", "Pause", {}, "VALIDATION_ERROR unsupported campaign action", "running", "running p0 c0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.campaign + "/" + row.job + " " + row.action);
    std::string id = in_state(row.campaign, row.job);
    if (row.error.empty()) {
      ojson dto = app.ok("control_campaign", control(id, row.action, row.confirmed));
      EXPECT_EQ(dto["id"], id);
      EXPECT_EQ(dto["status"], row.campaign_after);
      // A successful action writes one campaign.<action> event and one matching audit event.
      EXPECT_EQ(events(id), (std::vector<std::string>{"campaign." + row.action + " {}"}));
      EXPECT_EQ(num("SELECT count(*) FROM audit_events WHERE entity_type='campaign' AND entity_id=?1 "
                    "AND event_type='campaign." + row.action + "'",
                    id),
                1);
    } else {
      ojson e = app.err("control_campaign", control(id, row.action, row.confirmed));
      EXPECT_EQ(e["code"].get<std::string>() + " " + e["detailSafe"].get<std::string>(), row.error);
      // A refused action writes no event.
      EXPECT_TRUE(events(id).empty());
    }
    // Checked on both branches, so a refused action must leave the campaign and job unchanged.
    EXPECT_EQ(campaign_status(id), row.campaign_after);
    EXPECT_EQ(job_row(id), row.job_after);
  }
}

TEST_F(DeliveryControl, RestartStartsANewRunOfTheSameSnapshot) {
  std::string id = campaign(numbers(2));
  // One scripted 400 reply makes one send of run 1 fail.
  script_messages(400, envelope(131026));
  drain();
  ASSERT_EQ(campaign_status(id), "completed");
  app.clock->advance(1000);
  // Restarted 1000 ms after the start, so run 2 is scheduled at that time.
  app.ok("control_campaign", control(id, "restart", true));
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"pending:-", "pending:-"}));
  EXPECT_EQ(text("SELECT current_run_number||' '||scheduled_at||' '||coalesce(started_at,'-')||' '||"
                 "coalesce(completed_at,'-') FROM campaigns WHERE id=?1",
                 id),
            "2 " + std::to_string(TestApp::kStart + 1000) + " - -");
  // After restart the job has 3 attempts left and the campaign progress key.
  EXPECT_EQ(text("SELECT scheduled_at||' '||progress_current||'/'||progress_total||' '||(max_attempts-attempt_count)||' '||"
                 "progress_message_key FROM jobs WHERE id=?1",
                 job_of(id)),
            std::to_string(TestApp::kStart + 1000) + " 0/2 3 jobs.progress.campaign");
  drain();
  EXPECT_EQ(campaign_status(id), "completed");
  // Run 2 sends both recipients again, including the one that failed in run 1.
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"acknowledged:-", "acknowledged:-"}));
  // Each run keeps its own report row.
  EXPECT_EQ(num("SELECT count(*) FROM campaign_run_reports WHERE campaign_id=?1", id), 2);
}

TEST_F(DeliveryControl, ResumeGivesAJobThatUsedItsAttemptsAnotherChance) {
  std::string id = in_state("paused", "paused");
  std::string job = job_of(id);
  // The job has used all its attempts.
  app.db([&](Connection& c) { c.execute("UPDATE jobs SET attempt_count=5,max_attempts=5 WHERE id=?1", job); });
  app.ok("control_campaign", control(id, "resume"));
  // Resume raises max_attempts from 5 to 8, which gives 3 more attempts.
  EXPECT_EQ(num("SELECT max_attempts FROM jobs WHERE id=?1", job_of(id)), 8);
  drain();
  EXPECT_EQ(campaign_status(id), "completed");
  EXPECT_EQ(job_status(id), "completed");
}

TEST_F(DeliveryControl, ResumeIsRefusedWhileTheAccountsHealthPolicyPauses) {
  std::string id = in_state("paused", "paused");
  app.db([&](Connection& c) {
    // Setting this error code on the account is enough for resume to be refused.
    c.execute("UPDATE messaging_accounts SET last_error_code='AUTHENTICATION_REQUIRED' WHERE id=?1", account);
  });
  ojson e = app.err("control_campaign", control(id, "resume"));
  EXPECT_EQ(e["detailSafe"], "account sending health policy keeps this campaign paused");
  EXPECT_EQ(campaign_status(id), "paused");
  EXPECT_EQ(job_row(id), "paused p0 c0");
  // An unknown campaign id gives NOT_FOUND.
  ojson draft = app.err("control_campaign", control("no-such-campaign", "cancel"));
  EXPECT_EQ(draft["code"], "NOT_FOUND");
}

TEST_F(DeliveryControl, ADraftHasNoJobToControl) {
  std::string id = in_state("draft", "pending");
  // Clearing job_id leaves a draft campaign with no job to act on.
  app.db([&](Connection& c) { c.execute("UPDATE campaigns SET job_id=NULL WHERE id=?1", id); });
  ojson e = app.err("control_campaign", control(id, "pause"));
  EXPECT_EQ(e["detailSafe"], "campaign has no persistent job");
}

TEST_F(DeliveryControl, CancelWhileASendIsInFlightRecordsThatSendAndStopsTheRest) {
  std::string id = campaign(numbers(3));
  api.hold_messages();
  // The worker's pass blocks in the fake API on the first send until messages are released.
  std::thread worker_thread([&] { pass(); });
  ASSERT_TRUE(api.wait_for_held(1));
  ojson dto = app.ok("control_campaign", control(id, "cancel"));
  EXPECT_EQ(dto["status"], "cancelled");
  // The worker is busy, so the job stays running with only the cancel flag set.
  EXPECT_EQ(job_row(id), "running p0 c1");
  api.release_messages();
  worker_thread.join();
  // The send in flight is recorded as acknowledged, and the other two recipients stay pending.
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"acknowledged:-", "pending:-", "pending:-"}));
  EXPECT_EQ(campaign_status(id), "cancelled");
  EXPECT_EQ(job_row(id), "cancelled p0 c0");
  // Only the first destination was ever posted to.
  EXPECT_EQ(api.posts_per_destination().size(), 1u);
}

TEST_F(DeliveryControl, PausedMidSendTheRunResumesWithTheNextRecipientAndSendsEachOnce) {
  std::string id = campaign(numbers(3));
  api.hold_messages();
  std::thread worker_thread([&] { pass(); });
  ASSERT_TRUE(api.wait_for_held(1));
  app.ok("control_campaign", control(id, "pause"));
  // Taken back before the loop saw it: the job just goes on.
  app.ok("control_campaign", control(id, "resume"));
  EXPECT_EQ(job_row(id), "running p0 c0");
  // The second pause is made while the first send is still held.
  app.ok("control_campaign", control(id, "pause"));
  api.release_messages();
  worker_thread.join();
  // After its first recipient the worker stops, parks the job as paused and clears the flag.
  EXPECT_EQ(job_row(id), "paused p0 c0");
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"acknowledged:-", "pending:-", "pending:-"}));
  app.ok("control_campaign", control(id, "resume"));
  drain();
  EXPECT_EQ(campaign_status(id), "completed");
  // Across both passes every one of the 3 destinations got exactly one post.
  for (const auto& [to, n] : api.posts_per_destination()) EXPECT_EQ(n, 1) << to;
  EXPECT_EQ(api.posts_per_destination().size(), 3u);
}
