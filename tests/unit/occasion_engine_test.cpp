// The run engine on the worker's pass: due rules, missed-run boundaries with
// the test clock, the last run of a bounded rule, failures and the ten-rule limit.
#include "application/background/queue_worker.h"
#include "application/occasions/occasion_service.h"
#include "occasions_fixture.h"

using namespace occasion_test;

namespace {

// Adds helpers that save a due rule, run one worker pass, and read back a rule's runs and its next
// run time.
class OccasionEngine : public OccasionTest {
 protected:
  // An active rule saved at 08:00 UTC on `day`: due at 09:00 that day.
  std::string due_rule(const char* day, const std::string& policy = "catch_up", int64_t hours = 24,
                       std::optional<std::string> ends_on = std::nullopt, const std::string& name = "Birthday") {
    // The clock is set before saving because the next run time is fixed when the rule is saved.
    // Tests then move the clock relative to 09:00.
    app.clock->set(utc(day, 8));
    ojson r = rule(name);
    r["status"] = "active";
    r["schedule"]["missedRunPolicy"] = policy;
    r["schedule"]["catchUpHours"] = hours;
    if (ends_on) r["schedule"]["endsOn"] = *ends_on;
    return save(r)["id"];
  }

  void pass() {
    // A fresh worker with a new id runs one pass. Any error the pass kept fails the test.
    jobs::QueueWorker w(*app.state, jobs::new_worker_id());
    w.run_pass();
    ASSERT_FALSE(w.last_error().has_value()) << w.last_error()->display();
  }

  // "date:status[:error]" of the rule's runs, oldest first.
  std::vector<std::string> runs_of(const std::string& rule_id) {
    // When error_code is NULL, ':'||error_code is NULL too, and coalesce turns it into an empty
    // string, so only runs with an error code get a third part.
    return app.db([&](Connection& c) {
      std::vector<std::string> out;
      Statement st = c.prepare(
          "SELECT local_run_date||':'||status||coalesce(':'||error_code,'') FROM occasion_runs WHERE rule_id=?1 "
          "ORDER BY scheduled_at");
      st.bind(1, rule_id);
      while (st.step()) out.push_back(st.text(0));
      return out;
    });
  }
  std::optional<int64_t> next_run(const std::string& rule_id) {
    // An empty result means next_run_at is NULL, as it is for paused rules here.
    return app.db([&](Connection& c) {
      Statement st = c.prepare("SELECT next_run_at FROM occasion_rules WHERE id=?1");
      st.bind(1, rule_id);
      st.step();
      return st.opt_i64(0);
    });
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(OccasionEngine, MissedRunBoundaries) {
  constexpr int64_t kHour = 3'600'000;
  // lateness is how far past 09:00 the pass runs. run is the single expected run row, and next is
  // the expected next_run_at. Take catch-up at 24 h + 1 ms late: the pass falls just after the
  // next day's 09:00, so that time has passed too and next moves two days on. With a 1-hour
  // window, 1 h + 1 ms late is still before the next day's send time, so next is one day on.
  struct Case {
    const char* what;
    const char* policy;
    int64_t catch_up_hours;
    int64_t lateness;
    const char* run;
    int64_t next;
  } cases[] = {
      {"a minute late is on time, even under skip", "skip", 24, 60'000, "2026-03-14:completed", utc("2026-03-15", 9)},
      {"a minute and a millisecond late is missed under skip", "skip", 24, 60'001,
       "2026-03-14:skipped:MISSED_LOCAL_SCHEDULE", utc("2026-03-15", 9)},
      {"catch-up takes a run exactly at the window's end", "catch_up", 24, 24 * kHour, "2026-03-14:completed",
       utc("2026-03-15", 9)},
      {"one millisecond past the window it is missed", "catch_up", 24, 24 * kHour + 1,
       "2026-03-14:skipped:MISSED_LOCAL_SCHEDULE", utc("2026-03-16", 9)},
      {"a short window", "catch_up", 1, kHour + 1, "2026-03-14:skipped:MISSED_LOCAL_SCHEDULE", utc("2026-03-15", 9)},
  };
  // Each case saves a new rule and deletes it afterwards, so every pass sees only its own rule.
  for (const Case& c : cases) {
    std::string id = due_rule("2026-03-14", c.policy, c.catch_up_hours);
    app.clock->set(utc("2026-03-14", 9) + c.lateness);
    pass();
    EXPECT_EQ(runs_of(id), V{c.run}) << c.what;
    EXPECT_EQ(next_run(id), c.next) << c.what;
    // Skipped runs also set last_run_at to the pass time and keep the rule active.
    EXPECT_EQ(scalar("SELECT last_run_at FROM occasion_rules WHERE id=?1", id), app.clock->now_ms()) << c.what;
    EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", id), "active") << c.what;
    app.ok("control_occasion", control(id, "delete", true));
  }
}

TEST_F(OccasionEngine, AClosedApplicationCatchesUpOneDateAPassOrSkipsToNow) {
  // Both rules allow 168 hours, and the pass comes three days and an hour late. Catch-up runs only
  // the oldest missed date and moves next one day on. Skip records one skipped run and jumps to
  // the first send time after now.
  const std::string catch_up = due_rule("2026-03-14", "catch_up", 168, std::nullopt, "Catch up");
  const std::string skip = due_rule("2026-03-14", "skip", 168, std::nullopt, "Skip");
  app.clock->set(utc("2026-03-17", 10));
  pass();
  EXPECT_EQ(runs_of(catch_up), V{"2026-03-14:completed"});
  EXPECT_EQ(next_run(catch_up), utc("2026-03-15", 9));
  EXPECT_EQ(runs_of(skip), V{"2026-03-14:skipped:MISSED_LOCAL_SCHEDULE"});
  EXPECT_EQ(next_run(skip), utc("2026-03-18", 9));
  // Three of these passes run the remaining dates. The last of those is today, whose 09:00 has
  // already passed. The fourth pass finds the next send time still ahead.
  for (int i = 0; i < 4; ++i) pass();
  EXPECT_EQ(runs_of(catch_up),
            (V{"2026-03-14:completed", "2026-03-15:completed", "2026-03-16:completed", "2026-03-17:completed"}));
  EXPECT_EQ(next_run(catch_up), utc("2026-03-18", 9));
  EXPECT_EQ(runs_of(skip).size(), 1u);
}

TEST_F(OccasionEngine, TheLastRunOfABoundedRuleEndsNormallyAndPausesTheRule) {
  const std::string on_time = due_rule("2026-03-14", "catch_up", 24, "2026-03-14", "On time");
  const std::string late = due_rule("2026-03-14", "skip", 24, "2026-03-14", "Late");
  app.clock->set(utc("2026-03-14", 9));
  // Moving late's next run back to 08:00 makes it an hour late at the pass, beyond skip's one
  // minute of grace, while on_time is due exactly now.
  app.db([&](Connection& c) {
    c.execute("UPDATE occasion_rules SET next_run_at=?1 WHERE id=?2", utc("2026-03-14", 8), late);
  });
  pass();
  EXPECT_EQ(runs_of(on_time), V{"2026-03-14:completed"});
  EXPECT_EQ(runs_of(late), V{"2026-03-14:skipped:MISSED_LOCAL_SCHEDULE"});
  // A bounded rule's final run pauses the rule and clears its next run, whether that run completed
  // or was skipped.
  for (const std::string& id : {on_time, late}) {
    EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", id), "paused");
    EXPECT_FALSE(next_run(id).has_value());
    EXPECT_EQ(scalar("SELECT last_run_at FROM occasion_rules WHERE id=?1", id), utc("2026-03-14", 9));
  }
}

TEST_F(OccasionEngine, ARunThatCannotBePreparedFailsAndPausesItsRule) {
  // A contact with a birthday today gives the run a recipient. Rejecting the template afterwards
  // makes preparation fail.
  ContactSpec s;
  s.birthday = "1990-03-14";
  add_contact(s);
  const std::string unapproved = due_rule("2026-03-14", "catch_up", 24, std::nullopt, "Template gone");
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_status='REJECTED' WHERE id=?1", templ); });
  app.clock->set(utc("2026-03-14", 9));
  pass();
  EXPECT_EQ(runs_of(unapproved), V{"2026-03-14:failed:OCCASION_TEMPLATE_UNAVAILABLE"});
  EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", unapproved), "paused");
  EXPECT_FALSE(next_run(unapproved).has_value());
  EXPECT_EQ(scalar("SELECT completed_at FROM occasion_runs WHERE rule_id=?1", unapproved), utc("2026-03-14", 9));
  // The failure is the rule's alone: the pass itself goes on.
  app.ok("control_occasion", control(unapproved, "delete", true));
}

TEST_F(OccasionEngine, ARunWhoseCampaignCannotBeQueuedMarksItsLinkFailed) {
  ContactSpec s;
  s.birthday = "1990-03-14";
  const std::string contact = add_contact(s);
  // With the account disconnected, the run carries OCCASION_ACCOUNT_UNAVAILABLE. Its language
  // group's link keeps CAMPAIGN_PREPARE_FAILED, along with the recipient count, the language and
  // the draft it tried to queue.
  app.db([&](Connection& c) { c.execute("UPDATE messaging_accounts SET connection_state='disconnected'"); });
  const std::string id = due_rule("2026-03-14");
  app.clock->set(utc("2026-03-14", 9));
  pass();
  EXPECT_EQ(runs_of(id), V{"2026-03-14:failed:OCCASION_ACCOUNT_UNAVAILABLE"});
  EXPECT_EQ(text("SELECT status||':'||error_code||':'||recipient_count||':'||language_code||':'||draft_json "
                 "FROM occasion_run_campaigns WHERE run_id=(SELECT id FROM occasion_runs WHERE rule_id=?1)",
                 id),
            "failed:CAMPAIGN_PREPARE_FAILED:1:en_US:{\"contactIds\":[\"" + contact + "\"],\"templateId\":\"" + templ +
                "\"}");
  EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", id), "paused");
  // The group's campaign was saved under the link's id and stays a draft.
  EXPECT_EQ(text("SELECT k.status||':'||k.name||':'||k.delivery_mode||':'||k.meta_template_language FROM campaigns k "
                 "JOIN occasion_run_campaigns l ON l.campaign_id=k.id JOIN occasion_runs r ON r.id=l.run_id "
                 "WHERE r.rule_id=?1",
                 id),
            "draft:Birthday \u00B7 2026-03-14:meta_template:en_US");
}

// The run history and the dashboard say why the engine paused a rule; a rule
// the user paused needs no attention.
TEST_F(OccasionEngine, ARuleTheEnginePausedIsExplainedAndNeedsAttention) {
  ContactSpec s;
  s.birthday = "1990-03-14";
  add_contact(s);
  const std::string failing = due_rule("2026-03-14", "catch_up", 24, std::nullopt, "Template gone");
  const std::string user_paused = due_rule("2026-03-14", "catch_up", 24, std::nullopt, "Held");
  // The user-paused rule never runs, so only the rule the engine paused becomes an attention item.
  app.ok("control_occasion", control(user_paused, "pause"));
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_status='REJECTED' WHERE id=?1", templ); });
  app.clock->set(utc("2026-03-14", 9));
  pass();

  const ojson runs =
      app.ok("list_occasion_runs", {{"query", {{"ruleId", failing}, {"page", 1}, {"pageSize", 10}}}});
  ASSERT_EQ(runs["total"], 1);
  EXPECT_EQ(runs["data"][0]["status"], "failed");
  EXPECT_EQ(runs["data"][0]["errorCode"], "OCCASION_TEMPLATE_UNAVAILABLE");

  // Collects the dashboard attention items of kind occasion over a seven-day range at UTC.
  auto occasion_items = [&] {
    const ojson d = app.ok("get_dashboard_analytics", {{"query", {{"rangeDays", 7}, {"timezoneOffsetMinutes", 0}}}});
    ojson out = ojson::array();
    for (const auto& item : d["attentionItems"])
      if (item["kind"] == "occasion") out.push_back(item);
    return out;
  };
  const ojson items = occasion_items();
  ASSERT_EQ(items.size(), 1u) << items.dump();
  EXPECT_EQ(items[0]["entityId"], failing);
  EXPECT_EQ(items[0]["title"], "Template gone");
  EXPECT_EQ(items[0]["detail"], "OCCASION_TEMPLATE_UNAVAILABLE");
  EXPECT_EQ(items[0]["route"], "occasions");
  EXPECT_EQ(items[0]["occurredAt"], utc("2026-03-14", 9));

  // Once the template is usable again and the rule active, nothing waits.
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_status='APPROVED' WHERE id=?1", templ); });
  app.ok("control_occasion", control(failing, "activate"));
  EXPECT_EQ(occasion_items().size(), 0u);
}

// A day whose contacts all have unknown consent sends nothing and is no
// failure: the preview already called them excluded, and the rule goes on.
TEST_F(OccasionEngine, ADayOfUnknownConsentOnlyCompletesAndKeepsTheRuleActive) {
  ContactSpec s;
  s.birthday = "1990-03-14";
  s.consent = "unknown";
  add_contact(s);
  app.clock->set(utc("2026-03-14", 8));
  ojson r = rule("Unknown only");
  r["status"] = "active";
  // The audience admits unknown consent, yet the only contact is counted as skipped and no
  // campaign is created.
  r["audience"]["consentStates"] = {"opted_in", "unknown"};
  const std::string id = save(r)["id"];
  app.clock->set(utc("2026-03-14", 9));
  pass();
  EXPECT_EQ(runs_of(id), V{"2026-03-14:completed"});
  EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", id), "active");
  EXPECT_EQ(scalar("SELECT skipped_count FROM occasion_runs WHERE rule_id=?1", id), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);
}

TEST(OccasionRunFailure, EachCauseHasItsCode) {
  // The same conflict kind maps to different codes according to its detail text. The message
  // therefore decides between template, account, no-recipient and generic failure. The database
  // error and unmatched conflicts fall back to OCCASION_PREPARE_FAILED.
  struct Case {
    AppError error;
    const char* code;
  } cases[] = {
      {AppError::conflict("choose an approved Meta template for this account"), "OCCASION_TEMPLATE_UNAVAILABLE"},
      {AppError::conflict("approved Meta template is unavailable"), "OCCASION_TEMPLATE_UNAVAILABLE"},
      {AppError::auth_required("messaging account must be connected"), "OCCASION_ACCOUNT_UNAVAILABLE"},
      {AppError::transport_unavailable("transport adapter unavailable"), "OCCASION_ACCOUNT_UNAVAILABLE"},
      {AppError::conflict("account sending health policy prevents campaign finalization"),
       "OCCASION_ACCOUNT_UNAVAILABLE"},
      {AppError::conflict("campaign safety checks blocked finalization: no_eligible_recipients"),
       "OCCASION_NO_ELIGIBLE_RECIPIENTS"},
      {AppError::conflict("campaign safety checks blocked finalization: variant_unassigned"),
       "OCCASION_PREPARE_FAILED"},
      {AppError::database("disk I/O error"), "OCCASION_PREPARE_FAILED"},
      {AppError::conflict("something else"), "OCCASION_PREPARE_FAILED"},
  };
  for (const Case& c : cases) EXPECT_STREQ(OccasionService::run_failure_code(c.error), c.code) << c.error.detail;
}

TEST_F(OccasionEngine, APassPreparesAtMostTenRulesTheMostOverdueFirst) {
  std::vector<std::string> ids;
  // Eleven rules are all due at 09:00. ids[3] is then moved one second later, so it is the least
  // overdue of them at 09:30.
  for (int i = 0; i < 11; ++i) ids.push_back(due_rule("2026-03-14", "catch_up", 24, std::nullopt, "Rule " + std::to_string(i)));
  // The eleventh is the least overdue.
  app.db([&](Connection& c) {
    c.execute("UPDATE occasion_rules SET next_run_at=next_run_at+1000 WHERE id=?1", ids[3]);
  });
  app.clock->set(utc("2026-03-14", 9, 30));
  pass();
  // One pass prepares ten runs and leaves ids[3] for the next pass.
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_runs"), 10);
  EXPECT_TRUE(runs_of(ids[3]).empty());
  pass();
  EXPECT_EQ(runs_of(ids[3]), V{"2026-03-14:completed"});
  // Paused, draft and archived rules are never due.
  const std::string paused = due_rule("2026-03-15");
  app.ok("control_occasion", control(paused, "pause"));
  app.clock->set(utc("2026-03-15", 9, 30));
  pass();
  EXPECT_TRUE(runs_of(paused).empty());
}

TEST_F(OccasionEngine, RunsAreNamedByTheLocalDateOfTheirZone) {
  app.clock->set(utc("2026-03-13", 10));
  ojson r = rule();
  r["status"] = "active";
  r["schedule"]["timeZone"] = "Asia/Kuala_Lumpur";
  // The zone is UTC+8, so 00:30 local falls at 16:30 UTC on the previous UTC day. The run is named
  // by the local date, one day after the UTC date of the pass.
  r["schedule"]["sendTime"] = "00:30";
  const std::string id = save(r)["id"];
  EXPECT_EQ(next_run(id), utc("2026-03-13", 16, 30));
  app.clock->set(utc("2026-03-13", 16, 30));
  pass();
  EXPECT_EQ(runs_of(id), V{"2026-03-14:completed"});
  EXPECT_EQ(next_run(id), utc("2026-03-14", 16, 30));
}
