/*
 * Tests save_consent_settings and get_consent_dashboard through ConsentFixture. Saving writes the
 * consent_settings row, resets its keywords, mirrors the policy into the preferences JSON in
 * app_settings and adds one audit event. The dashboard tests seed contacts and suppressions
 * through fixture helpers and direct SQL, then check the summary counts, totals, default and
 * chosen paging, ordering, and which bad queries fail as validation errors and which fail as
 * plain-text argument errors.
 */
#include <gtest/gtest.h>

#include "consent_fixture.h"

TEST(ConsentSettings, SavingWritesTheSettingsRowAndThePreferencesInStep) {
  ConsentFixture f;
  // The keywords are set so the save can be seen resetting them to [], and preferences get extra
  // keys so the save can be seen changing only unknownConsentPolicy.
  f.app.db([](Connection& c) {
    c.execute("UPDATE consent_settings SET opt_out_keywords_json='[\"stop\"]'");
    return c.execute(
        "INSERT INTO app_settings(workspace_id, key, value_json, updated_at) VALUES ('local', 'preferences', "
        "'{\"locale\":\"ms-MY\",\"theme\":\"dark\",\"unknownConsentPolicy\":\"exclude\"}', 1) "
        "ON CONFLICT(workspace_id, key) DO UPDATE SET value_json=excluded.value_json");
  });
  f.app.clock->set(9'000);
  ojson r = f.app.ok("save_consent_settings", {{"input", {{"unknownConsentPolicy", "warn"}}}});
  // The result holds only the policy and the clock value 9000.
  EXPECT_EQ(r, ojson::parse(R"({"unknownConsentPolicy":"warn","updatedAt":9000})"));
  EXPECT_EQ(f.text("SELECT unknown_consent_policy || '|' || opt_out_keywords_json || '|' || updated_at "
                   "FROM consent_settings WHERE workspace_id='local'"),
            "warn|[]|9000");
  // Locale and theme are kept, in their original order, with only the policy replaced.
  EXPECT_EQ(f.text("SELECT value_json FROM app_settings WHERE key='preferences'"),
            R"({"locale":"ms-MY","theme":"dark","unknownConsentPolicy":"warn"})");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='consent.settings_updated' AND "
                        "entity_id='consent-settings' AND entity_type='consent' AND occurred_at=9000"),
            1);
  // The dashboard reports the same settings object the save returned.
  EXPECT_EQ(f.dashboard()["settings"], r);
  // Settings changes do not run the sync hook.
  EXPECT_EQ(f.sync_hook_calls, 0);
}

TEST(ConsentSettings, APolicyOutsideTheThreeChangesNothing) {
  ConsentFixture f;
  // Each is refused: wrong letter case, empty, a leading blank, or a word that is not a policy.
  const char* refused[] = {"Warn", "", " warn", "allow"};
  for (const char* policy : refused) {
    ojson e = f.app.err("save_consent_settings", {{"input", {{"unknownConsentPolicy", policy}}}});
    EXPECT_EQ(e["detailSafe"], "invalid unknown consent policy") << policy;
  }
  // The default policy stays in place after every refusal.
  EXPECT_EQ(f.text("SELECT unknown_consent_policy FROM consent_settings"), "exclude");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE entity_type='consent'"), 0);
}

TEST(ConsentDashboard, CountsFollowContactsAndActiveSuppressionsByReason) {
  ConsentFixture f;
  // The six contacts are two opted_in, one opted_out, c4 unknown, c5 to be archived, and c6
  // opted_out but to be trashed.
  f.add_contact("c1", "A", "+60100000001", std::nullopt, "opted_in");
  f.add_contact("c2", "B", "+60100000002", std::nullopt, "opted_in");
  f.add_contact("c3", "C", "+60100000003", std::nullopt, "opted_out");
  f.add_contact("c4", "D", "+60100000004");
  f.add_contact("c5", "Archived", "+60100000005");
  f.add_contact("c6", "Trashed", "+60100000006", std::nullopt, "opted_out");
  // The expected summary counts c5 as unknown (2 in all), so archived contacts count, while c6 is
  // left out of optedOut.
  f.app.db([](Connection& c) {
    c.execute("UPDATE contacts SET archived_at=1 WHERE id='c5'");
    return c.execute("UPDATE contacts SET deleted_at=1 WHERE id='c6'");
  });
  f.suppress("+60100000011", "opt_out");
  f.suppress("+60100000012", "do_not_contact");
  // The same number again but under acc2: a separate active row.
  f.suppress("+60100000012", "hard_failure", std::nullopt, f.acc2);
  std::string reversed = f.suppress("+60100000013", "hard_failure")["id"];
  f.reverse(reversed);
  // A legacy row with a NULL updated_at and a reason outside the three counted ones.
  f.app.db([](Connection& c) {
    return c.execute(
        "INSERT INTO suppression_entries(id, account_id, normalized_destination, reason, source, "
        "created_at, updated_at) VALUES ('legacy', 'acc-1', '+60100000014', 'spam_report', "
        "'inbound_keyword', 1, NULL)");
  });

  ojson d = f.dashboard();
  // Four active rows are opt_out, do_not_contact, the acc2 hard_failure and the legacy one; the
  // reversed row is left out, and the legacy row adds to no per-reason count.
  EXPECT_EQ(d["summary"], ojson::parse(R"({"unknown":2,"optedIn":2,"optedOut":1,"activeSuppressions":4,
      "optOutSuppressions":1,"doNotContactSuppressions":1,"hardFailureSuppressions":1})"));
  EXPECT_EQ(d["totalConsentRecords"], 1);  // the opt-out suppression's record
  EXPECT_EQ(d["totalSuppressions"], 4);
  EXPECT_EQ(d["suppressions"].size(), 4u);
  EXPECT_EQ(d["page"], 1);
  // Without a query the dashboard uses page 1 of 50.
  EXPECT_EQ(d["pageSize"], 50);
  // A legacy row without an update time reports its creation time.
  EXPECT_EQ(d["suppressions"][3]["id"], "legacy");
  EXPECT_EQ(d["suppressions"][3]["updatedAt"], 1);

  ojson all = f.dashboard(true);
  EXPECT_EQ(all["totalSuppressions"], 5);
  ASSERT_EQ(all["suppressions"].size(), 5u);
  EXPECT_EQ(all["suppressions"][4]["id"], reversed);  // reversed rows last
  // includeRemoved changes the list but not the summary.
  EXPECT_EQ(all["summary"], d["summary"]);
}

TEST(ConsentDashboard, PagesAreBoundedAndOrderedNewestFirst) {
  ConsentFixture f;
  // Five records at times 1000 through 1004, each with its own destination.
  for (int i = 0; i < 5; ++i) {
    f.app.clock->set(1'000 + i);
    f.record("+6010000000" + std::to_string(i), "opted_in");
  }
  // Newest first, page 1 holds 1004 and 1003, so page 2 holds 1002 and 1001.
  ojson p2 = f.app.ok("get_consent_dashboard", {{"query", {{"page", 2}, {"pageSize", 2}}}});
  ASSERT_EQ(p2["consentRecords"].size(), 2u);
  EXPECT_EQ(p2["consentRecords"][0]["recordedAt"], 1'002);
  EXPECT_EQ(p2["consentRecords"][1]["recordedAt"], 1'001);
  EXPECT_EQ(p2["totalConsentRecords"], 5);
  // 100 is the largest page size accepted.
  EXPECT_EQ(f.app.ok("get_consent_dashboard", {{"query", {{"page", 1}, {"pageSize", 100}}}})["pageSize"], 100);

  struct Case {
    ojson query;
    const char* plain;  // nullptr: a service validation error
  };
  // The first three parse but fail the service's range check; the rest fail at parsing and carry
  // no code.
  const Case cases[] = {
      {{{"page", 0}, {"pageSize", 10}}, nullptr},
      {{{"page", 1}, {"pageSize", 0}}, nullptr},
      {{{"page", 1}, {"pageSize", 101}}, nullptr},
      {{{"pageSize", 10}}, "missing field `page`"},
      {{{"page", -1}, {"pageSize", 10}}, "invalid value for field `page`: integer `-1`, expected u32"},
      {{{"page", 4294967296LL}, {"pageSize", 10}}, "invalid value for field `page`: integer `4294967296`, expected u32"},
      {{{"page", 1.5}, {"pageSize", 10}}, "invalid type for field `page`: floating point, expected an integer"},
      {{{"page", 1}, {"pageSize", 10}, {"includeRemoved", nullptr}},
       "invalid type for field `includeRemoved`: null, expected a boolean"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query.dump());
    if (!k.plain) {
      EXPECT_EQ(f.app.err("get_consent_dashboard", {{"query", k.query}})["detailSafe"], "invalid consent page");
    } else {
      EXPECT_EQ(f.app.plain("get_consent_dashboard", {{"query", k.query}}),
                std::string("invalid args `query` for command `get_consent_dashboard`: ") + k.plain);
    }
  }
  // The largest page is computed without overflow and is simply empty.
  ojson far = f.app.ok("get_consent_dashboard", {{"query", {{"page", 4294967295LL}, {"pageSize", 100}}}});
  // For example, skipping (4294967295 − 1) × 100 = 429,496,729,400 rows needs more than 32 bits.
  EXPECT_TRUE(far["consentRecords"].empty());
}
