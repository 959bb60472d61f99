/*
 * Drives the suppress_destination and reverse_suppression commands through the consent fixture and
 * checks both the returned JSON and the rows left in the suppression, consent, reversal and audit
 * tables. An entry belongs to one destination within one account, so suppressing it again
 * conflicts while it is active, and suppressing after a reversal revives the same entry id. Input
 * is checked in a fixed order and refused calls write no entry. The fixture's clock is set before
 * each call so timestamps in the results can be compared exactly.
 */
#include <gtest/gtest.h>

#include "consent_fixture.h"

TEST(Suppression, SuppressingTwiceIsAConflictAndChangesNothing) {
  ConsentFixture f;
  f.app.clock->set(1'000);
  // Surrounding spaces are trimmed from the destination; with no reason or source given, the
  // fixture's call stores do_not_contact and manual.
  ojson first = f.suppress(" +60123456789 ");
  EXPECT_EQ(first["normalizedDestination"], "+60123456789");
  EXPECT_EQ(first["reason"], "do_not_contact");
  EXPECT_EQ(first["source"], "manual");
  EXPECT_EQ(first["createdAt"], 1'000);
  EXPECT_EQ(first["updatedAt"], 1'000);
  EXPECT_EQ(first["removedAt"], nullptr);
  EXPECT_EQ(first["reversalCount"], 0);
  EXPECT_EQ(first["accountName"], "Sales line");

  f.app.clock->set(2'000);
  // The spaced form normalises to the same number as the first call, so this is a duplicate
  // despite its different reason and later time.
  ojson in = {{"accountId", f.acc}, {"destination", "+60 123 456 789"}, {"reason", "opt_out"}, {"source", "manual"}};
  ojson e = f.app.err("suppress_destination", {{"input", in}});
  EXPECT_EQ(e["code"], "CONFLICT");
  EXPECT_EQ(e["detailSafe"], "the destination is already suppressed");
  // The stored row keeps the first reason and time, no consent record is written, and no second
  // creation audit event appears.
  EXPECT_EQ(f.text("SELECT reason || '/' || created_at FROM suppression_entries"), "do_not_contact/1000");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM consent_records"), 0);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='suppression.created'"), 1);

  // The same number under the other account is its own entry.
  ojson other = f.suppress("+60123456789", "do_not_contact", std::nullopt, f.acc2);
  EXPECT_NE(other["id"], first["id"]);
}

TEST(Suppression, InputErrorsComeInOrder) {
  struct Case {
    const char* name;
    ojson input;
    const char* code;
    ojson detail;
  };
  // Each case breaks fields of an otherwise valid input. The first case also has a bad source and
  // destination yet reports only the reason, so the checks run reason, source, destination,
  // account, then contact.
  const Case cases[] = {
      {"reason first",
       {{"reason", "OPT_OUT"}, {"source", "x"}, {"destination", "x"}},
       "VALIDATION_ERROR",
       "invalid suppression reason"},
      {"transport source", {{"source", "transport_failure"}}, "VALIDATION_ERROR", "invalid consent source"},
      {"no plus",
       {{"destination", "60123456789"}},
       "VALIDATION_ERROR",
       "destination must be an international phone number"},
      {"archived account", {{"accountId", "acc-old"}}, "NOT_FOUND", nullptr},
      {"foreign contact",
       {{"contactId", "c-other"}},
       "CONFLICT",
       "the destination does not belong to the selected contact"},
  };
  ConsentFixture f;
  // acc-old is added with its flag set, which the archived-account case expects to answer
  // NOT_FOUND; c-other holds a number other than the destination.
  f.add_account("acc-old", "Old", true);
  f.add_contact("c-other", "Other", "+60111111111");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ojson in = {{"accountId", f.acc}, {"destination", "+60123456789"}, {"reason", "opt_out"}, {"source", "manual"}};
    // Each key in the case replaces the same key of the valid base input.
    for (auto it = k.input.begin(); it != k.input.end(); ++it) in[it.key()] = it.value();
    ojson e = f.app.err("suppress_destination", {{"input", in}});
    EXPECT_EQ(e["code"], k.code);
    EXPECT_EQ(e["detailSafe"], k.detail);
  }
  // None of the refused calls left an entry.
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), 0);
}

TEST(Suppression, EachReasonWritesWhatItShould) {
  struct Case {
    const char* reason;
    bool with_contact;
    int64_t consent_records;
    const char* contact_state;
    int hook_calls;
  };
  // Only opt_out writes a consent record; with a contact given it also moves that contact to
  // opted_out and calls the sync hook once. The other reasons leave the contact unknown and call
  // no hook.
  const Case cases[] = {
      {"opt_out", true, 1, "opted_out", 1},
      {"opt_out", false, 1, "unknown", 0},
      {"do_not_contact", true, 0, "unknown", 0},
      {"hard_failure", true, 0, "unknown", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.reason) + (k.with_contact ? " with contact" : ""));
    ConsentFixture f;
    f.add_contact("c1", "Aina", "+60123456789");
    f.app.clock->set(7'000);
    ojson in = {{"accountId", f.acc}, {"destination", "+60123456789"}, {"reason", k.reason}, {"source", "import"}};
    if (k.with_contact) in["contactId"] = "c1";
    ojson s = f.app.ok("suppress_destination", {{"input", in}});
    EXPECT_EQ(s["reason"], k.reason);
    EXPECT_EQ(s["contactName"], k.with_contact ? ojson("Aina") : ojson(nullptr));
    // The consent record must be opted_out with the call's import source, no notes, the clock's
    // 7000, and provenance naming the suppression.
    EXPECT_EQ(f.app.count("SELECT count(*) FROM consent_records WHERE state='opted_out' AND source='import' AND "
                          "notes IS NULL AND recorded_at=7000 AND provenance_json='{\"detail\":\"suppression\"}'"),
              k.consent_records);
    EXPECT_EQ(f.app.count("SELECT count(*) FROM consent_records"), k.consent_records);
    EXPECT_EQ(f.contact_state("c1"), k.contact_state);
    // Every case leaves one audit event of entity type consent and one suppression.created event
    // for the new entry's id.
    EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE entity_type='consent'"), 1);
    EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='suppression.created' AND entity_id='" +
                          s["id"].get<std::string>() + "'"),
              1);
    EXPECT_EQ(f.sync_hook_calls, k.hook_calls);
  }
}

TEST(Suppression, ReversalNeedsConfirmationAndANote) {
  struct Case {
    const char* name;
    std::string note;
    bool confirmed;
    std::string id;  // empty: the active entry
    const char* code;
    ojson detail;
  };
  // Confirmation is checked before the note, so an unconfirmed call without a note reports
  // confirmation. A note of only whitespace, including an ideographic space, counts as blank, and
  // the limit counts characters: 501 two-byte characters fail.
  const Case cases[] = {
      {"unconfirmed", "reason", false, "", "VALIDATION_ERROR", "suppression reversal requires confirmation"},
      {"unconfirmed without note", "", false, "", "VALIDATION_ERROR", "suppression reversal requires confirmation"},
      {"blank note", " \t\u3000", true, "", "VALIDATION_ERROR",
       "suppression reversal requires a note up to 500 characters"},
      {"501 characters", repeat("é", 501), true, "", "VALIDATION_ERROR",
       "suppression reversal requires a note up to 500 characters"},
      {"unknown id", "reason", true, "nope", "NOT_FOUND", nullptr},
  };
  ConsentFixture f;
  // One active entry; each case targets it unless it names its own id.
  std::string id = f.suppress("+60123456789")["id"];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ojson in = {{"suppressionId", k.id.empty() ? id : k.id}, {"note", k.note}, {"confirmed", k.confirmed}};
    ojson e = f.app.err("reverse_suppression", {{"input", in}});
    EXPECT_EQ(e["code"], k.code);
    EXPECT_EQ(e["detailSafe"], k.detail);
  }
  // No case reversed the entry or wrote a reversal row.
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL"), 1);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_reversals"), 0);
}

TEST(Suppression, ReverseThenSuppressAgainRenewsTheSameEntry) {
  ConsentFixture f;
  f.add_contact("c1", "Aina", "+60123456789");
  f.app.clock->set(1'000);
  ojson first = f.suppress("+60123456789", "opt_out", "c1");
  f.app.clock->set(2'000);
  // 500 three-byte characters sit exactly at the limit; the padding spaces are trimmed before the
  // note is counted and stored.
  const std::string note = repeat("理", 500);
  ojson reversed = f.reverse(first["id"], "  " + note + "  ");
  // The reversal stamps removedAt and updatedAt with the clock and raises reversalCount from 0 to
  // 1.
  EXPECT_EQ(reversed["removedAt"], 2'000);
  EXPECT_EQ(reversed["updatedAt"], 2'000);
  EXPECT_EQ(reversed["reversalCount"], 1);
  EXPECT_EQ(f.text("SELECT note FROM suppression_reversals"), note);
  EXPECT_EQ(f.text("SELECT previous_reason || '/' || actor_type || '/' || reversed_at FROM suppression_reversals"),
            "opt_out/local_user/2000");
  EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='suppression.reversed' AND entity_id='" +
                        first["id"].get<std::string>() + "'"),
            1);
  // A reversal never implies consent.
  EXPECT_EQ(f.contact_state("c1"), "opted_out");
  // The opt_out record from the first suppression stays the only consent record.
  EXPECT_EQ(f.app.count("SELECT count(*) FROM consent_records"), 1);

  // A second reversal finds no active entry.
  ojson twice = f.app.err("reverse_suppression",
                          {{"input", {{"suppressionId", first["id"]}, {"note", "again"}, {"confirmed", true}}}});
  // The entry now has removedAt set, so a lookup for an active entry with this id fails.
  EXPECT_EQ(twice["code"], "NOT_FOUND");

  f.app.clock->set(3'000);
  ojson again = f.suppress("+60123456789", "do_not_contact");
  // The revived entry keeps its id and reversal count, clears its removal, takes the new time as
  // createdAt and the new reason, and keeps contactId c1 though this call passed none.
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["removedAt"], nullptr);
  EXPECT_EQ(again["reversalCount"], 1);
  EXPECT_EQ(again["createdAt"], 3'000);
  EXPECT_EQ(again["reason"], "do_not_contact");
  EXPECT_EQ(again["contactId"], "c1");
}
