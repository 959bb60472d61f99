// The audience of a campaign draft through preview_campaign: each source kind
// with its filters and bounds, the exclusion reasons and their order, variant
// buckets, the summary and the filled messages.
#include <gtest/gtest.h>

#include "audience_fixture.h"

namespace {

using V = std::vector<std::string>;

// Each test gets its own TestApp, and SetUp adds account "acc" so every draft built by
// audience_draft points at an existing account.
class Audience : public ::testing::Test {
 protected:
  void SetUp() override { add_account(t); }
  // The draft travels as the "input" argument of preview_campaign; preview goes through t.ok and
  // preview_error through t.err.
  ojson preview(const ojson& draft) { return t.ok("preview_campaign", {{"input", draft}}); }
  ojson preview_error(const ojson& draft) { return t.err("preview_campaign", {{"input", draft}}); }
  TestApp t;
};

// Six contacts: c04 is archived and c05 deleted, so only c01, c02, c03 and c06 are active; c03 is
// opted out, and c06 has no phone, language, country or tags.
void seed_book(TestApp& t) {
  add_contacts(t, {
                      {"c01", "Ann", "+60111111101", "opted_in", "en", "60", "vip", "ls1", {"t1"}},
                      {"c02", "Ben", "+60111111102", "opted_in", "ms", "65", std::nullopt, "ls2", {"t1", "t2"}},
                      {"c03", "Cat", "+60111111103", "opted_out", "en", "60", std::nullopt, std::nullopt, {"t2"}},
                      {"c04", "Dan", "+60111111104", "opted_in", "en", "60", std::nullopt, "ls1", {"t1"}, true},
                      {"c05", "Eve", "+60111111105", "opted_in", "en", "60", std::nullopt, "ls1", {"t1"}, false, true},
                      {"c06", "Fay", "", "opted_in", std::nullopt, std::nullopt, std::nullopt, "ls1"},
                  });
  t.db([](Connection& c) {
    c.execute("INSERT INTO customer_lists(id, workspace_id, name, created_at, updated_at) VALUES ('L1', 'local', 'VIP', 1, 1)");
    // Members go in as c03, c01, archived c04; the expected list result Ann, Cat shows that
    // neither insertion order nor the archived member carries through.
    c.execute("INSERT INTO customer_list_members(list_id, contact_id, added_at) VALUES ('L1', 'c03', 1), ('L1', 'c01', 1), ('L1', 'c04', 1)");
    return 0;
  });
}

}  // namespace

TEST_F(Audience, EachSourceKindSelectsItsActiveContactsWithItsFilters) {
  seed_book(t);
  struct Case {
    ojson source;
    V names;
  };
  // A JSON null entityId, used to show that a lead_source with leadSourceIds filters needs no
  // entity of its own.
  const ojson none = nullptr;
  // Traced against seed_book: all_contacts gives the four active contacts; selected_contacts drops
  // unknown "zz", archived c04, deleted c05 and the repeated c01; " t2 " is trimmed to t2; entity
  // t2 plus tagIds t1 selects the contacts of either tag, Ann, Ben and Cat, before opted_in
  // removes Cat; lead source ls1 holds Ann, Dan, Eve and Fay, of whom Dan and Eve are inactive.
  const Case cases[] = {
      {{{"sourceType", "all_contacts"}}, {"Ann", "Ben", "Cat", "Fay"}},
      {{{"sourceType", "all_contacts"}, {"filters", {{"consentStates", {"opted_out"}}}}}, {"Cat"}},
      {{{"sourceType", "all_contacts"}, {"filters", {{"consentState", "opted_in"}}}}, {"Ann", "Ben", "Fay"}},
      // consentStates wins over consentState.
      {{{"sourceType", "all_contacts"}, {"filters", {{"consentState", "opted_in"}, {"consentStates", {"opted_out"}}}}},
       {"Cat"}},
      // A present but empty text selects the contacts without a value; case counts.
      {{{"sourceType", "all_contacts"}, {"filters", {{"preferredLanguage", ""}}}}, {"Fay"}},
      {{{"sourceType", "all_contacts"}, {"filters", {{"preferredLanguage", "EN"}}}}, {}},
      {{{"sourceType", "all_contacts"}, {"filters", {{"countryCallingCode", "60"}, {"customerType", "vip"}}}}, {"Ann"}},
      {{{"sourceType", "selected_contacts"}, {"contactIds", {"c03", "zz", "c04", "c05", "c01", "c01"}}}, {"Ann", "Cat"}},
      {{{"sourceType", "tag"}, {"entityId", " t2 "}}, {"Ben", "Cat"}},
      {{{"sourceType", "tag"}, {"filters", {{"tagIds", {"t1", "t2"}}}}}, {"Ann", "Ben", "Cat"}},
      {{{"sourceType", "tag"}, {"entityId", "t2"}, {"filters", {{"tagIds", {"t1"}}, {"consentStates", {"opted_in"}}}}},
       {"Ann", "Ben"}},
      {{{"sourceType", "list"}, {"entityId", "L1"}}, {"Ann", "Cat"}},
      {{{"sourceType", "lead_source"}, {"entityId", "ls1"}}, {"Ann", "Fay"}},
      {{{"sourceType", "lead_source"}, {"entityId", none}, {"filters", {{"leadSourceIds", {"ls2"}}}}}, {"Ben"}},
      // Filters play no part for a paste.
      {{{"sourceType", "paste"},
        {"pastedRecipients", {{{"destination", "+60199999901"}, {"displayName", "Zed"}}}},
        {"filters", {{"consentStates", {"opted_out"}}}}},
       {"Zed"}},
  };
  for (const auto& c : cases) {
    ojson p = preview(audience_draft(c.source));
    // The names are compared as an ordered list, so both order and count must match; the dumped
    // source names the failing case.
    EXPECT_EQ(column_of(p, "displayName"), c.names) << c.source.dump();
    // Every case stays under the 100 shown rows, so total equals the number of names.
    EXPECT_EQ(p["summary"]["total"], c.names.size()) << c.source.dump();
  }
}

TEST_F(Audience, ContactCandidatesCarryTheirPhoneAndVariables) {
  seed_book(t);
  // c01 gets a second, older, non-primary phone, and eight custom field definitions of several
  // types are added, d8 being inactive.
  t.db([](Connection& c) {
    // A second, non-primary phone created earlier does not replace the primary one.
    c.execute("INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary,"
              " created_at) VALUES ('i-x', 'c01', 'phone', '+60100000000', '+60100000000', 0, 0)");
    c.execute("INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, sort_order,"
              " is_active) VALUES ('d1', 'local', 's', 'S', 'text', 1, 1), ('d2', 'local', 'b', 'B', 'boolean', 2, 1),"
              " ('d3', 'local', 'n', 'N', 'number', 3, 1), ('d4', 'local', 'a', 'A', 'multi_select', 4, 1),"
              " ('d5', 'local', 'e', 'E', 'multi_select', 5, 1), ('d6', 'local', 'z', 'Z', 'text', 6, 1),"
              " ('d7', 'local', 'o', 'O', 'text', 7, 1), ('d8', 'local', 'off', 'Off', 'text', 8, 0)");
    // Values are stored as JSON: text "Gold", true, 42, a mixed array, an empty array, null and an
    // object; the expected body shows text, boolean and number printed as they are, the array
    // keeping only its text items joined by ", " ("a, b"), and the empty array, null, object and
    // inactive d8 printing nothing.
    c.execute("INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at) VALUES"
              " ('c01', 'd1', '\"Gold\"', 1), ('c01', 'd2', 'true', 1), ('c01', 'd3', '42', 1),"
              " ('c01', 'd4', '[\"a\",1,\"b\"]', 1), ('c01', 'd5', '[]', 1), ('c01', 'd6', 'null', 1),"
              " ('c01', 'd7', '{\"k\":\"v\"}', 1), ('c01', 'd8', '\"hidden\"', 1)");
    return 0;
  });
  // {{company}} names no variable at all and fills with nothing under "empty"; {{_tag_ids}} gives
  // the contact's tag ids, t1 for Ann.
  const std::string body =
      "{{phone}}|{{display_name}}|{{source_name}}|{{_tag_ids}}|{{consent_state}}|{{custom.s}}|{{custom.b}}|"
      "{{custom.n}}|{{custom.a}}|{{custom.e}}|{{custom.z}}|{{custom.o}}|{{custom.off}}|{{company}}";
  // Custom values are read in one pass over all of them when the candidates
  // make up much of the book, and by id otherwise: both give the same.
  for (const char* book : {"small", "large"}) {
    // The first pass has 2 candidates out of 6 contacts; adding 30 fillers with d1 values makes it
    // 2 out of 36, which takes the other read path and must render the same bodies.
    if (std::string(book) == "large") {
      t.db([](Connection& c) {
        c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
                  " INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at)"
                  " SELECT 'z' || i, 'local', 'Filler', 1, 1 FROM n");
        c.execute("INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at)"
                  " SELECT id, 'd1', '\"Filler\"', 1 FROM contacts WHERE id LIKE 'z%'");
        return 0;
      });
    }
    ojson p = preview(audience_draft({{"sourceType", "selected_contacts"}, {"contactIds", {"c01", "c06"}}}, body));
    ASSERT_EQ(p["recipients"].size(), 2u) << book;
    EXPECT_EQ(p["recipients"][0]["destination"], "+60111111101") << book;
    EXPECT_EQ(p["recipients"][0]["renderedBody"], "+60111111101|Ann|Source ls1|t1|opted_in|Gold|true|42|a, b|||||")
        << book;
    // A contact without a phone is a candidate with an empty destination, judged invalid.
    EXPECT_EQ(p["recipients"][1]["destination"], "") << book;
    EXPECT_EQ(p["recipients"][1]["exclusionReason"], "invalid") << book;
    // Fay has no tags, so _tag_ids is empty, but her lead source still renders as Source ls1.
    EXPECT_EQ(p["recipients"][1]["renderedBody"], "|Fay|Source ls1||opted_in|||||||||") << book;
  }
}

TEST_F(Audience, SourceFailuresCarryTheirMessages) {
  // 'running' is still importing; 'bad' is completed, but its rows are only invalid or duplicate
  // and so give no entries.
  t.db([](Connection& c) {
    c.execute("INSERT INTO import_sessions(id, workspace_id, source_type, status, created_at) VALUES"
              " ('running', 'local', 'csv', 'importing', 1), ('bad', 'local', 'csv', 'completed', 1)");
    c.execute("INSERT INTO import_rows(id, import_session_id, row_number, raw_json, normalized_json, status) VALUES"
              " ('r1', 'bad', 1, '{}', '{\"phone\":\"+60111\"}', 'invalid'),"
              " ('r2', 'bad', 2, '{}', '{\"phone\":\"+60111\"}', 'duplicate')");
    return 0;
  });
  struct Case {
    ojson source;
    const char* code;
    const char* message;
  };
  // sourceType is matched case by case ("Tag" fails); an entityId that is blank, empty or missing
  // fails alike; an unknown session is NOT_FOUND with no message checked; a completed session with
  // no usable rows fails with the paste bound, because its rows become pasted entries.
  const Case cases[] = {
      {{{"sourceType", "Tag"}, {"entityId", "t1"}}, "VALIDATION_ERROR", "unsupported campaign recipient source"},
      {{{"sourceType", "segment"}}, "VALIDATION_ERROR", "unsupported campaign recipient source"},
      {{{"sourceType", "selected_contacts"}}, "VALIDATION_ERROR", "select at least one contact"},
      {{{"sourceType", "tag"}, {"entityId", "  "}}, "VALIDATION_ERROR", "the selected source requires an id"},
      {{{"sourceType", "tag"}}, "VALIDATION_ERROR", "the selected source requires an id"},
      {{{"sourceType", "list"}, {"entityId", ""}}, "VALIDATION_ERROR", "the selected source requires an id"},
      {{{"sourceType", "lead_source"}}, "VALIDATION_ERROR", "the selected source requires an id"},
      {{{"sourceType", "import_session"}}, "VALIDATION_ERROR", "the selected source requires an id"},
      {{{"sourceType", "paste"}}, "VALIDATION_ERROR", "paste 1 to 50,000 recipients"},
      {{{"sourceType", "import_session"}, {"entityId", "nope"}}, "NOT_FOUND", ""},
      {{{"sourceType", "import_session"}, {"entityId", "running"}}, "CONFLICT",
       "only a completed import session can be used"},
      {{{"sourceType", "import_session"}, {"entityId", "bad"}}, "VALIDATION_ERROR", "paste 1 to 50,000 recipients"},
  };
  for (const auto& c : cases) {
    ojson e = preview_error(audience_draft(c.source));
    EXPECT_EQ(e["code"], c.code) << c.source.dump();
    // An empty expected message means only the code is checked.
    if (*c.message) {
      EXPECT_EQ(error_detail(e), c.message) << c.source.dump();
    }
  }
}

TEST_F(Audience, ImportSessionRowsBecomePastedEntries) {
  t.db([](Connection& c) {
    c.execute("INSERT INTO import_sessions(id, workspace_id, source_type, status, created_at) VALUES"
              " ('imp', 'local', 'csv', 'completed', 1)");
    // Rows go in out of row_number order; r2 is 'invalid' and dropped, and r4 is 'valid' with no
    // normalized_json, so the expected output One, Three, empty follows row numbers 1, 3 and 4.
    c.execute(
        "INSERT INTO import_rows(id, import_session_id, row_number, raw_json, normalized_json, status) VALUES"
        " ('r3', 'imp', 3, '{}', '{\"phone\":\"+60 12-000 0003\",\"displayName\":\"Three\",\"city\":\"Ipoh\"}', 'imported'),"
        " ('r1', 'imp', 1, '{}', '{\"phone\":\"+60120000001\",\"displayName\":\"One\",\"age\":5}', 'valid'),"
        " ('r2', 'imp', 2, '{}', '{\"phone\":\"+60120000002\"}', 'invalid'),"
        " ('r4', 'imp', 4, '{}', NULL, 'valid')");
    // The suppression is stored by normalized number; row 3's spaced "+60 12-000 0003" still
    // matches it, although its destination is shown as typed.
    c.execute("INSERT INTO suppression_entries(id, account_id, normalized_destination, reason, source, created_at)"
              " VALUES ('s1', 'acc', '+60120000003', 'manual', 'manual', 1)");
    return 0;
  });
  // The preferredLanguage "xx" filter would match no contact, yet all three rows come through, so
  // contact filters do not narrow import entries.
  ojson p = preview(audience_draft({{"sourceType", "import_session"}, {"entityId", "imp"},
                                    {"filters", {{"preferredLanguage", "xx"}}}},
                                   "{{display_name}}/{{phone}}/{{city}}"));
  EXPECT_EQ(column_of(p, "displayName"), (V{"One", "Three", ""}));
  EXPECT_EQ(column_of(p, "destination"), (V{"+60120000001", "+60 12-000 0003", ""}));
  // A row with a value that is not text keeps only display_name and phone.
  EXPECT_EQ(column_of(p, "renderedBody"), (V{"One/+60120000001/", "Three/+60 12-000 0003/Ipoh", "//"}));
  // r4 has no phone, so its empty destination is invalid.
  EXPECT_EQ(column_of(p, "exclusionReason"), (V{"-", "suppressed", "invalid"}));
}

TEST_F(Audience, FiltersApplyBeforeTheFiftyThousandBound) {
  // 50,001 active contacts; eleven of them speak Tamil, the last one among them.
  t.db([](Connection& c) {
    // The 50,001 inserts commit as one transaction.
    Transaction tx(c);
    // i % 5000 = 0 picks ten Tamil contacts, i = 5000 through 50000, and i = 50001 adds an
    // eleventh; printf pads ids to six digits, so id order follows i.
    c.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001)"
        " INSERT INTO contacts(id, workspace_id, display_name, consent_state, preferred_language, created_at,"
        " updated_at) SELECT printf('k%06d', i), 'local', 'K' || i, 'opted_in',"
        " CASE WHEN i % 5000 = 0 OR i = 50001 THEN 'ta' ELSE 'en' END, 1, 1 FROM n");
    tx.commit();
    return 0;
  });
  // The contact query has read the whole book, not its first 50,001 rows, and
  // kept the matches: the last contact is one of them.
  ojson ta = preview(audience_draft({{"sourceType", "all_contacts"}, {"filters", {{"preferredLanguage", "ta"}}}}));
  EXPECT_EQ(ta["summary"]["total"], 11);
  EXPECT_EQ(ta["recipients"].back()["displayName"], "K50001");

  // Unfiltered, the 50,001 active contacts exceed the bound, so the preview fails.
  ojson all = preview_error(audience_draft({{"sourceType", "all_contacts"}}));
  EXPECT_EQ(error_detail(all), "campaign sources are limited to 50,000 recipients");
  ojson en = preview(audience_draft({{"sourceType", "all_contacts"}, {"filters", {{"preferredLanguage", "en"}}}}));
  // 50,001 − 11 = 49,990 English contacts fit under the bound; the summary counts them all while
  // only the first 100 recipients come back.
  EXPECT_EQ(en["summary"]["total"], 49'990);
  EXPECT_EQ(en["recipients"].size(), 100u);

  // Archiving one contact leaves exactly 50,000 active, which passes: the bound includes 50,000.
  t.db([](Connection& c) { return c.execute("UPDATE contacts SET archived_at = 5 WHERE id = 'k000001'"); });
  ojson exact = preview(audience_draft({{"sourceType", "all_contacts"}}));
  EXPECT_EQ(exact["summary"]["total"], 50'000);
}

TEST_F(Audience, PasteBoundsAreCheckedBeforeTheDatabase) {
  std::vector<std::string> many;
  // 50,001 distinct numbers, +601510000000 upward.
  for (int i = 0; i < 50'001; ++i) many.push_back("+6015" + std::to_string(10'000'000 + i));
  // One over the bound fails.
  EXPECT_EQ(error_detail(preview_error(audience_draft(paste_source(many)))), "paste 1 to 50,000 recipients");
  // Dropping the last number leaves exactly 50,000, and every one of them is included.
  many.pop_back();
  ojson p = preview(audience_draft(paste_source(many)));
  EXPECT_EQ(p["summary"]["total"], 50'000);
  EXPECT_EQ(p["included"], 50'000);
}

TEST_F(Audience, ExclusionReasonsRunInTheirOrder) {
  t.db([](Connection& c) {
    // s1 suppresses +60199999999; s2 is added and then marked removed.
    c.execute("INSERT INTO suppression_entries(id, account_id, normalized_destination, reason, source, created_at)"
              " VALUES ('s1', 'acc', '+60199999999', 'manual', 'manual', 1),"
              " ('s2', 'acc', '+60188888888', 'manual', 'manual', 1)");
    c.execute("UPDATE suppression_entries SET removed_at = 2 WHERE id = 's2'");
    return 0;
  });
  struct Row {
    std::string destination;
    const char* warn;     // reason under "warn"
    const char* exclude;  // reason under "exclude"
  };
  // " +60 (12) 345-6789" normalizes to +60123456789, so row 2 repeats it even when row 1 is
  // excluded; no leading plus, too few digits or a dot make a number invalid; "+1234567" and a
  // plus with forty 7s are accepted; "+60 19-999 9999" is suppressed, and the later "+60199999999"
  // counts as a duplicate of it rather than as suppressed.
  const Row rows[] = {
      {" +60 (12) 345-6789", "-", "unknown_consent"},
      {"+60123456789", "duplicate", "duplicate"},
      {"60123456789", "invalid", "invalid"},
      {"+6012", "invalid", "invalid"},
      {"+60.123456789", "invalid", "invalid"},
      {"+60\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", "invalid", "invalid"},
      {"+1234567", "-", "unknown_consent"},
      {"+" + std::string(40, '7'), "-", "unknown_consent"},
      {"+60 19-999 9999", "suppressed", "suppressed"},
      {"+60199999999", "duplicate", "duplicate"},
      {"+60188888888", "-", "unknown_consent"},  // a reversed suppression no longer counts
      {"+6012", "invalid", "invalid"},            // equal invalid numbers are both invalid
  };
  std::vector<std::string> destinations;
  V warn, exclude;
  for (const auto& r : rows) {
    destinations.push_back(r.destination);
    warn.push_back(r.warn);
    exclude.push_back(r.exclude);
  }
  // Under warn, 12 rows give 4 unknown consent, 1 suppressed, 5 invalid and 2 duplicates: 4
  // included and 8 excluded, while eligible stays 0 because unknown consent is not counted as
  // eligible.
  ojson w = preview(audience_draft(paste_source(destinations), "Hi", "warn"));
  EXPECT_EQ(column_of(w, "exclusionReason"), warn);
  EXPECT_EQ(column_of(w, "destination"), destinations);  // as typed
  EXPECT_EQ(w["summary"], (ojson{{"total", 12}, {"eligible", 0}, {"unknownConsent", 4}, {"optedOut", 0},
                                 {"suppressed", 1}, {"invalid", 5}, {"duplicates", 2}}));
  EXPECT_EQ(w["included"], 4);
  EXPECT_EQ(w["excluded"], 8);
  EXPECT_EQ(w["blockReasons"], ojson::array());
  EXPECT_TRUE(w["canFinalize"].get<bool>());

  // Under exclude the same four rows become unknown_consent exclusions, leaving nobody included,
  // hence no_eligible_recipients and no finalizing.
  ojson x = preview(audience_draft(paste_source(destinations), "Hi", "exclude"));
  EXPECT_EQ(column_of(x, "exclusionReason"), exclude);
  EXPECT_EQ(x["blockReasons"], ojson::array({"no_eligible_recipients"}));
  EXPECT_FALSE(x["canFinalize"].get<bool>());
}

TEST_F(Audience, AnExcludedFirstOccurrenceStillMakesLaterOnesDuplicates) {
  add_contacts(t, {{"c1", "Out", "+60123456789", "opted_out"},
                   {"c2", "In", "+60123456789", "opted_in"},
                   {"c3", "Unknown", "+60123450000", "unknown"},
                   {"c4", "Yes", "+60123450001", "opted_in"}});
  // c1 and c2 share a phone: opted-out c1 still claims the number first, so c2 is a duplicate;
  // under block, c3's unknown consent excludes it and adds unknown_consent to blockReasons.
  ojson p = preview(audience_draft({{"sourceType", "all_contacts"}}, "Hi", "block"));
  EXPECT_EQ(column_of(p, "exclusionReason"), (V{"opted_out", "duplicate", "unknown_consent", "-"}));
  // consent reports each contact's own state, even for the duplicate.
  EXPECT_EQ(column_of(p, "consent"), (V{"opted_out", "opted_in", "unknown", "opted_in"}));
  EXPECT_EQ(p["summary"]["optedOut"], 1);
  EXPECT_EQ(p["summary"]["unknownConsent"], 1);
  EXPECT_EQ(p["summary"]["eligible"], 1);
  EXPECT_EQ(p["blockReasons"], ojson::array({"unknown_consent"}));

  // Under "warn" the unknown contact is included, counted as unknown, not eligible.
  ojson w = preview(audience_draft({{"sourceType", "all_contacts"}}, "Hi", "warn"));
  EXPECT_EQ(w["included"], 2);
  EXPECT_EQ(w["summary"]["eligible"], 1);
  EXPECT_EQ(w["summary"]["unknownConsent"], 1);
  EXPECT_EQ(w["blockReasons"], ojson::array());

  // Only unknown contacts under "warn": nothing eligible, yet nothing blocks.
  ojson u = preview(audience_draft({{"sourceType", "selected_contacts"}, {"contactIds", {"c3"}}}, "Hi", "warn"));
  EXPECT_EQ(u["summary"]["eligible"], 0);
  EXPECT_EQ(u["included"], 1);
  EXPECT_TRUE(u["canFinalize"].get<bool>());
}

TEST_F(Audience, EmptyAudienceAndLongAudiencePreviews) {
  add_contacts(t, {{"c1", "A", "+60123456789", "opted_in"}});
  // Tag "nobody" does not exist, which gives an empty audience, not an error.
  ojson empty = preview(audience_draft({{"sourceType", "tag"}, {"entityId", "nobody"}}));
  EXPECT_EQ(empty["summary"]["total"], 0);
  EXPECT_EQ(empty["included"], 0);
  EXPECT_EQ(empty["excluded"], 0);
  EXPECT_EQ(empty["recipients"], ojson::array());
  EXPECT_EQ(empty["variants"], ojson::array());
  EXPECT_EQ(empty["blockReasons"], ojson::array({"no_eligible_recipients"}));
  EXPECT_FALSE(empty["canFinalize"].get<bool>());

  std::vector<std::string> many;
  // Odd indexes get "bad" destinations, so index 99 is "bad99"; 150 rows are counted but only the
  // first 100 are returned.
  for (int i = 0; i < 150; ++i) many.push_back(i % 2 ? "bad" + std::to_string(i) : "+6016" + std::to_string(1000000 + i));
  ojson p = preview(audience_draft(paste_source(many)));
  EXPECT_EQ(p["summary"]["total"], 150);
  ASSERT_EQ(p["recipients"].size(), 100u);
  EXPECT_EQ(p["recipients"][99]["destination"], "bad99");
}

TEST_F(Audience, WeightedVariantsFollowTheDestinationBucket) {
  // "+60123456789" falls into bucket 47.
  struct Case {
    int a, b;
    const char* variant;
  };
  // With the bucket at 47, A is picked while its allocation is above 47 (50, 48) and B when A's
  // share is 47 or less (40, 47).
  const Case cases[] = {{50, 50, "A"}, {40, 60, "B"}, {47, 53, "B"}, {48, 52, "A"}};
  for (const auto& c : cases) {
    // The draft body goes unused because each variant's own body is rendered; the spaced input
    // normalizes to the +60123456789 named above.
    ojson d = audience_draft(paste_source({"+60 12 345 6789"}), "unused", "warn");
    d["variantMode"] = "weighted";
    d["variants"] = {{{"id", "va"}, {"name", "A"}, {"body", "Body A"}, {"allocation", c.a}},
                     {{"id", "vb"}, {"name", "B"}, {"body", "Body B"}, {"allocation", c.b}}};
    ojson p = preview(d);
    EXPECT_EQ(p["recipients"][0]["variantName"], c.variant) << c.a << "/" << c.b;
    EXPECT_EQ(p["recipients"][0]["renderedBody"], std::string("Body ") + c.variant);
  }
}

TEST_F(Audience, WeightedPreviewCountsAndKeepsAssignmentsStable) {
  std::vector<std::string> numbers;
  // Steps of 37 give 300 distinct numbers.
  for (int i = 0; i < 300; ++i) numbers.push_back("+6017" + std::to_string(2000000 + i * 37));
  numbers.push_back(numbers[5]);  // a duplicate gets no variant
  ojson pasted = paste_source(numbers);
  // Only entries 10 onward carry code, so the first ten have no value for variants Two and Three.
  for (size_t i = 10; i < numbers.size(); ++i) pasted["pastedRecipients"][i]["variables"] = {{"code", "C"}};
  ojson d = audience_draft(pasted, "Plain {{display_name}}", "warn", "block");
  d["variantMode"] = "weighted";
  d["variants"] = {{{"id", "x1"}, {"name", "One"}, {"body", "One {{display_name}}"}, {"allocation", 20}},
                   {{"id", "x2"}, {"name", "Two"}, {"body", "Two {{code}}"}, {"allocation", 30}},
                   {{"id", "x3"}, {"name", "Three"}, {"body", "Three {{code}}"}, {"allocation", 50}}};
  // Two previews of the same draft must match exactly, so variant assignment repeats for the same
  // input.
  ojson first = preview(d);
  ojson again = preview(d);
  EXPECT_EQ(first, again);

  int64_t assigned = 0;
  for (const auto& v : first["variants"]) {
    EXPECT_GT(v["assigned"].get<int64_t>(), 0);
    assigned += v["assigned"].get<int64_t>();
  }
  // Every included recipient has a variant: the assigned counts add up to included, and unassigned
  // is 0.
  EXPECT_EQ(assigned, first["included"].get<int64_t>());
  EXPECT_EQ(first["unassigned"], 0);

  // The first ten recipients have no {{code}}: under "block" those that fall
  // into Two or Three are excluded as missing_value but keep their variant.
  int missing = 0;
  for (const auto& r : first["recipients"]) {
    if (r["exclusionReason"] == "missing_value") {
      ++missing;
      EXPECT_TRUE(r["variantId"] == "x2" || r["variantId"] == "x3");
      continue;
    }
    ASSERT_TRUE(r["exclusionReason"].is_null());
    // Variant One renders display_name, "P " plus the number; Two and Three render their own name
    // followed by C.
    const std::string expected = r["variantId"] == "x1" ? "One " + r["displayName"].get<std::string>()
                                                         : r["variantName"].get<std::string>() + " C";
    EXPECT_EQ(r["renderedBody"], expected);
  }
  EXPECT_GT(missing, 0);
  // Out of 301 rows, excluded is everything not included: the duplicate plus the missing_value
  // rows.
  EXPECT_EQ(first["excluded"].get<int64_t>(), 301 - first["included"].get<int64_t>());
  EXPECT_EQ(first["summary"]["total"], 301);
  EXPECT_EQ(first["summary"]["duplicates"], 1);
  // The duplicate (last row, beyond the first 100) is not shown; check a shown one instead.
  numbers.resize(3);
  numbers.push_back(numbers[0]);
  d["source"] = paste_source(numbers);
  ojson small = preview(d);
  EXPECT_EQ(small["recipients"][3]["exclusionReason"], "duplicate");
  EXPECT_TRUE(small["recipients"][3]["variantId"].is_null());
  // With no variant, the duplicate renders the draft's own body, "Plain P " plus the number.
  EXPECT_EQ(small["recipients"][3]["renderedBody"], "Plain P " + numbers[0]);
}

TEST_F(Audience, InvalidVariantPlanFailsBeforeTheSourceIsRead) {
  // Import session "nope" would fail as NOT_FOUND; the variant error arrives instead, since a
  // single variant at 100 is rejected first.
  ojson d = audience_draft({{"sourceType", "import_session"}, {"entityId", "nope"}});
  d["variantMode"] = "weighted";
  d["variants"] = {{{"id", "a"}, {"name", "A"}, {"body", "x"}, {"allocation", 100}}};
  EXPECT_EQ(error_detail(preview_error(d)), "variant campaigns require two or three variants");
}

TEST_F(Audience, PlaceholdersAreFilledFromEachRecipientsValues) {
  struct Case {
    std::string body;
    ojson variables;
    const char* rendered;
    bool missing;
  };
  // {{ first_name }} ignores the spaces inside its braces; "{{a" without closing braces stays as
  // text; "[{{}}]" has an empty name, fills with nothing and counts as missing; a lone space
  // counts as a value; {{First_Name}} does not match first_name, so names keep their case.
  const Case cases[] = {
      {"Hello {{first_name}}", {{"first_name", "Pat"}}, "Hello Pat", false},
      {"Hello {{first_name}}", ojson::object(), "Hello ", true},
      {"Hello {{first_name}}", {{"first_name", ""}}, "Hello ", true},
      {"Hello {{first_name}}", {{"first_name", " "}}, "Hello  ", false},
      {"Hi {{ first_name }}", {{"first_name", "Pat"}}, "Hi Pat", false},
      {"{{a}} and {{a}}", {{"a", "x"}}, "x and x", false},
      {"{{a", {{"a", "x"}}, "{{a", false},
      {"[{{}}]", {{"a", "x"}}, "[]", true},
      // A value that brings in a placeholder, or a brace that joins the text
      // after it into one, is filled by the later replacement as well.
      {"{{a}}{{b}}", {{"a", "{{b}}"}, {"b", "x"}}, "xx", false},
      {"{{a}}{b}} {{b}}", {{"a", "{"}, {"b", "x"}}, "x x", false},
      // Nested braces: the outer name runs to the first closing braces.
      {"{{a{{b}}", {{"b", "x"}}, "", true},
      {"{{First_Name}}", {{"first_name", "Pat"}}, "", true},
      // The pasted entry's own display_name wins over its displayName.
      {"{{display_name}} {{phone}}", {{"display_name", "Own"}, {"phone", "own-phone"}}, "Own own-phone", false},
  };
  for (const auto& c : cases) {
    ojson src = paste_source({"+60123456789"});
    src["pastedRecipients"][0]["variables"] = c.variables;
    // Each case runs twice: under empty for the text, where nothing is excluded, and under block
    // to see whether a missing value excludes.
    ojson empty = preview(audience_draft(src, c.body, "warn", "empty"));
    EXPECT_EQ(empty["recipients"][0]["renderedBody"], c.rendered) << c.body;
    EXPECT_TRUE(empty["recipients"][0]["exclusionReason"].is_null()) << c.body;
    ojson block = preview(audience_draft(src, c.body, "warn", "block"));
    EXPECT_EQ(block["recipients"][0]["exclusionReason"], c.missing ? ojson("missing_value") : ojson(nullptr)) << c.body;
    // A missing value is counted in no summary field.
    if (c.missing) {
      EXPECT_EQ(block["excluded"], 1);
      EXPECT_EQ(block["summary"]["unknownConsent"], 0);
      // The one recipient excluded for a missing value leaves nobody included, hence the block
      // reason.
      EXPECT_EQ(block["blockReasons"], ojson::array({"no_eligible_recipients"}));
    }
  }
}

TEST_F(Audience, TemplateDraftsFillTheirBodyMappings) {
  auto draft = [](const std::string& first_name) {
    ojson src = paste_source({"+60123456789"});
    src["pastedRecipients"][0]["variables"] = {{"first_name", first_name}};
    // Body parameter 1 maps to {{first_name}}, and the body refers to it as the numbered {{1}}.
    ojson d = audience_draft(src, "Hello {{1}}", "warn", "block");
    d["deliveryMode"] = "meta_template";
    d["metaTemplateName"] = "spring_offer";
    d["metaTemplateLanguage"] = "en_US";
    d["metaTemplateConfig"] = {{"parameterFormat", "numbered"},
                               {"bodyParameters", {{{"key", "1"}, {"value", "{{first_name}}"}}}}};
    return d;
  };
  ojson ok = preview(draft("Pat"));
  EXPECT_EQ(ok["recipients"][0]["renderedBody"], "Hello Pat");
  EXPECT_TRUE(ok["recipients"][0]["exclusionReason"].is_null());
  // Blanks only: a value for plain rendering, but missing for a template parameter.
  ojson blank = preview(draft("  "));
  EXPECT_EQ(blank["recipients"][0]["renderedBody"], "Hello   ");
  EXPECT_EQ(blank["recipients"][0]["exclusionReason"], "missing_value");
}
