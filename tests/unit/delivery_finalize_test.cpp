// Finalisation and the paused-audience changes through their commands, with
// the send job running against the fake Graph API.
#include "delivery_fixture.h"

using namespace delivery_test;

namespace {

// Fixture for the finalise, refresh and remove commands: it builds `finalize_campaign` arguments
// on top of the shared delivery fixture.
class DeliveryFinalize : public DeliveryTest {
 protected:
  // Each destination becomes one pasted recipient with display name "P <destination>" and no
  // variables. Nothing is normalised here, so duplicates, short numbers and blanks reach the
  // command exactly as written.
  ojson pasted(const std::vector<std::string>& destinations) {
    ojson list = ojson::array();
    for (const auto& d : destinations) list.push_back({{"destination", d}, {"displayName", "P " + d}, {"variables", ojson::object()}});
    return list;
  }
  // Builds a valid single-variant session-text request with a paste source and the safety
  // acknowledgement set. Any key in `patch` replaces the top-level input key of the same name.
  ojson input(const std::vector<std::string>& destinations, const ojson& patch = ojson::object()) {
    ojson in{{"safetyAcknowledged", true},
             {"accountId", account},
             {"name", "Launch"},
             {"messageBody", "Hello there"},
             {"deliveryMode", "session_text"},
             {"unknownConsentPolicy", "warn"},
             {"missingValueBehavior", "empty"},
             {"variantMode", "single"},
             {"source", {{"sourceType", "paste"}, {"pastedRecipients", pasted(destinations)}}}};
    // The overwrite is shallow, so a patched key replaces the whole value. A patched null, such as
    // `scheduledAt: nullptr`, stays in the input as an explicit null.
    for (auto it = patch.begin(); it != patch.end(); ++it) in[it.key()] = it.value();
    return ojson{{"input", in}};
  }
  // Gives "CODE detail" when `detailSafe` is a string, and the bare code otherwise. This lets each
  // refusal be compared as one string.
  std::string error_of(const ojson& e) {
    return e["code"].get<std::string>() + (e["detailSafe"].is_string() ? " " + e["detailSafe"].get<std::string>() : "");
  }
};

}  // namespace

TEST_F(DeliveryFinalize, FinalisingNowWritesTheSnapshotAndTheJobAndTheWorkerSendsIt) {
  // "+60 12-000 1001" and "+60120001001" normalise to the same number, so one of them is kept and
  // the other is excluded as duplicate. "12" and " " are invalid, and the blank one has no
  // normalised form (NULL). That leaves 2 eligible and 3 excluded.
  ojson dto = app.ok("finalize_campaign",
                     input({"+60 12-000 1001", "+60120001002", "+60120001001", "12", " "}));
  std::string id = dto["id"];
  EXPECT_EQ(dto["status"], "running");
  EXPECT_EQ(dto["scheduledAt"], TestApp::kStart);
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"pending:-", "pending:-"}));
  EXPECT_EQ(text("SELECT group_concat(coalesce(destination_normalized,'NULL')||':'||reason,' ') FROM "
                 "(SELECT * FROM campaign_snapshot_exclusions WHERE campaign_id=?1 ORDER BY reason,destination_normalized)",
                 id),
            "+60120001001:duplicate NULL:invalid 12:invalid");
  // `progress_total` 2 equals the eligible count. With no `scheduledAt`, the job is due at
  // `kStart`, and its payload carries only the campaign id.
  EXPECT_EQ(text("SELECT status||' '||priority||' '||max_attempts||' '||progress_total||' '||scheduled_at||' '||payload_json "
                 "FROM jobs WHERE id=?1",
                 job_of(id)),
            "pending 50 5 2 " + std::to_string(TestApp::kStart) + " {\"campaignId\":\"" + id + "\"}");
  EXPECT_EQ(events(id), (std::vector<std::string>{R"(campaign.finalized {"eligible":2,"excluded":3,"healthPaused":false})"}));
  EXPECT_EQ(num("SELECT count(*) FROM audit_events WHERE entity_id=?1 AND event_type='campaign.finalized'", id), 1);
  EXPECT_EQ(num("SELECT started_at FROM campaigns WHERE id=?1", id), TestApp::kStart);
  // `drain` runs worker passes until none runs a job. Each eligible destination is then posted
  // exactly once.
  drain();
  EXPECT_EQ(campaign_status(id), "completed");
  EXPECT_EQ(posts_to("+60120001001"), 1);
  EXPECT_EQ(posts_to("+60120001002"), 1);
}

TEST_F(DeliveryFinalize, TheStartTimeDecidesBetweenRunningAndScheduled) {
  const int64_t now = TestApp::kStart;
  struct Row {
    ojson scheduled;
    std::string expect;  // status, or the error
  };
  // The boundary is one minute in the past. Exactly 60 000 ms ago is accepted and still runs now,
  // 60 001 ms ago is refused, and anything later than now is scheduled.
  const std::vector<Row> rows = {
      {nullptr, "running"},
      {now - 60'000, "running"},
      {now - 60'001, "VALIDATION_ERROR scheduled time cannot be in the past"},
      {now + 1, "scheduled"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expect);
    auto out = app.call("finalize_campaign", input({"+60120001001"}, {{"scheduledAt", row.scheduled}}));
    if (out.kind == CommandOutcome::Kind::Ok) {
      EXPECT_EQ(out.value["status"], row.expect);
      std::string id = out.value["id"];
      // The job is due at the given time, or at now when `scheduledAt` is null. For example, `now
      // - 60'000` gives a job due at `now - 60'000`.
      EXPECT_EQ(num("SELECT scheduled_at FROM jobs WHERE id=?1", job_of(id)),
                row.scheduled.is_null() ? now : row.scheduled.get<int64_t>());
      // `started_at` is filled only for a campaign that starts running at once. A scheduled
      // campaign leaves it NULL, shown as '-'.
      EXPECT_EQ(text("SELECT coalesce(started_at,'-') FROM campaigns WHERE id=?1", id),
                row.expect == "running" ? std::to_string(now) : "-");
    } else {
      EXPECT_EQ(error_of(out.value), row.expect);
    }
  }
  // `rfind(prefix, 0) == 0` is a starts-with test on the raw error text. Input missing its
  // required fields fails during argument parsing, before any command logic runs.
  EXPECT_EQ(app.plain("finalize_campaign", ojson{{"input", {{"accountId", account}}}}).rfind("invalid args `input`", 0), 0u);
  // A fractional `scheduledAt` is refused during argument parsing, not by the past-time check.
  EXPECT_EQ(app.plain("finalize_campaign", input({"+60120001001"}, {{"scheduledAt", 1.5}})).rfind("invalid args", 0), 0u);
}

TEST_F(DeliveryFinalize, RefusalsComeInTheirOrderAndLeaveNothingOfTheSnapshot) {
  // Without the acknowledgement nothing else is asked, not even the account.
  EXPECT_EQ(error_of(app.err("finalize_campaign", input({"+60120001001"}, {{"safetyAcknowledged", false},
                                                                          {"accountId", "nobody"}}))),
            "VALIDATION_ERROR campaign safety acknowledgement is required");
  // Both entries are invalid, so the safety check blocks finalisation with
  // `no_eligible_recipients`.
  EXPECT_EQ(error_of(app.err("finalize_campaign", input({"12", " "}))),
            "CONFLICT campaign safety checks blocked finalization: no_eligible_recipients");
  // Pasted recipients carry no consent state. Under the "block" policy the only recipient is
  // dropped, so both reasons are reported, joined by a comma.
  EXPECT_EQ(error_of(app.err("finalize_campaign", input({"+60120001001"}, {{"unknownConsentPolicy", "block"}}))),
            "CONFLICT campaign safety checks blocked finalization: no_eligible_recipients,unknown_consent");
  app.db([&](Connection& c) { c.execute("UPDATE messaging_accounts SET connection_state='disconnected' WHERE id=?1", account); });
  EXPECT_EQ(error_of(app.err("finalize_campaign", input({"+60120001001"}))),
            "AUTHENTICATION_REQUIRED messaging account must be connected");
  // After every refusal, no recipient rows, no send job and no non-draft campaign remain.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs WHERE job_type='campaign_send'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE status<>'draft'"), 0);
}

// An account whose `last_error_code` is `AUTHENTICATION_REQUIRED` counts as health-paused.
// Finalising still succeeds, but both the campaign and its job start paused, and the requested
// `scheduled_at` is kept.
TEST_F(DeliveryFinalize, AHealthPausedAccountFinalisesIntoAPausedCampaign) {
  app.db([&](Connection& c) {
    c.execute("UPDATE messaging_accounts SET last_error_code='AUTHENTICATION_REQUIRED' WHERE id=?1", account);
  });
  ojson dto = app.ok("finalize_campaign", input({"+60120001001"}, {{"scheduledAt", TestApp::kStart + 5000}}));
  std::string id = dto["id"];
  EXPECT_EQ(dto["status"], "paused");
  EXPECT_EQ(job_status(id), "paused");
  EXPECT_EQ(num("SELECT scheduled_at FROM campaigns WHERE id=?1", id), TestApp::kStart + 5000);
  EXPECT_EQ(events(id), (std::vector<std::string>{R"(campaign.finalized {"eligible":1,"excluded":0,"healthPaused":true})"}));
}

TEST_F(DeliveryFinalize, FinalisingAScheduledCampaignAgainReArmsTheSameJob) {
  ojson first = app.ok("finalize_campaign", input({"+60120001001"}, {{"scheduledAt", TestApp::kStart + 60'000}}));
  std::string id = first["id"], job = first["jobId"];
  app.db([&](Connection& c) {
    // The job's run state is dirtied first, so the assertion below can show which fields
    // re-finalising resets.
    c.execute("UPDATE jobs SET progress_current=1,attempt_count=2,last_error_code='X' WHERE id=?1", job);
  });
  ojson again = app.ok("finalize_campaign", input({"+60120001003", "+60120001004"},
                                                  {{"id", id}, {"scheduledAt", TestApp::kStart + 120'000}}));
  // Re-finalising by id keeps the same job. It resets progress to 0 of the new total of 2 and
  // clears the error, while `attempt_count` stays at 2.
  EXPECT_EQ(again["jobId"], job);
  EXPECT_EQ(text("SELECT status||' '||progress_current||'/'||progress_total||' '||attempt_count||' '||"
                 "coalesce(last_error_code,'-')||' '||scheduled_at FROM jobs WHERE id=?1",
                 job),
            "pending 0/2 2 - " + std::to_string(TestApp::kStart + 120'000));
  // The old single recipient is replaced, not added to, so the total is 2 rather than 3.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients"), 2);
  // A running campaign is not a draft any more.
  app.clock->advance(120'000);
  drain();
  EXPECT_EQ(error_of(app.err("finalize_campaign", input({"+60120001001"}, {{"id", id}}))),
            "CONFLICT only a draft or scheduled campaign can be edited");
}

TEST_F(DeliveryFinalize, APausedCampaignsUnsentAudienceCanBeRefreshedAndTrimmed) {
  std::string id = app.ok("finalize_campaign", input({"+60120001001", "+60120001002", "+60120001003"}))["id"];
  // One recipient acknowledged, then the campaign paused by the user.
  std::string first = text("SELECT id FROM campaign_recipients WHERE campaign_id=?1 ORDER BY id LIMIT 1", id);
  app.db([&](Connection& c) {
    c.execute("UPDATE campaign_recipients SET status='acknowledged' WHERE id=?1", first);
  });
  // A refresh is refused while the campaign is still running, before the user pauses it.
  ojson refused = app.err("refresh_paused_campaign_audience", {{"input", {{"campaignId", id}}}});
  EXPECT_EQ(error_of(refused), "CONFLICT only a paused campaign audience can be refreshed");
  app.ok("control_campaign", {{"input", {{"campaignId", id}, {"action", "pause"}}}});
  // The third destination is suppressed meanwhile: the refresh moves it to the exclusions.
  app.ok("suppress_destination", {{"input",
                                   {{"accountId", account},
                                    {"contactId", nullptr},
                                    {"destination", "+60120001003"},
                                    {"reason", "do_not_contact"},
                                    {"source", "manual"}}}});
  // The pending recipient's id is kept, to show that the refresh writes new rows instead of
  // updating old ones.
  std::string second_before = text(
      "SELECT id FROM campaign_recipients WHERE campaign_id=?1 AND destination_normalized='+60120001002'", id);
  // The report lists the refreshed audience one page at a time, 100 per page. Its total of 2
  // counts the acknowledged recipient plus the one left pending.
  ojson report = app.ok("refresh_paused_campaign_audience", {{"input", {{"campaignId", id}}}});
  EXPECT_EQ(report["recipientTotal"], 2);
  EXPECT_EQ(report["page"], 1);
  EXPECT_EQ(report["pageSize"], 100);
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"acknowledged:-", "pending:-"}));
  EXPECT_NE(text("SELECT id FROM campaign_recipients WHERE campaign_id=?1 AND destination_normalized='+60120001002'", id),
            second_before);
  EXPECT_EQ(text("SELECT group_concat(destination_normalized||':'||reason) FROM campaign_snapshot_exclusions "
                 "WHERE campaign_id=?1",
                 id),
            "+60120001003:suppressed");
  // One of the two remaining recipients is already final (acknowledged), so progress reads 1/2.
  EXPECT_EQ(text("SELECT progress_current||'/'||progress_total FROM jobs WHERE id=?1", job_of(id)), "1/2");
  EXPECT_EQ(events(id).back(), "campaign.audience_refreshed {}");

  // Trimming: only a never-attempted pending recipient goes.
  auto remove = [&](const std::string& recipient) {
    return app.call("remove_paused_campaign_recipient", {{"input", {{"campaignId", id}, {"recipientId", recipient}}}});
  };
  // Only a pending recipient that has never been attempted can be removed, so the acknowledged one
  // is refused.
  EXPECT_EQ(error_of(remove(first).value), "CONFLICT only an unsent campaign recipient can be removed");
  EXPECT_EQ(error_of(remove(" ").value), "VALIDATION_ERROR a campaign recipient is required");
  std::string pending = text("SELECT id FROM campaign_recipients WHERE campaign_id=?1 AND status='pending'", id);
  auto removed = remove(pending);
  ASSERT_EQ(removed.kind, CommandOutcome::Kind::Ok) << removed.value.dump();
  EXPECT_EQ(removed.value["recipientTotal"], 1);
  // Removing the pending recipient lowers the total to 1. The acknowledged recipient keeps
  // progress at 1, giving 1/1.
  EXPECT_EQ(text("SELECT progress_current||'/'||progress_total FROM jobs WHERE id=?1", job_of(id)), "1/1");
  EXPECT_EQ(num("SELECT count(*) FROM audit_events WHERE entity_id=?1 AND event_type='campaign.recipient_removed'", id), 1);
  // Resumed, the run ends with what is left; nothing was sent.
  app.ok("control_campaign", {{"input", {{"campaignId", id}, {"action", "resume"}}}});
  drain();
  EXPECT_EQ(campaign_status(id), "completed");
  // The only recipient left was acknowledged before the run, so the resumed run posts nothing.
  EXPECT_EQ(api.posts_per_destination().size(), 0u);
  // Restart requires `confirmed`. Afterwards the campaign is no longer paused, so removal is
  // refused for that reason, before the recipient's own status is looked at.
  app.ok("control_campaign", {{"input", {{"campaignId", id}, {"action", "restart"}, {"confirmed", true}}}});
  EXPECT_EQ(error_of(remove(first).value), "CONFLICT recipients can only be removed while the campaign is paused");
}
