// The campaign send job against the fake Graph API: the outcome of each kind
// of answer, the send-time checks, the guards and the interruption repair.
#include "application/jobs/db_job_context.h"
#include "application/jobs/job_transition.h"
#include "delivery_fixture.h"

using namespace delivery_test;
using nlohmann::json;

namespace {

class DeliverySend : public DeliveryTest {};

struct OutcomeRow {
  std::string name;
  int status;            // the fake's answer to the first recipient's post (0: not scripted)
  std::string body;
  std::string first;     // the first recipient afterwards, "status:last_error_code"
  std::string attempt;   // its attempt, "outcome:error_code"
  bool second_sent;      // the second recipient was sent in the same run
  std::string job;       // the job's status after the pass
  std::string campaign;  // the campaign's status after the pass
};

}  // namespace

TEST_F(DeliverySend, EachKindOfAnswerIsRecordedAsTheOutcomeTableSays) {
  const std::string rejected_text = "META_REQUEST_REJECTED | code=100";
  const std::vector<OutcomeRow> rows = {
      {"acknowledged", 0, "", "acknowledged:-", "acknowledged:-", true, "completed", "completed"},
      {"2xx body not JSON", 200, "<html>ok</html>", "ambiguous:TRANSPORT_AMBIGUOUS", "ambiguous:TRANSPORT_AMBIGUOUS",
       true, "completed", "completed"},
      {"2xx without a message id", 200, R"({"messages":[]})", "ambiguous:TRANSPORT_AMBIGUOUS",
       "ambiguous:TRANSPORT_AMBIGUOUS", true, "completed", "completed"},
      {"server error (network)", 503, "busy", "ambiguous:TRANSPORT_AMBIGUOUS", "ambiguous:TRANSPORT_AMBIGUOUS", true,
       "completed", "completed"},
      {"undeliverable (permanent)", 400, envelope(131026), "failed:META_MESSAGE_UNDELIVERABLE",
       "failed:META_MESSAGE_UNDELIVERABLE", true, "completed", "completed"},
      {"other rejection (permanent)", 400, envelope(100), "failed:" + rejected_text, "failed:" + rejected_text, true,
       "completed", "completed"},
      {"authentication", 401, envelope(190), "pending:AUTHENTICATION_REQUIRED", "failed:AUTHENTICATION_REQUIRED",
       false, "paused", "paused"},
      {"rate limited", 429, envelope(130429), "pending:RATE_LIMITED", "failed:RATE_LIMITED", false, "pending",
       "running"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    api.clear_scripts();
    if (row.status) script_messages(row.status, row.body);
    std::string id = campaign({{"+60120001001"}, {"+60120001002"}});
    ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
    std::string first = text("SELECT id FROM campaign_recipients WHERE campaign_id=?1 ORDER BY id LIMIT 1", id);
    EXPECT_EQ(recipients(id)[0], row.first);
    EXPECT_EQ(text("SELECT outcome||':'||coalesce(error_code,'-') FROM campaign_attempts WHERE recipient_id=?1", first),
              row.attempt);
    EXPECT_EQ(text("SELECT idempotency_key FROM campaign_attempts WHERE recipient_id=?1", first),
              "campaign:" + first + ":1");
    EXPECT_EQ(recipients(id)[1] == "acknowledged:-", row.second_sent);
    EXPECT_EQ(job_status(id), row.job);
    EXPECT_EQ(campaign_status(id), row.campaign);
    // Whatever the answer, nothing is posted twice within the run.
    EXPECT_EQ(posts_to("+60120001001"), 1);
    // Each row starts afresh: the account's sending health counts earlier attempts.
    api.clear_requests();
    app.db([&](Connection& c) { c.execute("DELETE FROM campaigns WHERE id=?1", id); });
  }
}

TEST_F(DeliverySend, AcknowledgedAndAmbiguousReceiptsKeepWhatTheProviderSaid) {
  script_messages(200, R"({"messages":[{"id":""}]})");
  std::string id = campaign({{"+60120001001"}, {"+60120001002"}});
  drain();
  EXPECT_EQ(text("SELECT coalesce(sent_at,'-')||' '||coalesce(transport_external_id,'-') FROM campaign_recipients "
                 "WHERE campaign_id=?1 AND status='ambiguous'", id),
            "- -");
  EXPECT_EQ(num("SELECT sent_at FROM campaign_recipients WHERE campaign_id=?1 AND status='acknowledged'", id),
            TestApp::kStart);
  EXPECT_EQ(text("SELECT transport_external_id FROM campaign_recipients WHERE campaign_id=?1 AND status='acknowledged'",
                 id)
                .rfind("wamid.", 0),
            0u);
}

TEST_F(DeliverySend, APermanentHardFailureSuppressesTheDestinationForLaterCampaigns) {
  // A destination the platform says is not on WhatsApp is kept as a hard failure.
  script_messages(400, envelope(131026));
  std::string first = campaign({{"+60120001001"}});
  drain();
  EXPECT_EQ(num("SELECT count(*) FROM messaging_failure_events WHERE normalized_destination='+60120001001' "
                "AND failure_code='META_MESSAGE_UNDELIVERABLE' AND source_event_id=(SELECT a.id FROM campaign_attempts a "
                "JOIN campaign_recipients r ON r.id=a.recipient_id WHERE r.campaign_id=?1)",
                first),
            1);
  // The placeholder transport's refusal is not a rejection of the destination:
  // the recipient waits and the campaign is held until the user acts.
  app.db([&](Connection& c) { c.execute("UPDATE messaging_accounts SET transport_type='unconfigured' WHERE id=?1", account); });
  std::string held = campaign({{"+60120001003"}, {"+60120001004"}});
  drain();
  EXPECT_EQ(recipients(held), (std::vector<std::string>{"pending:TRANSPORT_UNAVAILABLE", "pending:-"}));
  EXPECT_EQ(campaign_status(held), "paused");
  EXPECT_EQ(job_status(held), "paused");
  EXPECT_EQ(events(held), (std::vector<std::string>{R"(campaign.guard_paused {"code":"TRANSPORT_UNAVAILABLE"})"}));
  EXPECT_EQ(num("SELECT count(*) FROM audit_events WHERE entity_id=?1", held), 0);
}

TEST_F(DeliverySend, AnAnswerTheTransportCannotBuildFailsOnlyThatRecipient) {
  // A destination the WhatsApp client refuses before any request: an ordinary send failure.
  std::string id = campaign({{"+6012"}, {"+60120001002"}});
  drain();
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"failed:SEND_FAILED", "acknowledged:-"}));
  EXPECT_EQ(campaign_status(id), "completed");
  EXPECT_EQ(api.posts_per_destination().size(), 1u);
}

TEST_F(DeliverySend, TheSendTimeCheckExcludesWithoutAnAttempt) {
  auto contact = [&](const std::string& consent) {
    std::string cid = new_uuid_v7();
    app.db([&](Connection& c) {
      c.execute("INSERT INTO contacts(id,workspace_id,display_name,consent_state,created_at,updated_at) "
                "VALUES(?1,'local','A',?2,1,1)",
                cid, consent);
    });
    return cid;
  };
  app.ok("suppress_destination", {{"input",
                                   {{"accountId", account},
                                    {"contactId", nullptr},
                                    {"destination", "+60120001001"},
                                    {"reason", "do_not_contact"},
                                    {"source", "manual"}}}});
  std::string id = campaign({{"+60120001001", contact("opted_in")},
                             {"+60120001002", contact("opted_out")},
                             {"+60120001003", std::nullopt},
                             {"+60120001004", contact("unknown")},
                             {"+60120001005", contact("opted_in")}},
                            "exclude");
  drain();
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"excluded:suppressed", "excluded:opted_out",
                                                      "excluded:unknown_consent", "excluded:unknown_consent",
                                                      "acknowledged:-"}));
  EXPECT_EQ(num("SELECT count(*) FROM campaign_attempts a JOIN campaign_recipients r ON r.id=a.recipient_id "
                "WHERE r.campaign_id=?1 AND r.status='excluded'",
                id),
            0);
  EXPECT_EQ(num("SELECT sum(attempt_count) FROM campaign_recipients WHERE campaign_id=?1 AND status='excluded'", id),
            0);
  EXPECT_EQ(api.posts_per_destination().size(), 1u);

  // Under "warn" unknown consent is sent.
  std::string warned = campaign({{"+60120001006"}, {"+60120001007", contact("unknown")}}, "warn");
  drain();
  EXPECT_EQ(recipients(warned), (std::vector<std::string>{"acknowledged:-", "acknowledged:-"}));
}

TEST_F(DeliverySend, GuardsStopTheRunBeforeAnyRecipient) {
  // The account's connection is gone: the campaign is held with the guard code.
  app.db([&](Connection& c) { c.execute("UPDATE messaging_accounts SET connection_state='expired' WHERE id=?1", account); });
  std::string lost = campaign({{"+60120001001"}});
  drain();
  EXPECT_EQ(campaign_status(lost), "paused");
  EXPECT_EQ(job_status(lost), "paused");
  EXPECT_EQ(events(lost), (std::vector<std::string>{R"(campaign.guard_paused {"code":"CAMPAIGN_CONNECTION_LOST"})"}));
  EXPECT_EQ(recipients(lost), (std::vector<std::string>{"pending:-"}));

  // The sending-health policy pauses the account's campaigns itself.
  app.db([&](Connection& c) {
    c.execute("UPDATE messaging_accounts SET connection_state='connected',last_error_code='AUTHENTICATION_REQUIRED' "
              "WHERE id=?1",
              account);
  });
  std::string health = campaign({{"+60120001002"}});
  drain();
  EXPECT_EQ(campaign_status(health), "paused");
  EXPECT_EQ(job_status(health), "paused");
  EXPECT_EQ(recipients(health), (std::vector<std::string>{"pending:-"}));
  EXPECT_EQ(api.request_count(), 0u);
}

TEST_F(DeliverySend, ARecipientLeftSendingIsAmbiguousAndNeverSentAgain) {
  std::string id = campaign({{"+60120001001"}, {"+60120001002"}});
  std::string first = text("SELECT id FROM campaign_recipients WHERE campaign_id=?1 ORDER BY id LIMIT 1", id);
  // As an execution that died after opening its attempt leaves it.
  app.db([&](Connection& c) {
    c.execute("UPDATE campaign_recipients SET status='sending',attempt_count=1 WHERE id=?1", first);
    c.execute("INSERT INTO campaign_attempts(id,recipient_id,idempotency_key,attempt_number,outcome,attempted_at) "
              "VALUES('a1',?1,'campaign:'||?1||':1',1,'started',1)",
              first);
  });
  app.clock->advance(5);
  drain();
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"ambiguous:INTERRUPTED_AMBIGUOUS", "acknowledged:-"}));
  EXPECT_EQ(num("SELECT final_checked_at FROM campaign_recipients WHERE id=?1", first), TestApp::kStart + 5);
  EXPECT_EQ(text("SELECT outcome FROM campaign_attempts WHERE recipient_id=?1", first), "started");
  EXPECT_EQ(posts_to("+60120001001"), 0);
  EXPECT_EQ(posts_to("+60120001002"), 1);
}

TEST_F(DeliverySend, AnUnreadablePayloadFailsTheJobAtOnce) {
  for (const char* payload : {"not json", "{}", R"({"campaignId":5})", "[]"}) {
    SCOPED_TRACE(payload);
    jobs::NewJob job;
    job.job_type = "campaign_send";
    job.payload_json = "{}";
    std::string id = app.db([&](Connection& c) {
      std::string j = jobs::enqueue(c, app.state->jobs, job, app.clock->now_ms());
      // The column holds JSON; an unreadable text reaches the executor only through a foreign writer.
      if (std::string(payload) != "not json") c.execute("UPDATE jobs SET payload_json=?1 WHERE id=?2", payload, j);
      return j;
    });
    if (std::string(payload) == "not json") {
      jobs::ClaimedJob claimed{id, "campaign_send", payload, 1, 5};
      auto out = app.state->jobs.find("campaign_send");
      jobs::DbJobContext ctx(*app.state, claimed, "worker-test");
      auto o = out->execute(*app.state, ctx);
      EXPECT_EQ(o.code, "INVALID_JOB_PAYLOAD");
      EXPECT_FALSE(o.retryable);
      continue;
    }
    drain();
    EXPECT_EQ(num("SELECT count(*) FROM jobs WHERE id=?1 AND status='failed' AND attempt_count=1 "
                  "AND last_error_code='INVALID_JOB_PAYLOAD'",
                  id),
              1);
  }
}

TEST_F(DeliverySend, ProgressCountsWhatLeftPendingAndRenewsTheLease) {
  script_messages(401, envelope(190));
  std::string id = campaign(numbers(4));
  // Two recipients were final before this execution (an earlier one).
  app.db([&](Connection& c) {
    c.execute("UPDATE campaign_recipients SET status='acknowledged' WHERE id IN (SELECT id FROM campaign_recipients "
              "WHERE campaign_id=?1 ORDER BY id LIMIT 2)",
              id);
  });
  drain();
  // The third got an authentication error (back to pending) and the run paused.
  EXPECT_EQ(num("SELECT progress_current FROM jobs WHERE id=?1", job_of(id)), 2);
  EXPECT_EQ(text("SELECT progress_message_key FROM jobs WHERE id=?1", job_of(id)), "jobs.progress.campaign");
  // Resumed, the run goes on from the recipient that waited and ends at 4 of 4.
  api.clear_scripts();
  app.db([&](Connection& c) { c.execute("UPDATE campaigns SET status='running' WHERE id=?1", id); });
  jobs::JobTransition t;
  t.move = jobs::JobMove::ResumeGranting;
  t.job_id = job_of(id);
  t.job_type = "campaign_send";
  t.now = app.clock->now_ms();
  app.db([&](Connection& c) { return jobs::transition_job(c, app.state->jobs, t); });
  drain();
  EXPECT_EQ(num("SELECT progress_current*10+progress_total FROM jobs WHERE id=?1", job_of(id)), 44);
}

TEST_F(DeliverySend, AnAnswerIsKeptWhenTheNextRecipientsCheckpointCannotBeWritten) {
  std::string id = campaign(numbers(3));
  std::string second =
      text("SELECT id FROM campaign_recipients WHERE campaign_id=?1 ORDER BY id LIMIT 1 OFFSET 1", id);
  // A foreign row holds the key of the second recipient's first attempt: its
  // checkpoint fails on the key's uniqueness, after the first was answered.
  app.db([&](Connection& c) {
    c.execute("INSERT INTO campaign_attempts(id,recipient_id,idempotency_key,attempt_number,outcome,attempted_at) "
              "VALUES('taken',?1,'campaign:'||?1||':1',7,'failed',1)",
              second);
  });
  ASSERT_EQ(pass(), jobs::QueueWorker::PassResult::RanJob);
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"acknowledged:-", "pending:-", "pending:-"}));
  EXPECT_EQ(num("SELECT count(*) FROM campaign_attempts WHERE recipient_id=?1", second), 1);
  EXPECT_EQ(num("SELECT attempt_count FROM campaign_recipients WHERE id=?1", second), 0);
  EXPECT_EQ(text("SELECT status||' '||last_error_code||' '||last_error_detail_safe||' '||progress_current "
                 "FROM jobs WHERE id=?1",
                 job_of(id)),
            "pending CAMPAIGN_CHECKPOINT_FAILED The send checkpoint could not be saved. 1");
  EXPECT_EQ(posts_to("+60120001001"), 1);
  EXPECT_EQ(posts_to("+60120001002"), 0);
}

TEST_F(DeliverySend, AJobRowThatIsGoneStopsTheLoopAsUnreadableControls) {
  std::string id = campaign(numbers(1));
  std::string job = job_of(id);
  app.db([&](Connection& c) { c.execute("DELETE FROM jobs WHERE id=?1", job); });
  jobs::ClaimedJob claimed{job, "campaign_send", "{\"campaignId\":\"" + id + "\"}", 1, 5};
  jobs::DbJobContext ctx(*app.state, claimed, "worker-test");
  auto out = app.state->jobs.find("campaign_send")->execute(*app.state, ctx);
  EXPECT_EQ(out.code, "QUEUE_STATE_UNAVAILABLE");
  EXPECT_TRUE(out.retryable);
  EXPECT_EQ(recipients(id), (std::vector<std::string>{"pending:-"}));
  EXPECT_EQ(api.request_count(), 0u);
}

// An account that needs authentication again stops every send job of the
// account, but only its scheduled and running campaigns become paused, each
// with its event; an archived campaign and campaigns that are not live keep
// their status even though their jobs are held.
TEST_F(DeliverySend, AnAuthenticationFailurePausesOnlyTheAccountsLiveCampaigns) {
  const int64_t later = app.clock->now_ms() + 3'600'000;
  std::string running = campaign(numbers(1));
  std::string scheduled = campaign(numbers(1, 2), "warn", "scheduled");
  std::string archived = campaign(numbers(1, 3), "warn", "scheduled");
  std::string completed = campaign(numbers(1, 4), "warn", "completed");
  std::string draft = campaign(numbers(1, 5), "warn", "draft");
  app.db([&](Connection& c) {
    for (const auto& id : {scheduled, archived, completed, draft})
      c.execute("UPDATE jobs SET scheduled_at=?1 WHERE id=(SELECT job_id FROM campaigns WHERE id=?2)", later, id);
    c.execute("UPDATE campaigns SET archived_at=?1 WHERE id=?2", later - 7'200'000, archived);
  });
  const ojson account_input = {{"input", {{"accountId", account}}}};
  app.ok("disconnect_messaging_account", account_input);
  FakeGraphApi::Script auth;
  auth.method = "GET";
  auth.path_suffix = "/phone_numbers";
  auth.status = 401;
  auth.body = envelope(190);
  api.script(auth);
  app.err("reconnect_messaging_account", account_input);

  struct Expect {
    const std::string& id;
    const char* campaign;
    const char* job;
    size_t health_events;
  };
  const Expect expected[] = {
      {running, "paused", "paused", 1},     {scheduled, "paused", "paused", 1}, {archived, "scheduled", "paused", 0},
      {completed, "completed", "paused", 0}, {draft, "draft", "paused", 0},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.campaign);
    EXPECT_EQ(campaign_status(e.id), e.campaign);
    EXPECT_EQ(job_status(e.id), e.job);
    size_t health = 0;
    for (const auto& ev : events(e.id)) health += ev == "campaign.sending_health_paused {\"action\":\"pause\"}";
    EXPECT_EQ(health, e.health_events);
  }
  // The worker finds nothing to send, even once the held jobs fall due.
  app.clock->advance(7'200'000);
  EXPECT_EQ(drain(), 0);
  EXPECT_EQ(api.posts_per_destination().size(), 0u);
}
