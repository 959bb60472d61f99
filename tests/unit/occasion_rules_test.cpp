// Occasion rules through their commands: saving and its checks, reading back,
// the rule list with its summary, skips and the rule actions.
#include "occasions_fixture.h"

using namespace occasion_test;

namespace {

// Fixture for the rule command tests; it adds nothing to OccasionTest.
class OccasionRules : public OccasionTest {};

}  // namespace

// Erasing audience and schedule from the fixture rule leaves the save to fill both with defaults.
TEST_F(OccasionRules, ARuleWithoutAudienceAndScheduleTakesTheDefaults) {
  ojson in = rule();
  in.erase("audience");
  in.erase("schedule");
  ojson saved = save(in);
  // Audience and schedule are compared as dumped strings, so both the values and the key order are
  // fixed.
  EXPECT_EQ(saved["audience"].dump(), R"({"tagIds":[],"excludedTagIds":[],"contactIds":[],"consentStates":[]})");
  EXPECT_EQ(saved["schedule"].dump(),
            R"({"offsetDays":0,"sendTime":"09:00","timeZone":"Asia/Kuala_Lumpur","missedRunPolicy":"catch_up",)"
            R"("catchUpHours":24,"feb29Policy":"feb_28","startsOn":null,"endsOn":null})");
  // The saved rule also carries the names of its account and template and the template's language,
  // read through its references.
  EXPECT_EQ(saved["accountName"], "Shop");
  EXPECT_EQ(saved["templateName"], "birthday_wishes");
  EXPECT_EQ(saved["templateLanguage"], "en_US");
  // The empty consent filter is stored as an empty JSON array rather than as null.
  EXPECT_EQ(text("SELECT consent_states_json FROM occasion_rules WHERE id=?1", saved["id"]), "[]");

  // The edit form comes back in the save input's shape, keys in order.
  ojson form = app.ok("get_occasion", {{"input", {{"id", saved["id"]}}}});
  std::vector<std::string> keys;
  // Keys are collected in iteration order, so the check fails if get_occasion returns the same
  // keys in another order.
  for (auto it = form.begin(); it != form.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "accountId", "name", "description", "occasionType", "dateFieldKey",
                                            "defaultTemplateId", "matchPreferredLanguage", "audience", "schedule",
                                            "status"}));
  // The schedule read back equals the one the save returned, defaults included.
  EXPECT_EQ(form["schedule"], saved["schedule"]);
}

// Every case changes one field of the fixture rule and must be refused with its code and, where
// one is given, its detail.
TEST_F(OccasionRules, SaveRefusesInvalidRules) {
  auto with = [&](std::function<void(ojson&)> change) {
    ojson in = rule();
    change(in);
    return in;
  };
  // One space, 119 letters and one space make 121 characters. This is refused, though only 119
  // remain after trimming; the accepted counterpart in the next test has 120.
  const std::string spaced_119 = " " + std::string(119, 'a') + " ";
  struct Case {
    const char* what;
    ojson input;
    const char* code;
    const char* detail;
  } cases[] = {
      {"blank account", with([](ojson& r) { r["accountId"] = " "; }), "VALIDATION_ERROR", "occasion account is required"},
      {"blank name", with([](ojson& r) { r["name"] = "\u3000"; }), "VALIDATION_ERROR", "occasion name is required"},
      {"name counted before trimming", with([&](ojson& r) { r["name"] = spaced_119; }), "VALIDATION_ERROR",
       "occasion name or description is too long"},
      {"long description", with([](ojson& r) { r["description"] = std::string(501, 'd'); }), "VALIDATION_ERROR",
       "occasion name or description is too long"},
      {"type", with([](ojson& r) { r["occasionType"] = "wedding"; }), "VALIDATION_ERROR",
       "invalid occasion type or status"},
      {"status case", with([](ojson& r) { r["status"] = "Active"; }), "VALIDATION_ERROR",
       "invalid occasion type or status"},
      {"offset below", with([](ojson& r) { r["schedule"]["offsetDays"] = -366; }), "VALIDATION_ERROR",
       "invalid occasion schedule"},
      {"offset above", with([](ojson& r) { r["schedule"]["offsetDays"] = 366; }), "VALIDATION_ERROR",
       "invalid occasion schedule"},
      {"catch-up 0", with([](ojson& r) { r["schedule"]["catchUpHours"] = 0; }), "VALIDATION_ERROR",
       "invalid occasion schedule"},
      {"catch-up 169", with([](ojson& r) { r["schedule"]["catchUpHours"] = 169; }), "VALIDATION_ERROR",
       "invalid occasion schedule"},
      {"missed-run policy", with([](ojson& r) { r["schedule"]["missedRunPolicy"] = "later"; }), "VALIDATION_ERROR",
       "invalid occasion schedule"},
      {"send time", with([](ojson& r) { r["schedule"]["sendTime"] = "9:00"; }), "VALIDATION_ERROR",
       "occasion send time must use HH:MM"},
      {"zone", with([](ojson& r) { r["schedule"]["timeZone"] = "Asia/Atlantis"; }), "VALIDATION_ERROR",
       "occasion time zone must be a valid IANA zone"},
      {"consent word case", with([](ojson& r) { r["audience"]["consentStates"] = {"Opted_in"}; }), "VALIDATION_ERROR",
       "invalid occasion consent filter"},
      {"account with a trailing space", with([&](ojson& r) { r["accountId"] = account + " "; }), "VALIDATION_ERROR",
       "occasion account was not found"},
      {"custom date key without a field", with([](ojson& r) { r["dateFieldKey"] = "custom:nothing"; }),
       "VALIDATION_ERROR", "custom occasion date variable was not found"},
      {"active rule past its end date",
       with([](ojson& r) {
         // An active rule whose end date is in the past has no next run, and the save is refused.
         r["status"] = "active";
         r["schedule"]["endsOn"] = "2020-01-01";
       }),
       "VALIDATION_ERROR", "occasion schedule has no next run"},
      {"update of a rule that does not exist", with([](ojson& r) { r["id"] = "no-such-rule"; }), "NOT_FOUND", ""},
  };
  // An empty detail means only the code is checked, as with NOT_FOUND.
  for (const Case& c : cases) {
    ojson e = save_err(c.input);
    EXPECT_EQ(e["code"], c.code) << c.what;
    if (*c.detail) {
      EXPECT_EQ(e["detailSafe"], c.detail) << c.what;
    }
  }
  // None of the failed saves left a rule or an audit row behind.
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_rules"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='occasion.saved'"), 0);

  // A fraction is no whole number of days: the argument is not read at all.
  ojson in = rule();
  // A fractional offset fails while the arguments are read, before any check runs, and the
  // plain-text error names the field.
  in["schedule"]["offsetDays"] = 1.5;
  EXPECT_NE(app.plain("save_occasion", {{"input", in}}).find("offsetDays"), std::string::npos);
}

// Offsets of -365 and 365 and catch-up hours of 1 and 168 are the accepted ends of ranges whose
// outer neighbours the previous test refuses.
TEST_F(OccasionRules, SaveAcceptsTheBoundsAndStoresTrimmedValues) {
  for (int64_t offset : {-365, 365}) {
    ojson in = rule();
    in["schedule"]["offsetDays"] = offset;
    EXPECT_EQ(save(in)["schedule"]["offsetDays"], offset);
  }
  for (int64_t hours : {1, 168}) {
    ojson in = rule();
    in["schedule"]["catchUpHours"] = hours;
    EXPECT_EQ(save(in)["schedule"]["catchUpHours"], hours);
  }
  // 118 letters between two spaces, 120 characters before trimming, are accepted and stored as the
  // 118 letters alone.
  ojson in = rule(" " + std::string(118, 'n') + " ");
  in["description"] = "   ";
  ojson saved = save(in);
  EXPECT_EQ(saved["name"], std::string(118, 'n'));
  EXPECT_EQ(saved["description"], "");
  // An all-space description reads back as an empty string but is stored as NULL.
  EXPECT_EQ(scalar("SELECT description IS NULL FROM occasion_rules WHERE id=?1", saved["id"]), 1);
  // A custom date key typed in another case is no custom key, and no kind ties type and key.
  ojson other = rule();
  // "Custom:" with a capital letter is not the custom prefix, so no field lookup happens and the
  // key is stored as given, even on a custom_date rule.
  other["dateFieldKey"] = "Custom:whatever";
  other["occasionType"] = "custom_date";
  EXPECT_EQ(save(other)["dateFieldKey"], "Custom:whatever");
}

// Each case saves the fixture rule with another default template. Accepted ones come back with
// that id; refused ones fail with CONFLICT and one fixed message.
TEST_F(OccasionRules, TheDefaultTemplateMustBeApprovedForTheAccount) {
  const std::string other_account = add_account("Other");
  struct Case {
    const char* what;
    std::string templ;
    bool ok;
  } cases[] = {
      {"approved in lower case", add_template(account, "a", "en_US", "reviewed", std::string("approved")), true},
      {"no Meta status yet", add_template(account, "b", "en_US", "reviewed", std::nullopt), true},
      {"rejected at Meta", add_template(account, "c", "en_US", "reviewed", std::string("REJECTED")), false},
      {"not reviewed here", add_template(account, "d", "en_US", "pending"), false},
      {"another account's", add_template(other_account, "e", "en_US"), false},
  };
  // Both statuses passed to add_template matter. An approved remote status in lower case, or none
  // at all, is accepted. A rejected one, a pending local review or another account's template is
  // refused.
  for (const Case& c : cases) {
    ojson in = rule();
    in["defaultTemplateId"] = c.templ;
    if (c.ok) {
      EXPECT_EQ(save(in)["defaultTemplateId"], c.templ) << c.what;
    } else {
      ojson e = save_err(in);
      EXPECT_EQ(e["code"], "CONFLICT") << c.what;
      EXPECT_EQ(e["detailSafe"], "choose an approved Meta template for this account") << c.what;
    }
  }
}

// Only an active field of type date makes a custom key valid; an inactive date field and a text
// field both read as not found.
TEST_F(OccasionRules, CustomDateKeysNeedAnActiveDateField) {
  struct Case {
    const char* what;
    std::string field;
    bool ok;
  } cases[] = {{"active date field", add_date_field(), true},
               {"inactive date field", add_date_field("date", false), false},
               {"text field", add_date_field("text"), false}};
  for (const Case& c : cases) {
    ojson in = rule();
    in["dateFieldKey"] = "custom:" + c.field;
    if (c.ok) {
      EXPECT_TRUE(save(in).is_object()) << c.what;
    } else {
      EXPECT_EQ(save_err(in)["detailSafe"], "custom occasion date variable was not found") << c.what;
    }
  }
}

TEST_F(OccasionRules, ActiveRulesGetTheirNextRunFromTheMomentOfSaving) {
  app.clock->set(utc("2026-03-14", 8));
  ojson in = rule();
  in["status"] = "active";
  ojson saved = save(in);
  // Saved at 08:00 on 14 March, the 09:00 run of the same day is still ahead.
  EXPECT_EQ(saved["nextRunAt"], utc("2026-03-14", 9));
  in["id"] = saved["id"];
  app.clock->set(utc("2026-03-14", 10));
  // Saved again at 10:00, after today's 09:00, the next run moves to 09:00 on 15 March.
  EXPECT_EQ(save(in)["nextRunAt"], utc("2026-03-15", 9));
  in["status"] = "paused";
  // A paused rule has no next run.
  EXPECT_TRUE(save(in)["nextRunAt"].is_null());
  // Every save writes one audit row, creation and update alike.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE event_type='occasion.saved' AND entity_type='occasion_rule' "
                   "AND entity_id=?1 AND actor_type='local_user' AND summary_json_redacted='{}'",
                   saved["id"]),
            3);
}

TEST_F(OccasionRules, ARuleAndItsAuditRowAreStoredTogetherOrNotAtAll) {
  ojson saved = save(rule());
  // A temporary trigger aborts every insert of an occasion.saved audit row, so any save that
  // writes one fails.
  app.db([](Connection& c) {
    c.exec(
        "CREATE TEMP TRIGGER refuse_occasion_audit BEFORE INSERT ON audit_events WHEN new.event_type='occasion.saved' "
        "BEGIN SELECT RAISE(ABORT,'audit refused'); END");
  });
  // Both a new rule and an update of the existing one fail with DATABASE_ERROR.
  EXPECT_EQ(save_err(rule("Second"))["code"], "DATABASE_ERROR");
  ojson in = rule("Renamed");
  in["id"] = saved["id"];
  EXPECT_EQ(save_err(in)["code"], "DATABASE_ERROR");
  // One rule remains under its first name, so neither the insert nor the rename outlasted the
  // failed audit row.
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_rules"), 1);
  EXPECT_EQ(text("SELECT name FROM occasion_rules WHERE id=?1", saved["id"]), "Birthday wishes");
}

TEST_F(OccasionRules, StoredRulesStayReadableWhenTheirReferencesChange) {
  ojson saved = save(rule());
  const std::string id = saved["id"];
  app.db([&](Connection& c) {
    // A tag list holding a number next to a string cannot be read as a list of ids and reads back
    // as an empty list.
    c.execute("UPDATE occasion_rules SET tag_ids_json='[\"a\",1]' WHERE id=?1", id);
    // With its template archived, the rule is still listed with the template's name, but a save
    // that refers to it conflicts.
    c.execute("UPDATE message_templates SET archived_at=1 WHERE id=?1", templ);
  });
  ojson got = app.ok("list_occasions", {{"query", {{"includeArchived", false}, {"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(got["data"][0]["audience"]["tagIds"], ojson::array());
  EXPECT_EQ(got["data"][0]["templateName"], "birthday_wishes");
  ojson in = rule();
  in["id"] = id;
  EXPECT_EQ(save_err(in)["code"], "CONFLICT");
  // Archived rules are read but never saved.
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET archived_at=NULL WHERE id=?1", templ); });
  app.ok("control_occasion", control(id, "archive"));
  EXPECT_EQ(app.ok("get_occasion", {{"input", {{"id", id}}}})["id"], id);
  // The archived rule is still found by get_occasion, but a save to its id is NOT_FOUND.
  EXPECT_EQ(save_err(in)["code"], "NOT_FOUND");
}

TEST_F(OccasionRules, ListFiltersSearchesAndPages) {
  const std::string second = add_account("Second");
  const std::string second_templ = add_template(second, "welcome", "en_US");
  ojson a = rule("Birthday greetings");
  a["status"] = "active";
  save(a);
  // The clock ticks between saves so each rule has its own creation time; the list shows the
  // newest first.
  app.clock->advance(1);
  ojson b = rule("Anniversary");
  b["occasionType"] = "anniversary";
  b["dateFieldKey"] = "created_at";
  b["description"] = "A year with us";
  save(b);
  app.clock->advance(1);
  ojson c = rule("Second shop");
  c["accountId"] = second;
  c["defaultTemplateId"] = second_templ;
  save(c);

  // Fills in includeArchived, page and pageSize where the query leaves them out, and returns the
  // names in listed order.
  auto names = [&](ojson query) {
    if (query.is_null()) query = ojson::object();
    query["includeArchived"] = query.value("includeArchived", false);
    query["page"] = query.value("page", 1);
    query["pageSize"] = query.value("pageSize", 50);
    std::vector<std::string> out;
    const ojson page = app.ok("list_occasions", {{"query", query}});
    for (const auto& r : page["data"]) out.push_back(r["name"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names({}), (V{"Second shop", "Anniversary", "Birthday greetings"}));
  // "all" for status and type and an empty account id filter nothing out.
  EXPECT_EQ(names({{"status", "all"}, {"occasionType", "all"}, {"accountId", ""}}), names({}));
  // An empty status is no wildcard: it matches no rule.
  EXPECT_EQ(names({{"status", ""}}), V{});
  EXPECT_EQ(names({{"status", "active"}}), V{"Birthday greetings"});
  EXPECT_EQ(names({{"occasionType", "anniversary"}}), V{"Anniversary"});
  EXPECT_EQ(names({{"accountId", second}}), V{"Second shop"});
  // The search is trimmed and ignores case, and it also looks in the description.
  EXPECT_EQ(names({{"search", "  BIRTH "}}), V{"Birthday greetings"});
  EXPECT_EQ(names({{"search", "year with"}}), V{"Anniversary"});
  EXPECT_EQ(names({{"search", "%"}}).size(), 3u);
  // With two rules per page, page 2 holds only the third and oldest rule.
  EXPECT_EQ(names({{"page", 2}, {"pageSize", 2}}), V{"Birthday greetings"});
  ojson beyond = app.ok("list_occasions", {{"query", {{"includeArchived", false}, {"page", 9}, {"pageSize", 2}}}});
  EXPECT_EQ(beyond["data"], ojson::array());
  // Past the last page the data is empty, but total still counts all three.
  EXPECT_EQ(beyond["total"], 3);

  // Page 0, page size 0 and page size 51 are refused by both the rule list and the run list, so
  // sizes run from 1 to 50.
  for (auto [page, size] : {std::pair{0, 10}, std::pair{1, 0}, std::pair{1, 51}}) {
    ojson q{{"includeArchived", false}, {"page", page}, {"pageSize", size}};
    EXPECT_EQ(app.err("list_occasions", {{"query", q}})["detailSafe"], "invalid occasion page bounds");
    EXPECT_EQ(app.err("list_occasion_runs", {{"query", {{"page", page}, {"pageSize", size}}}})["detailSafe"],
              "invalid occasion page bounds");
  }
}

TEST_F(OccasionRules, SummaryCountsTheWholeWorkspace) {
  app.clock->set(utc("2026-03-14", 10));
  ojson active = rule("Active");
  active["status"] = "active";
  // Saved at 10:00, after the 09:00 send time, so its next run is 15 March.
  const std::string active_id = save(active)["id"];
  // Due exactly 30 days from now still counts as upcoming.
  ojson later = rule("Later");
  later["status"] = "active";
  // 13 April at 10:00 is exactly 30 days after 14 March at 10:00, the inner edge of the upcoming
  // window.
  later["schedule"]["startsOn"] = "2026-04-13";
  later["schedule"]["sendTime"] = "10:00";
  const std::string later_id = save(later)["id"];
  ojson far = rule("Far");
  far["status"] = "active";
  // Starting on 14 April, its first run lies beyond the 30 days.
  far["schedule"]["startsOn"] = "2026-04-14";
  save(far);
  const std::string draft_id = save(rule("Draft with a failed run"))["id"];
  const std::string archived_id = save(rule("Archived"))["id"];
  app.ok("control_occasion", control(archived_id, "archive"));
  // Each rule gets a completed and a failed run; the draft's failed run is the later one, the
  // active rule's the earlier.
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO occasion_runs(id,rule_id,local_run_date,scheduled_at,status,created_at,updated_at) VALUES"
        "('r1',?1,'2026-03-01',1,'completed',1,1),('r2',?1,'2026-03-02',2,'failed',1,1),"
        "('r3',?2,'2026-03-01',1,'failed',1,1),('r4',?2,'2026-03-02',2,'completed',1,1)",
        draft_id, active_id);
  });
  EXPECT_EQ(scalar("SELECT next_run_at FROM occasion_rules WHERE id=?1", later_id), utc("2026-04-13", 10));
  ojson q{{"includeArchived", true}, {"status", "draft"}, {"page", 1}, {"pageSize", 1}};
  ojson summary = app.ok("list_occasions", {{"query", q}})["summary"];
  // There are three active rules, two of them due within 30 days, and only the draft whose later
  // run failed needs attention. The query's filters and page size do not narrow the summary.
  EXPECT_EQ(summary.dump(), R"({"active":3,"upcoming30Days":2,"attention":1})");
  // A paused rule whose template is gone needs attention too.
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET archived_at=1 WHERE id=?1", templ); });
  // With the shared template archived, four of the five rules now need attention.
  EXPECT_EQ(app.ok("list_occasions", {{"query", q}})["summary"]["attention"], 4);
}

TEST_F(OccasionRules, ActionsMoveTheRuleAndRefuseWhatTheyCannotDo) {
  app.clock->set(utc("2026-03-14", 10));
  const std::string id = save(rule("Birthday"))["id"];

  ojson active = app.ok("control_occasion", control(id, "activate"));
  EXPECT_EQ(active["status"], "active");
  // Activated at 10:00 on 14 March, after the 09:00 send time, so the first run is on 15 March.
  EXPECT_EQ(active["nextRunAt"], utc("2026-03-15", 9));
  ojson paused = app.ok("control_occasion", control(id, "pause"));
  EXPECT_EQ(paused["status"], "paused");
  EXPECT_TRUE(paused["nextRunAt"].is_null());
  EXPECT_EQ(app.ok("control_occasion", control(id, "resume"))["status"], "active");

  // The clone gets a new id, the name with " (copy)" added and the draft status, whatever the
  // source's status.
  ojson copy = app.ok("control_occasion", control(id, "clone"));
  EXPECT_EQ(copy["name"], "Birthday (copy)");
  EXPECT_EQ(copy["status"], "draft");
  EXPECT_NE(copy["id"], id);

  struct Refusal {
    const char* what;
    ojson args;
    const char* code;
    const char* detail;
  } refusals[] = {
      {"capital letter", control(id, "Pause"), "VALIDATION_ERROR", "unsupported occasion action"},
      {"unknown word", control(id, "restart"), "VALIDATION_ERROR", "unsupported occasion action"},
      {"delete without confirmation", control(id, "delete"), "VALIDATION_ERROR", "unsupported occasion action"},
      {"delete confirmed false", control(id, "delete", false), "VALIDATION_ERROR", "unsupported occasion action"},
      {"pause of a missing rule", control("missing", "pause"), "NOT_FOUND", ""},
      {"activate of a missing rule", control("missing", "activate"), "NOT_FOUND", ""},
  };
  // Every refusal fails with its code and, where given, its message. Actions are matched
  // case-sensitively, and delete needs confirmed set to true.
  for (const Refusal& r : refusals) {
    ojson e = app.err("control_occasion", r.args);
    EXPECT_EQ(e["code"], r.code) << r.what;
    if (*r.detail) {
      EXPECT_EQ(e["detailSafe"], r.detail) << r.what;
    }
  }
  // None of the refusals changed the rule: it is still active.
  EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", id), "active");

  // Activation checks the rule's references again.
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_status='PAUSED' WHERE id=?1", templ); });
  // The clone, still a draft, refers to the now paused template, so its activation conflicts and
  // it stays a draft.
  EXPECT_EQ(app.err("control_occasion", control(copy["id"], "activate"))["code"], "CONFLICT");
  EXPECT_EQ(text("SELECT status FROM occasion_rules WHERE id=?1", copy["id"]), "draft");
  // The template is approved again, so the later steps are not refused on its account.
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_status='APPROVED' WHERE id=?1", templ); });

  // Archive is one-way; archive and delete of nothing succeed.
  EXPECT_TRUE(app.ok("control_occasion", control(id, "archive")).is_null());
  EXPECT_EQ(app.err("control_occasion", control(id, "activate"))["code"], "NOT_FOUND");
  EXPECT_EQ(app.err("control_occasion", control(id, "pause"))["code"], "NOT_FOUND");
  // The archived row is kept with status paused and no next run.
  EXPECT_EQ(text("SELECT status||':'||(next_run_at IS NULL) FROM occasion_rules WHERE id=?1", id), "paused:1");
  // A clone of the archived rule is not archived itself.
  ojson revived = app.ok("control_occasion", control(id, "clone"));
  EXPECT_TRUE(revived["archivedAt"].is_null());
  // Archive and delete of an id that does not exist return null without an error.
  EXPECT_TRUE(app.ok("control_occasion", control("missing", "archive")).is_null());
  EXPECT_TRUE(app.ok("control_occasion", control("missing", "delete", true)).is_null());

  // Deleting a rule takes its runs and skips along, never the campaigns they made.
  const std::string contact = add_contact({});
  app.ok("skip_occasion", {{"input", {{"ruleId", id}, {"contactId", contact}, {"occurrenceKey", "2026:03-14"}}}});
  // A run, a running campaign and the link between them are inserted straight into the tables for
  // the rule about to be deleted.
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO occasion_runs(id,rule_id,local_run_date,scheduled_at,status,created_at,updated_at) "
        "VALUES('run',?1,'2026-03-14',1,'queued',1,1)",
        id);
    c.execute(
        "INSERT INTO campaigns(id,workspace_id,account_id,name,status,created_at,updated_at) "
        "VALUES('camp','local',?1,'Birthday · 2026-03-14','running',1,1)",
        account);
    c.execute(
        "INSERT INTO occasion_run_campaigns(id,run_id,campaign_id,language_code,draft_json,created_at,updated_at) "
        "VALUES('link','run','camp','en_US','{}',1,1)");
  });
  // Deleting with confirmation removes the rule's skip, its run and the run's campaign link, while
  // the campaign row stays.
  EXPECT_TRUE(app.ok("control_occasion", control(id, "delete", true)).is_null());
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_runs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_run_campaigns"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_skips"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE id='camp'"), 1);
  // Only the clones wrote audit rows beyond the saves.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='occasion.saved'"), 3);
}

TEST_F(OccasionRules, SkipsAreRecordedOnceAndFailuresAreReported) {
  const std::string id = save(rule())["id"];
  const std::string contact = add_contact({});
  ojson in{{"input", {{"ruleId", id}, {"contactId", contact}, {"occurrenceKey", "2026:03-14"}}}};
  EXPECT_TRUE(app.ok("skip_occasion", in).is_null());
  // A second skip of the same rule, contact and key returns null and adds no row.
  EXPECT_TRUE(app.ok("skip_occasion", in).is_null());
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_skips"), 1);
  ojson missing{{"input", {{"ruleId", id}, {"contactId", "nobody"}, {"occurrenceKey", "2026:03-14"}}}};
  // A skip for a contact id that has no row fails as a database error.
  EXPECT_EQ(app.err("skip_occasion", missing)["code"], "DATABASE_ERROR");
}

TEST_F(OccasionRules, RunHistorySettlesQueuedRunsOnceTheirCampaignsFinish) {
  const std::string id = save(rule())["id"];
  // Inserts a campaign for the fixture account whose name is its id, with the given status.
  auto campaign = [&](const std::string& cid, const std::string& status) {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO campaigns(id,workspace_id,account_id,name,status,created_at,updated_at) "
          "VALUES(?1,'local',?2,?1,?3,1,1)",
          cid, account, status);
    });
  };
  // Inserts a queued run whose id doubles as its local run date, and links it to each campaign
  // with a language code of its own per link (l0, l1, ...).
  auto run = [&](const std::string& rid, int64_t at, std::vector<std::string> campaigns) {
    app.db([&](Connection& c) {
      c.execute(
          "INSERT INTO occasion_runs(id,rule_id,local_run_date,scheduled_at,status,created_at,updated_at) "
          "VALUES(?1,?2,?1,?3,'queued',1,1)",
          rid, id, at);
      int n = 0;
      for (const std::string& cid : campaigns)
        c.execute(
            "INSERT INTO occasion_run_campaigns(id,run_id,campaign_id,language_code,draft_json,created_at,"
            "updated_at) VALUES(?1,?2,?3,?4,'{}',1,1)",
            rid + cid, rid, cid, "l" + std::to_string(n++));
    });
  };
  campaign("done", "completed");
  campaign("busy", "running");
  campaign("stopped", "cancelled");
  campaign("done2", "completed");
  // Four runs: one waits on a running campaign, one has a cancelled campaign, one has no
  // campaigns, and one links to a campaign with no row.
  run("2026-01-01", 10, {"done", "busy"});
  run("2026-01-02", 20, {"done2", "stopped"});
  run("2026-01-03", 30, {});
  run("2026-01-04", 40, {"deleted-campaign"});
  app.db([&](Connection& c) {
    // Four recipients: two acknowledged, one failed and one ambiguous.
    c.execute(
        "INSERT INTO campaign_recipients(id,campaign_id,destination_normalized,consent_snapshot,status) VALUES"
        "('p1','done','+1','opted_in','acknowledged'),('p2','done','+2','opted_in','failed'),"
        "('p3','busy','+3','opted_in','ambiguous'),('p4','busy','+4','opted_in','acknowledged')");
  });
  app.clock->set(utc("2026-02-01"));
  ojson page = app.ok("list_occasion_runs", {{"query", {{"ruleId", id}, {"page", 1}, {"pageSize", 10}}}});
  std::vector<std::string> got;
  // Runs come newest scheduled first. The 01-02 run fails because one of its campaigns was
  // cancelled, and the 01-03 run, with no campaigns, stays queued.
  for (const auto& r : page["data"]) got.push_back(r["localRunDate"].get<std::string>() + ":" + r["status"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"2026-01-04:completed", "2026-01-03:queued", "2026-01-02:failed",
                                           "2026-01-01:queued"}));
  // The run whose only link has no campaign is settled as completed at the moment of the listing,
  // 2026-02-01.
  EXPECT_EQ(page["data"][0]["completedAt"], utc("2026-02-01"));
  EXPECT_EQ(page["data"][3]["accepted"], 2);
  // The 01-01 run counts its acknowledged recipients, p1 and p4, as accepted, and the failed p2
  // and the ambiguous p3 as failed.
  EXPECT_EQ(page["data"][3]["failed"], 2);
  EXPECT_EQ(page["data"][3]["ruleName"], "Birthday wishes");

  // Once the last campaign finishes, the next listing completes the run.
  app.db([](Connection& c) { c.execute("UPDATE campaigns SET status='completed' WHERE id='busy'"); });
  page = app.ok("list_occasion_runs", {{"query", {{"page", 1}, {"pageSize", 10}}}});
  // With "busy" completed, the 01-01 run settles to completed at this listing.
  EXPECT_EQ(page["data"][3]["status"], "completed");
  EXPECT_EQ(page["total"], 4);
  // The filters are used as given: an empty rule id matches no run.
  EXPECT_EQ(app.ok("list_occasion_runs", {{"query", {{"ruleId", ""}, {"page", 1}, {"pageSize", 10}}}})["total"], 0);
  // Filtering by the fixture account finds all four runs of the rule.
  EXPECT_EQ(app.ok("list_occasion_runs", {{"query", {{"accountId", account}, {"page", 1}, {"pageSize", 10}}}})["total"],
            4);
}

// A test contact the campaign's checks would leave out is refused in words
// that say why, before a campaign is made for it.
TEST_F(OccasionRules, ATestContactTheChecksWouldLeaveOutIsRefusedWithItsReason) {
  auto contact = [&](const char* consent, bool phone = true) {
    ContactSpec s;
    s.consent = consent;
    s.phone = phone;
    return add_contact(s);
  };
  // Four contacts each fail one check (unknown consent, opted out, suppressed, no phone); the
  // fifth passes them all.
  const std::string unknown = contact("unknown");
  const std::string opted_out = contact("opted_out");
  const std::string opted_in = contact("opted_in");
  const std::string suppressed = contact("opted_in");
  suppress(suppressed);
  const std::string no_phone = contact("opted_in", false);
  struct Case {
    std::string contact;
    std::vector<std::string> consent_states;
    const char* detail;
  } cases[] = {
      {unknown, {"opted_in", "unknown"},
       "the test contact's consent is unknown, and occasion messages go only to contacts who opted in"},
      {unknown, {}, "the test contact's consent is unknown, and occasion messages go only to contacts who opted in"},
      {opted_out, {"opted_in"}, "the test contact opted out of messages"},
      {suppressed, {"opted_in"}, "the test contact's number is on the suppression list"},
      {opted_in, {"unknown"}, "the test contact's consent state is not one this occasion's audience admits"},
      {no_phone, {"opted_in"}, "the test contact has no phone number"},
  };
  // Each case sends a confirmed test of the fixture rule with the given consent states. An unknown
  // consent is refused even when the audience admits unknown, and an opted-in contact is refused
  // when the audience admits only unknown.
  for (const Case& c : cases) {
    ojson draft = rule();
    draft["audience"]["consentStates"] = c.consent_states;
    const ojson e =
        app.err("test_occasion", {{"input", {{"draft", draft}, {"contactId", c.contact}, {"confirmed", true}}}});
    EXPECT_EQ(e["code"], "CONFLICT") << c.detail;
    EXPECT_EQ(e["detailSafe"], c.detail);
  }
  // No refused test left a campaign behind.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);
}

TEST_F(OccasionRules, TestSendRefusalsComeBeforeAnyCampaign) {
  const std::string contact = add_contact({});
  auto test_send = [&](const ojson& draft, bool confirmed) {
    return app.err("test_occasion", {{"input", {{"draft", draft}, {"contactId", contact}, {"confirmed", confirmed}}}});
  };
  ojson invalid = rule("");
  // With the draft invalid and no confirmation, the missing confirmation is reported first.
  EXPECT_EQ(test_send(invalid, false)["detailSafe"], "test send confirmation is required");
  // Once confirmed, the same empty name fails validation.
  EXPECT_EQ(test_send(invalid, true)["detailSafe"], "occasion name is required");
  ojson unapproved = rule();
  // A template added with the status draft is refused like an unapproved one.
  unapproved["defaultTemplateId"] = add_template(account, "draft_only", "en_US", "draft");
  ojson e = test_send(unapproved, true);
  EXPECT_EQ(e["code"], "CONFLICT");
  EXPECT_EQ(e["detailSafe"], "choose an approved Meta template for this account");
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);
  // A missing confirmation is an argument error, not a refusal.
  ojson in{{"draft", rule()}, {"contactId", contact}};
  // Leaving out confirmed fails while the arguments are read, and the plain-text error names the
  // field.
  EXPECT_NE(app.plain("test_occasion", {{"input", in}}).find("confirmed"), std::string::npos);
}
