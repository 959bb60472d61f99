/*
 * Tests the record_consent command through ConsentFixture, which is built fresh or shared per test
 * and holds the app, its settable clock, seeded accounts and contacts, and a count of sync hook
 * calls. Each test seeds contacts or suppressions, calls the command, and checks both the returned
 * record JSON and the rows left in consent_records, contacts, suppression_entries and
 * audit_events. Failure cases check that the error code and detailSafe match and that no row and
 * no hook call is left behind. Arguments that cannot be parsed come back as plain text rather than
 * a coded error.
 */
#include <gtest/gtest.h>

#include "consent_fixture.h"

TEST(ConsentRecords, EachStateIsAppendedCopiedToTheContactAndOnlyOptOutSuppresses) {
  struct Case {
    const char* state;
    int64_t suppressions;
  };
  const Case cases[] = {{"opted_in", 0}, {"opted_out", 1}, {"unknown", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    ConsentFixture f;
    // The contact always starts in a state other than the one recorded ("unknown" starts from
    // opted_in, the others from unknown), so the later contact_state check proves the record
    // overwrote it.
    f.add_contact("c1", "Aina", "+60123456789", std::nullopt,
                  k.state == std::string("unknown") ? "opted_in" : "unknown");
    // Both recordedAt and contacts.updated_at must equal this clock value, 2000000.
    f.app.clock->set(2'000'000);
    // Blanks, parentheses and the dash are stripped: " +60 (12) 345-6789 " is stored as
    // "+60123456789" and matches c1's number.
    ojson r = f.record(" +60 (12) 345-6789 ", k.state, "c1");

    EXPECT_EQ(r["contactId"], "c1");
    EXPECT_EQ(r["contactName"], "Aina");
    EXPECT_EQ(r["accountId"], f.acc);
    EXPECT_EQ(r["accountName"], "Sales line");
    EXPECT_EQ(r["normalizedDestination"], "+60123456789");
    EXPECT_EQ(r["state"], k.state);
    EXPECT_EQ(r["source"], "customer_request");
    EXPECT_EQ(r["recordedAt"], 2'000'000);
    EXPECT_EQ(r["notes"], nullptr);
    EXPECT_EQ(r["provenance"], nullptr);
    EXPECT_EQ(r["actorType"], "local_user");
    // Collecting keys in iteration order pins both the exact field set and its order in the
    // returned record.
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "contactId", "contactName", "accountId", "accountName",
                                              "normalizedDestination", "state", "source", "recordedAt", "notes",
                                              "provenance", "actorType"}));

    EXPECT_EQ(f.contact_state("c1"), k.state);
    EXPECT_EQ(f.app.count("SELECT count(*) FROM contacts WHERE id='c1' AND updated_at=2000000"), 1);
    // Without a provenance, the stored JSON still carries the detail key as null rather than
    // leaving it out.
    EXPECT_EQ(f.text("SELECT provenance_json FROM consent_records"), "{\"detail\":null}");
    // Only opted_out leaves an active opt_out suppression tied to c1; k.suppressions is 1 for it
    // and 0 for the other two states.
    EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL AND reason='opt_out' "
                          "AND source='customer_request' AND contact_id='c1'"),
              k.suppressions);
    // One audit row for the record; an opt-out adds no separate suppression event.
    EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='consent.recorded' AND "
                          "entity_type='consent' AND actor_type='local_user' AND summary_json_redacted='{}' AND "
                          "entity_id='" +
                          r["id"].get<std::string>() + "'"),
              1);
    // Counting every consent audit row, not just consent.recorded, rules out any second event.
    EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE entity_type='consent'"), 1);
    // Each case builds its own fixture, so the hook count starts from zero.
    EXPECT_EQ(f.sync_hook_calls, 1);
  }
}

TEST(ConsentRecords, InputIsCheckedInOrderAndAFailureStoresNothing) {
  struct Case {
    const char* name;
    ojson input;  // merged over a valid input
    const char* code;
    ojson detail;
  };
  // Five hundred copies of a three-byte UTF-8 character; with "x" the notes are 501 characters.
  const std::string n500 = repeat("同", 500);
  // The order matters: "state before source" makes both invalid and expects the state error. The
  // destination bounds pair with the next test, where "+0123456" (7 digits) and a 32-character
  // number pass but 6 digits and 33 characters fail here.
  const Case cases[] = {
      {"state letter case", {{"state", "Opted_In"}}, "VALIDATION_ERROR", "invalid consent state"},
      {"state with blanks", {{"state", " opted_in"}}, "VALIDATION_ERROR", "invalid consent state"},
      {"state before source", {{"state", "x"}, {"source", "x"}}, "VALIDATION_ERROR", "invalid consent state"},
      {"source letter case", {{"source", "Manual"}}, "VALIDATION_ERROR", "invalid consent source"},
      {"transport source", {{"source", "transport_failure"}}, "VALIDATION_ERROR", "invalid consent source"},
      {"dotted number",
       {{"destination", "+60.12.3456789"}},
       "VALIDATION_ERROR",
       "destination must be an international phone number"},
      {"no plus",
       {{"destination", "60123456789"}},
       "VALIDATION_ERROR",
       "destination must be an international phone number"},
      {"six digits",
       {{"destination", "+123456"}},
       "VALIDATION_ERROR",
       "destination must be an international phone number"},
      {"33 characters",
       {{"destination", "+" + std::string(32, '1')}},
       "VALIDATION_ERROR",
       "destination must be an international phone number"},
      {"notes 501", {{"notes", n500 + "x"}}, "VALIDATION_ERROR", "consent notes is limited to 500 characters"},
      {"provenance 161",
       {{"provenance", std::string(161, 'p')}},
       "VALIDATION_ERROR",
       "consent provenance is limited to 160 characters"},
      {"unknown account", {{"accountId", "nope"}}, "NOT_FOUND", nullptr},
      {"archived account", {{"accountId", "acc-old"}}, "NOT_FOUND", nullptr},
      {"contact without the number",
       {{"contactId", "c-other"}},
       "CONFLICT",
       "the destination does not belong to the selected contact"},
      {"identifier of another account",
       {{"contactId", "c-acc2"}},
       "CONFLICT",
       "the destination does not belong to the selected contact"},
      {"contact in the trash",
       {{"contactId", "c-trash"}},
       "CONFLICT",
       "the destination does not belong to the selected contact"},
      {"empty contact id", {{"contactId", ""}}, "CONFLICT", "the destination does not belong to the selected contact"},
  };
  // One fixture serves every case, because no failure stores anything; the totals after the loop
  // confirm that.
  ConsentFixture f;
  // Referred to by the "archived account" case, which must fail with NOT_FOUND and a null detail.
  f.add_account("acc-old", "Old line", true);
  f.add_contact("c-other", "Other", "+60111111111");
  // Same number as the valid input, but filed under acc-2, so it does not belong to the contact in
  // f.acc and yields CONFLICT.
  f.add_contact("c-acc2", "Second", "+60123456789", "acc-2");
  f.add_contact("c-trash", "Trashed", "+60123456789");
  // A contact with deleted_at set is refused even though its number matches.
  f.app.db([](Connection& c) { return c.execute("UPDATE contacts SET deleted_at=9 WHERE id='c-trash'"); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A valid opt-out with no contactId; each case's keys then overwrite or add to it.
    ojson in = {{"accountId", f.acc}, {"destination", "+60123456789"}, {"state", "opted_out"}, {"source", "manual"}};
    for (auto it = k.input.begin(); it != k.input.end(); ++it) in[it.key()] = it.value();
    ojson e = f.app.err("record_consent", {{"input", in}});
    EXPECT_EQ(e["code"], k.code);
    EXPECT_EQ(e["detailSafe"], k.detail);
  }
  EXPECT_EQ(f.app.count("SELECT count(*) FROM consent_records"), 0);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), 0);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE entity_type='consent'"), 0);
  // Every seeded contact starts unknown, so any contact written by a failed call would show here.
  EXPECT_EQ(f.app.count("SELECT count(*) FROM contacts WHERE consent_state <> 'unknown'"), 0);
  EXPECT_EQ(f.sync_hook_calls, 0);
}

TEST(ConsentRecords, DestinationsAndOptionalTextsAreNormalised) {
  struct Case {
    std::string destination;
    std::optional<std::string> notes;
    std::optional<std::string> provenance;
    std::string stored_destination;
    ojson stored_notes;
    ojson stored_provenance;
    std::string provenance_json;
  };
  // Five hundred two-byte characters are accepted whole, so the 500 limit counts characters, not
  // bytes.
  const std::string n500 = repeat("ü", 500);
  // One plus and 31 digits, 32 characters: the longest destination accepted.
  const std::string longest = "+" + std::string(31, '9');
  // The cases show a no-break space and tab trimmed, blank-only notes and provenance stored as
  // null, and provenance quotes escaped inside provenance_json.
  const Case cases[] = {
      {"\u00a0+60 (12) 345-6789\t", std::nullopt, std::nullopt, "+60123456789", nullptr, nullptr, "{\"detail\":null}"},
      {"+0123456", "   ", "  ", "+0123456", nullptr, nullptr, "{\"detail\":null}"},
      {longest, "  " + n500 + "\n", " form \"A\" ", longest, n500, "form \"A\"", "{\"detail\":\"form \\\"A\\\"\"}"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.destination);
    ConsentFixture f;
    // No contactId is given.
    ojson in = {{"accountId", f.acc}, {"destination", k.destination}, {"state", "opted_in"}, {"source", "import"}};
    if (k.notes) in["notes"] = *k.notes;
    if (k.provenance) in["provenance"] = *k.provenance;
    ojson r = f.app.ok("record_consent", {{"input", in}});
    EXPECT_EQ(r["normalizedDestination"], k.stored_destination);
    EXPECT_EQ(r["notes"], k.stored_notes);
    EXPECT_EQ(r["provenance"], k.stored_provenance);
    EXPECT_EQ(f.text("SELECT provenance_json FROM consent_records"), k.provenance_json);
    // Recording without a contact touches no contact and still runs the sync hook.
    EXPECT_EQ(r["contactId"], nullptr);
    EXPECT_EQ(f.sync_hook_calls, 1);
  }
}

TEST(ConsentRecords, AnIdentifierWithoutAccountMatchesAnyAccountAndAnArchivedContactPasses) {
  ConsentFixture f;
  f.add_contact("c1", "Aina", "+60123456789");
  // Archived, not deleted: unlike the trashed contact above, it is still accepted.
  f.app.db([](Connection& c) { return c.execute("UPDATE contacts SET archived_at=3 WHERE id='c1'"); });
  ojson in = {{"accountId", f.acc2},
              {"contactId", "c1"},
              {"destination", "+60123456789"},
              {"state", "opted_in"},
              {"source", "contact_form"}};
  // The record takes the account from the input, acc2, although c1 was added without naming it.
  EXPECT_EQ(f.app.ok("record_consent", {{"input", in}})["accountName"], "Support line");
  EXPECT_EQ(f.contact_state("c1"), "opted_in");
}

TEST(ConsentRecords, OptOutTakesOverAnExistingOrReversedSuppression) {
  ConsentFixture f;
  f.add_contact("c1", "Aina", "+60123456789");
  f.app.clock->set(1'000);
  // An active do_not_contact suppression created at 1000.
  ojson dnc = f.suppress("+60123456789", "do_not_contact");
  f.app.clock->set(2'000);
  // The opt-out reuses that row: one row remains, with reason opt_out, source import, created_at
  // 2000 and contact c1.
  f.record("+60123456789", "opted_out", "c1", "import");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), 1);
  EXPECT_EQ(f.text("SELECT reason || '/' || source || '/' || created_at || '/' || contact_id FROM "
                   "suppression_entries WHERE removed_at IS NULL AND id='" +
                   dnc["id"].get<std::string>() + "'"),
            "opt_out/import/2000/c1");

  // Reversal sets removed_at on the row.
  f.reverse(dnc["id"]);
  f.app.clock->set(3'000);
  // A second opt-out, with no contact, reopens the same reversed row instead of adding one; the
  // reversal count stays 1.
  f.record("+60123456789", "opted_out");
  // The default dashboard lists only active suppressions, so a size of 1 also shows the row is
  // active again.
  ojson again = f.dashboard()["suppressions"];
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["id"], dnc["id"]);
  EXPECT_EQ(again[0]["removedAt"], nullptr);
  EXPECT_EQ(again[0]["reversalCount"], 1);
  EXPECT_EQ(again[0]["contactId"], "c1");  // kept: the new record named no contact
  EXPECT_EQ(again[0]["createdAt"], 3'000);
}

TEST(ConsentRecords, OptInLeavesAnActiveSuppressionInForce) {
  ConsentFixture f;
  f.add_contact("c1", "Aina", "+60123456789");
  // An active opt_out suppression already exists for c1.
  f.suppress("+60123456789", "opt_out", "c1");
  // Opting in still updates the contact but leaves the suppression active.
  f.record("+60123456789", "opted_in", "c1");
  EXPECT_EQ(f.contact_state("c1"), "opted_in");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL"), 1);
}

TEST(ConsentRecords, AFailedAuditWriteLeavesNothingBehind) {
  ConsentFixture f;
  f.add_contact("c1", "Aina", "+60123456789");
  f.app.db([](Connection& c) {
    // The temporary trigger aborts only the consent.recorded audit insert, so the record,
    // suppression and contact writes made in the same call must be undone with it.
    c.exec(
        "CREATE TEMP TRIGGER refuse_consent_audit BEFORE INSERT ON audit_events "
        "WHEN NEW.event_type = 'consent.recorded' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    return 0;
  });
  ojson in = {{"accountId", f.acc},
              {"contactId", "c1"},
              {"destination", "+60123456789"},
              {"state", "opted_out"},
              {"source", "manual"}};
  EXPECT_EQ(f.app.err("record_consent", {{"input", in}})["code"], "DATABASE_ERROR");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM consent_records"), 0);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), 0);
  EXPECT_EQ(f.contact_state("c1"), "unknown");
  EXPECT_EQ(f.sync_hook_calls, 0);
}

TEST(ConsentRecords, MissingOrMistypedArgumentsAreRefusedAsPlainText) {
  ConsentFixture f;
  // The missing destination is refused at argument parsing, as plain text, before the service
  // runs.
  EXPECT_EQ(
      f.app.plain("record_consent", {{"input", {{"accountId", f.acc}, {"state", "opted_in"}, {"source", "manual"}}}}),
      "invalid args `input` for command `record_consent`: missing field `destination`");
  // A string where a boolean is expected is refused the same way.
  EXPECT_EQ(
      f.app.plain("reverse_suppression", {{"input", {{"suppressionId", "x"}, {"note", "n"}, {"confirmed", "yes"}}}}),
      "invalid args `input` for command `reverse_suppression`: invalid type for field `confirmed`: string, "
      "expected a boolean");
}
