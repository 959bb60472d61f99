// The occurrences of a rule on a run date, through preview and the upcoming
// list: the date conditions, 29 February, offsets, the exclusion order and the
// template language of each record.
#include <set>

#include "application/occasions/occasion_engine_rules.h"
#include "occasions_fixture.h"

using namespace occasion_test;

namespace {

// Fixture for the occurrence tests; its one helper reduces a one-day preview to each contact's
// verdict, keyed by contact name.
class OccasionOccurrences : public OccasionTest {
 protected:
  // contact name -> reason ("eligible" when none), for one run date.
  std::map<std::string, std::string> verdicts(const ojson& draft, const char* day) {
    std::map<std::string, std::string> out;
    const ojson p = preview_day(draft, day);
    // Entries are keyed by contact name, so two occurrences under one name would leave only the
    // last; every test here gives its contacts distinct names.
    for (const auto& o : p["occurrences"])
      out[o["contactName"]] = o["exclusionReason"].is_null() ? "eligible" : o["exclusionReason"].get<std::string>();
    return out;
  }
};

using Verdicts = std::map<std::string, std::string>;

}  // namespace

// Each contact is built to fail exactly one check, so its reason shows which checks come first:
// phone before selection, tags and consent; selection before tags; a tag match before the excluded
// tag and consent.
TEST_F(OccasionOccurrences, ExclusionReasonsApplyInTheirOrder) {
  const std::string vip = add_tag("vip");
  const std::string staff = add_tag("staff");
  const std::string other = add_tag("other");
  // All contacts share the 14 March birthday, so each one occurs on the 2026-03-14 run date and
  // only the exclusion reason tells them apart.
  auto contact = [&](const char* name, bool phone, const char* consent, std::vector<std::string> tags) {
    ContactSpec s;
    s.name = name;
    s.birthday = "1990-03-14";
    s.phone = phone;
    s.consent = consent;
    std::string id = add_contact(s);
    for (const auto& t : tags) tag(id, t);
    return id;
  };
  // Without a phone nothing else is looked at.
  contact("no phone, not selected, staff", false, "opted_out", {staff});
  const std::string selected = contact("selected", true, "opted_in", {vip});
  contact("not selected", true, "opted_in", {vip});
  const std::string untagged = contact("untagged", true, "opted_in", {});
  const std::string vip_staff = contact("vip and staff", true, "opted_in", {vip, staff});
  const std::string unknown = contact("unknown consent", true, "unknown", {other});
  const std::string skipped = contact("skipped", true, "opted_in", {vip});

  ojson r = rule();
  // Only "not selected" has a matching tag but is left out of contactIds, and only "untagged" is
  // selected with no tag at all, so each reason comes from a single unmet condition.
  r["audience"] = {{"tagIds", {vip, other}},
                   {"excludedTagIds", {staff}},
                   {"contactIds", {selected, untagged, vip_staff, unknown, skipped}},
                   {"consentStates", {"opted_in"}}};
  EXPECT_EQ(verdicts(r, "2026-03-14"), (Verdicts{{"no phone, not selected, staff", "missing_phone"},
                                                 {"selected", "eligible"},
                                                 {"not selected", "not_selected"},
                                                 {"untagged", "tag_not_matched"},
                                                 {"vip and staff", "excluded_tag"},
                                                 {"unknown consent", "consent_not_matched"},
                                                 {"skipped", "eligible"}}));

  // A skip counts for the saved rule in the upcoming list, never in a preview.
  r["status"] = "active";
  const std::string id = save(r)["id"];
  // The occurrence key is the event year, a colon and the month-day, here 2026:03-14 for the
  // shared birthday.
  app.ok("skip_occasion", {{"input", {{"ruleId", id}, {"contactId", skipped}, {"occurrenceKey", "2026:03-14"}}}});
  EXPECT_EQ(verdicts(r, "2026-03-14")["skipped"], "eligible");
  // Setting the clock to the run date puts 14 March inside the seven-day window of the upcoming
  // list.
  app.clock->set(utc("2026-03-14"));
  ojson up = app.ok("list_upcoming_occasions", {{"query", {{"days", 7}, {"page", 1}, {"pageSize", 50}}}});
  // Of the two eligible preview contacts, "skipped" drops out through the saved skip, leaving one.
  ASSERT_EQ(up["total"], 1);
  EXPECT_EQ(up["data"][0]["contactName"], "selected");
  EXPECT_EQ(up["data"][0]["ruleId"], id);

  // With no consent states the rule's campaigns admit opted-in contacts only,
  // and the preview says so.
  EXPECT_EQ(verdicts(rule(), "2026-03-14")["unknown consent"], "consent_not_matched");
}

// What the run's campaign leaves out when it is finalised (suppression,
// opt-out, unknown consent under the occasions' fixed policy) is excluded
// already in the preview and the upcoming list, with its reason, so that
// "eligible" counts who will be messaged.
TEST_F(OccasionOccurrences, SendTimeExclusionsAreCountedBeforeActivation) {
  // These contacts keep whatever phone the fixture gives by default, so they differ only in
  // consent and suppression.
  auto contact = [&](const char* name, const char* consent) {
    ContactSpec s;
    s.name = name;
    s.birthday = "1990-03-14";
    s.consent = consent;
    return add_contact(s);
  };
  contact("opted in", "opted_in");
  contact("unknown", "unknown");
  contact("opted out", "opted_out");
  suppress(contact("suppressed", "opted_in"));
  suppress(contact("suppressed, unknown", "unknown"));

  // Each case sets only the audience consent states. The audience filter comes before suppression,
  // and suppression before the send-time consent checks: "suppressed, unknown" is
  // consent_not_matched when unknown is not admitted, but suppressed once it is.
  struct Case {
    const char* what;
    std::vector<std::string> consent_states;
    Verdicts expected;
  } cases[] = {
      {"no states: opted in only",
       {},
       {{"opted in", "eligible"},
        {"unknown", "consent_not_matched"},
        {"opted out", "consent_not_matched"},
        {"suppressed", "suppressed"},
        {"suppressed, unknown", "consent_not_matched"}}},
      {"unknown ticked",
       {"opted_in", "unknown"},
       {{"opted in", "eligible"},
        {"unknown", "unknown_consent"},
        {"opted out", "consent_not_matched"},
        {"suppressed", "suppressed"},
        {"suppressed, unknown", "suppressed"}}},
      {"every state",
       {"opted_in", "unknown", "opted_out"},
       {{"opted in", "eligible"},
        {"unknown", "unknown_consent"},
        {"opted out", "opted_out"},
        {"suppressed", "suppressed"},
        {"suppressed, unknown", "suppressed"}}},
  };
  for (const Case& c : cases) {
    ojson r = rule();
    // An empty vector sets consentStates to an empty array, which admits opted-in contacts only.
    r["audience"]["consentStates"] = c.consent_states;
    EXPECT_EQ(verdicts(r, "2026-03-14"), c.expected) << c.what;
  }

  ojson r = rule();
  r["audience"]["consentStates"] = {"opted_in", "unknown"};
  const ojson p = preview_day(r, "2026-03-14");
  // With opted_in and unknown admitted, only "opted in" passes. The other four are excluded as
  // unknown_consent, consent_not_matched and suppressed twice.
  EXPECT_EQ(p["eligible"], 1);
  EXPECT_EQ(p["excluded"], 4);
  r["status"] = "active";
  save(r);
  app.clock->set(utc("2026-03-14"));
  // The saved active rule gives the same single eligible occurrence in the upcoming list as in the
  // preview.
  const ojson up = app.ok("list_upcoming_occasions", {{"query", {{"days", 7}, {"page", 1}, {"pageSize", 50}}}});
  ASSERT_EQ(up["total"], 1);
  EXPECT_EQ(up["data"][0]["contactName"], "opted in");
}

// Each case previews one run date and checks which contacts occur, plus the event date, occurrence
// key and send time of every occurrence.
TEST_F(OccasionOccurrences, DateConditionsAndTheTwentyNinthOfFebruary) {
  auto born = [&](const char* name, const char* birthday) {
    ContactSpec s;
    s.name = name;
    s.birthday = birthday;
    return add_contact(s);
  };
  born("leapling", "1992-02-29");
  born("feb 28", "1985-02-28");
  born("mar 1", "1985-03-01");
  born("mar 14", "1990-03-14");
  born("mar 21", "1990-03-21");
  born("jan 1", "1990-01-01");
  // The ContactSpec is reused, so the second contact keeps archived set and is both archived and
  // trashed.
  ContactSpec gone;
  gone.name = "archived";
  gone.birthday = "1990-03-14";
  gone.archived = true;
  add_contact(gone);
  gone.name = "trashed";
  gone.trashed = true;
  add_contact(gone);

  // Builds a draft that differs from the fixture rule only in its 29 February policy and its
  // offset in days.
  auto with = [&](const char* policy, int64_t offset) {
    ojson r = rule();
    r["schedule"]["feb29Policy"] = policy;
    r["schedule"]["offsetDays"] = offset;
    return r;
  };
  // run_date is the day the preview is taken for; event_date and key are what each occurrence must
  // report; names are compared after sorting.
  struct Case {
    const char* what;
    ojson draft;
    const char* run_date;
    std::vector<std::string> names;
    const char* event_date;
    const char* key;
  } cases[] = {
      {"28 February of a common year also serves 29 February", with("feb_28", 0), "2027-02-28",
       {"feb 28", "leapling"}, "2027-02-28", "2027:02-28"},
      {"1 March then serves only its own", with("feb_28", 0), "2027-03-01", {"mar 1"}, "2027-03-01", "2027:03-01"},
      {"with mar_1 the leapling moves to 1 March", with("mar_1", 0), "2027-03-01", {"leapling", "mar 1"},
       "2027-03-01", "2027:03-01"},
      {"with mar_1, 28 February is only its own", with("mar_1", 0), "2027-02-28", {"feb 28"}, "2027-02-28",
       "2027:02-28"},
      {"in a leap year the leapling keeps its own day", with("feb_28", 0), "2028-02-29", {"leapling"}, "2028-02-29",
       "2028:02-29"},
      {"and is not messaged twice that year", with("feb_28", 0), "2028-02-28", {"feb 28"}, "2028-02-28",
       "2028:02-28"},
      {"an offset of 7 sends a week after the date", with("feb_28", 7), "2026-03-21", {"mar 14"}, "2026-03-14",
       "2026:03-14"},
      {"a negative offset sends before, into the next year", with("feb_28", -1), "2026-12-31", {"jan 1"},
       "2027-01-01", "2027:01-01"},
      {"archived and trashed contacts never occur", with("feb_28", 0), "2026-03-14", {"mar 14"}, "2026-03-14",
       "2026:03-14"},
  };
  // The offset cases work like this: with offsetDays 7, the 2026-03-21 run serves events of
  // 2026-03-14. With -1, the 2026-12-31 run serves 2027-01-01, whose key takes the event's year,
  // 2027:01-01.
  for (const Case& c : cases) {
    ojson p = preview_day(c.draft, c.run_date);
    std::vector<std::string> names;
    for (const auto& o : p["occurrences"]) {
      names.push_back(o["contactName"]);
      EXPECT_EQ(o["eventDate"], c.event_date) << c.what;
      EXPECT_EQ(o["occurrenceKey"], c.key) << c.what;
      // The send time follows the run date, not the event date, at hour 9 as utc() builds it,
      // whatever the offset.
      EXPECT_EQ(o["sendAt"], utc(c.run_date, 9)) << c.what;
      // A draft that was never saved has no id, so every occurrence reports an empty rule id.
      EXPECT_EQ(o["ruleId"], "") << c.what;
    }
    // Sorted because the test does not fix the order of occurrences within a day.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST_F(OccasionOccurrences, AnniversariesUseTheUtcCreationDateAndCustomDatesTheirField) {
  ContactSpec late;
  late.name = "created late on 14 March UTC";
  // 23:00 UTC on 14 March is already 15 March in Kuala Lumpur, yet the anniversary follows the UTC
  // calendar date.
  late.created_at = utc("2025-03-14", 23);  // 15 March 07:00 in Kuala Lumpur
  add_contact(late);
  ojson r = rule();
  r["occasionType"] = "anniversary";
  r["dateFieldKey"] = "created_at";
  // One occurrence on 14 March and none on 15 March show that the creation date is read in UTC.
  EXPECT_EQ(verdicts(r, "2026-03-14").size(), 1u);
  EXPECT_EQ(verdicts(r, "2026-03-15").size(), 0u);

  const std::string field = add_date_field();
  const std::string a = add_contact({.name = "joined"});
  const std::string b = add_contact({.name = "number"});
  // The field values are raw JSON: a quoted date string for one contact and a bare number for the
  // other.
  set_custom(a, field, "\"2019-03-14\"");
  set_custom(b, field, "20190314");
  r["occasionType"] = "custom_date";
  r["dateFieldKey"] = "custom:" + field;
  // Only the contact whose field holds the quoted date string occurs; the bare number gives no
  // occurrence.
  EXPECT_EQ(verdicts(r, "2026-03-14"), (Verdicts{{"joined", "eligible"}}));
}

TEST_F(OccasionOccurrences, RecordsCarryTheContactsLanguageOrTheTemplates) {
  // Adds an ms_MY version of the template the fixture rule uses, so a Malay-speaking contact has a
  // template to match.
  add_template(account, "birthday_wishes", "ms_MY");
  auto contact = [&](const char* name, std::optional<std::string> language, std::optional<std::string> preferred) {
    ContactSpec s;
    s.name = name;
    s.birthday = "1990-03-14";
    s.language = std::move(language);
    s.preferred = std::move(preferred);
    add_contact(s);
  };
  // The three contacts cover a preferred language alone, a language alongside a different
  // preferred one, and neither.
  contact("preferred only", std::nullopt, "ms");
  contact("language first", "zh", "ms");
  contact("neither", std::nullopt, std::nullopt);
  auto languages = [&](bool match) {
    ojson r = rule();
    r["matchPreferredLanguage"] = match;
    std::map<std::string, std::string> out;
    const ojson p = preview_day(r, "2026-03-14");
    for (const auto& o : p["occurrences"]) {
      // templateLanguage is recorded for each occurrence, while every occurrence keeps the
      // template name birthday_wishes.
      out[o["contactName"]] = o["templateLanguage"];
      EXPECT_EQ(o["templateName"], "birthday_wishes");
    }
    return out;
  };
  using M = std::map<std::string, std::string>;
  // With matching on, the record carries the contact's own code: the language field when set ("zh"
  // over the preferred "ms"), otherwise the preferred one, otherwise an empty string.
  EXPECT_EQ(languages(true), (M{{"preferred only", "ms"}, {"language first", "zh"}, {"neither", ""}}));
  // With matching off, every record carries en_US, the language of the rule's default template.
  EXPECT_EQ(languages(false), (M{{"preferred only", "en_US"}, {"language first", "en_US"}, {"neither", "en_US"}}));
}

// choose_template receives the family, the default (family[0], en_US), the match flag and the
// contact's language; each case asserts the id it returns.
TEST(OccasionTemplateChoice, LanguagesMatchExactlyOrByTheirPrimaryPart) {
  const std::vector<TemplateRecord> family = {
      {"en-us", "wishes", "en_US", "", ""}, {"en-gb", "wishes", "en_GB", "", ""}, {"ms-my", "wishes", "ms_MY", "", ""}};
  struct Case {
    bool match;
    const char* language;
    const char* chosen;
  } cases[] = {
      {true, "ms", "ms-my"},     {true, "ms-MY", "ms-my"}, {true, "MS_my", "ms-my"},
      {true, "EN", "en-us"},     {true, "", "en-us"},      {true, "zh", "en-us"},
      // The default comes first and matches en-GB by its primary part.
      {true, "en-GB", "en-us"},  {false, "ms", "en-us"},
  };
  // Matching ignores case and treats "_" and "-" alike: "ms", "ms-MY" and "MS_my" all pick ms-my.
  // An empty or unmatched language falls back to the default, and so does any language when match
  // is false.
  for (const Case& c : cases)
    EXPECT_EQ(occasions::choose_template(family, family[0], c.match, c.language).id, c.chosen)
        << c.language << " match=" << c.match;
  // draft_json writes contactIds before templateId, and the test compares the exact string.
  EXPECT_EQ(occasions::draft_json({"a", "b"}, "t"), R"({"contactIds":["a","b"],"templateId":"t"})");
}

TEST_F(OccasionOccurrences, PreviewWalksDaysUntilItHasEnough) {
  app.db([&](Connection& c) {
    Transaction tx(c);
    // Contacts are inserted straight into the table with no phone column: 100 born on 14 March, 40
    // on 15 March and 10 on 30 April.
    for (int i = 0; i < 150; ++i) {
      std::string id = new_uuid_v7();
      c.execute(
          "INSERT INTO contacts(id,workspace_id,display_name,birthday,consent_state,created_at,updated_at) "
          "VALUES(?1,'local',?2,?3,'opted_in',1,1)",
          id, "c" + std::to_string(i), i < 100 ? "1990-03-14" : (i < 140 ? "1990-03-15" : "1990-04-30"));
    }
    tx.commit();
  });
  // 100 on the first day, 40 on the second, 10 on the 48th: none has a phone.
  app.clock->set(utc("2026-03-14"));
  auto preview = [&](const ojson& draft, int64_t days) {
    return app.ok("preview_occasion", {{"input", {{"draft", draft}, {"days", days}}}});
  };
  // A 365-day window reaches all three dates, so all 150 occur and all 150 are excluded for the
  // missing phone.
  ojson p = preview(rule(), 365);
  EXPECT_EQ(p["occurrences"].size(), 150u);
  EXPECT_EQ(p["eligible"], 0);
  EXPECT_EQ(p["missingPhone"], 150);
  EXPECT_EQ(p["excluded"], 150);
  EXPECT_EQ(p["missingDate"], 0);
  EXPECT_EQ(p["canActivate"], false);
  // With no eligible contact, activation is blocked and the reason is listed.
  EXPECT_EQ(p["blockReasons"], ojson::array({"no_eligible_contacts"}));
  // 14 March plus 46 days is 29 April, the last of 47 days, so the 10 born on 30 April fall
  // outside: 100 + 40 = 140.
  EXPECT_EQ(preview(rule(), 47)["occurrences"].size(), 140u);
  // The 366th day is the first day's date a year on.
  EXPECT_EQ(preview(rule(), 366)["occurrences"].size(), 250u);

  // Starting on 28 April, the rule has no run in the 30 days from 14 March to 12 April.
  ojson bounded = rule();
  bounded["schedule"]["startsOn"] = "2026-04-28";
  EXPECT_EQ(preview(bounded, 30)["occurrences"].size(), 0u);

  // Windows of 0 and 367 days both lie just outside the accepted range of 1 to 366.
  for (int64_t days : {0, 367}) {
    EXPECT_EQ(app.err("preview_occasion", {{"input", {{"draft", rule()}, {"days", days}}}})["detailSafe"],
              "preview range must be between 1 and 366 days");
  }
  // Stop once 200 are found: the whole last day stays.
  app.db([&](Connection& c) {
    Transaction tx(c);
    // 120 more on 15 March make 160 on the second day. 100 plus 160 passes 200, so the walk stops
    // after that day and keeps it whole: 260, without next year's 14 March.
    for (int i = 0; i < 120; ++i)
      c.execute(
          "INSERT INTO contacts(id,workspace_id,display_name,birthday,consent_state,created_at,updated_at) "
          "VALUES(?1,'local','late','1990-03-15','opted_in',1,1)",
          new_uuid_v7());
    tx.commit();
  });
  EXPECT_EQ(preview(rule(), 366)["occurrences"].size(), 260u);
}

TEST_F(OccasionOccurrences, UpcomingListsEligibleOccurrencesOfActiveRulesBySendTime) {
  app.clock->set(utc("2026-03-14", 12));
  ContactSpec s;
  s.name = "today";
  s.birthday = "1990-03-14";
  add_contact(s);
  s.name = "tomorrow";
  s.birthday = "1990-03-15";
  add_contact(s);
  s.name = "in ten days";
  s.birthday = "1990-03-24";
  add_contact(s);

  ojson morning = rule("Morning");
  morning["status"] = "active";
  morning["schedule"]["sendTime"] = "08:00";
  save(morning);
  // Advancing the clock between the saves gives Evening the later creation time, which decides the
  // order when both rules send at the same moment.
  app.clock->advance(1);
  ojson evening = rule("Evening");
  evening["status"] = "active";
  evening["schedule"]["sendTime"] = "08:00";
  save(evening);
  // A draft rule is saved but never appears, since only active rules are listed.
  save(rule("Draft"));

  auto list = [&](int64_t days, int64_t page, int64_t size) {
    return app.ok("list_upcoming_occasions", {{"query", {{"days", days}, {"page", page}, {"pageSize", size}}}});
  };
  ojson week = list(7, 1, 50);
  std::vector<std::string> got;
  for (const auto& o : week["data"]) got.push_back(o["ruleName"].get<std::string>() + ":" + o["contactName"].get<std::string>());
  // Today's run passed already and is still listed; equal times keep the newest rule first.
  EXPECT_EQ(got, (std::vector<std::string>{"Evening:today", "Morning:today", "Evening:tomorrow", "Morning:tomorrow"}));
  // Thirty days reach 24 March, so three contacts times two active rules make 6.
  EXPECT_EQ(list(30, 1, 50)["total"], 6);
  // Page 4 of size 2 starts after item 6, so the data is empty while total still counts all 6.
  ojson beyond = list(30, 4, 2);
  EXPECT_EQ(beyond["data"], ojson::array());
  EXPECT_EQ(beyond["total"], 6);

  EXPECT_EQ(app.err("list_upcoming_occasions", {{"query", {{"days", 14}, {"page", 1}, {"pageSize", 5}}}})["detailSafe"],
            "upcoming range must be 7, 30, or 90 days");
  // With both the range and the page invalid, the page-bounds error is the one reported.
  EXPECT_EQ(app.err("list_upcoming_occasions", {{"query", {{"days", 14}, {"page", 0}, {"pageSize", 5}}}})["detailSafe"],
            "invalid occasion page bounds");
}

// More active rules than one page of the rule list: the rules past it list
// their occurrences too.
TEST_F(OccasionOccurrences, UpcomingListsTheRulesPastTheFirstPageOfRules) {
  app.clock->set(utc("2026-03-14", 12));
  ContactSpec s;
  s.name = "tomorrow";
  s.birthday = "1990-03-15";
  add_contact(s);
  // 51 active rules, each saved one tick later; the first one saved ends up on the last page of
  // the rule list.
  for (int i = 0; i < 51; ++i) {
    ojson r = rule("Rule " + std::to_string(i));
    r["status"] = "active";
    save(r);
    app.clock->advance(1);
  }
  std::set<std::string> rules;
  // One contact gives one occurrence per rule, 51 in all, split 50 and 1 over two pages of
  // upcoming occurrences.
  for (int64_t page = 1; page <= 2; ++page) {
    const ojson listed =
        app.ok("list_upcoming_occasions", {{"query", {{"days", 7}, {"page", page}, {"pageSize", 50}}}});
    for (const auto& o : listed["data"]) rules.insert(o["ruleName"].get<std::string>());
  }
  EXPECT_EQ(rules.size(), 51u);
  EXPECT_TRUE(rules.count("Rule 0")) << "the rule saved first is on the last page of the rule list";
}

// A send time the clocks skip on one day (02:30 on 8 March 2026 in New York)
// sends nothing that day: the day is left out of the upcoming list and marked
// in the preview, while the rule's other days and the other rules list as usual.
TEST_F(OccasionOccurrences, ASendTimeInAClockGapLeavesOnlyThatDayOut) {
  app.clock->set(utc("2026-03-06", 12));
  // Birthdays on 7, 8 and 9 March straddle 8 March 2026, the day New York clocks jump from 02:00
  // to 03:00.
  for (auto [name, birthday] : {std::pair{"seventh", "1990-03-07"}, {"eighth", "1990-03-08"}, {"ninth", "1990-03-09"}}) {
    ContactSpec s;
    s.name = name;
    s.birthday = birthday;
    add_contact(s);
  }
  ojson new_york = rule("New York");
  new_york["status"] = "active";
  new_york["schedule"]["sendTime"] = "02:30";
  new_york["schedule"]["timeZone"] = "America/New_York";
  save(new_york);
  ojson everywhere = rule("UTC");
  everywhere["status"] = "active";
  save(everywhere);

  ojson week = app.ok("list_upcoming_occasions", {{"query", {{"days", 7}, {"page", 1}, {"pageSize", 50}}}});
  std::vector<std::string> got;
  for (const auto& o : week["data"])
    got.push_back(o["ruleName"].get<std::string>() + ":" + o["contactName"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{"New York:seventh", "UTC:seventh", "UTC:eighth", "New York:ninth",
                                           "UTC:ninth"}));
  // Three contacts under two rules make six occurrences; only New York's 8 March is left out,
  // giving 5.
  EXPECT_EQ(week["total"], 5);

  ojson preview = app.ok("preview_occasion", {{"input", {{"draft", new_york}, {"days", 7}}}});
  std::vector<std::string> names;
  for (const auto& o : preview["occurrences"]) names.push_back(o["contactName"]);
  // The preview of the New York rule drops the gap day's contact and reports that date instead.
  EXPECT_EQ(names, (std::vector<std::string>{"seventh", "ninth"}));
  EXPECT_EQ(preview["nonexistentSendDates"], ojson::array({"2026-03-08"}));
  EXPECT_EQ(app.ok("preview_occasion", {{"input", {{"draft", everywhere}, {"days", 7}}}})["nonexistentSendDates"],
            ojson::array());

  // A whole year: each zone's one skipped day (London turns 01:00 into 02:00
  // on the last Sunday of March), and nothing skipped outside the date bounds.
  ojson london = rule("London");
  london["schedule"]["sendTime"] = "01:30";
  london["schedule"]["timeZone"] = "Europe/London";
  EXPECT_EQ(app.ok("preview_occasion", {{"input", {{"draft", london}, {"days", 366}}}})["nonexistentSendDates"],
            ojson::array({"2026-03-29"}));
  EXPECT_EQ(app.ok("preview_occasion", {{"input", {{"draft", new_york}, {"days", 366}}}})["nonexistentSendDates"],
            ojson::array({"2026-03-08"}));
  // Starting on 9 March, the year-long window holds no skipped day.
  new_york["schedule"]["startsOn"] = "2026-03-09";
  EXPECT_EQ(app.ok("preview_occasion", {{"input", {{"draft", new_york}, {"days", 366}}}})["nonexistentSendDates"],
            ojson::array());
}
