/*
 * Tests two functions that are called directly on the app state after fixture commands set up
 * consent records, suppressions and reversals. destination_exclusion answers which exclusion code
 * applies to an account, a destination, an optional contact and a policy string.
 * record_transport_failure logs a delivery failure and suppresses the destination for the account
 * when the code is hard. Effects are read back through SQL counts or the dashboard.
 */
#include "application/consent/exclusion.h"

#include <gtest/gtest.h>

#include "application/consent/failure_intake.h"
#include "consent_fixture.h"

namespace {
// Returns the exclusion code, or "-" when nothing excludes. A failed call also yields "-", but the
// EXPECT_TRUE reports it, so a "-" expectation cannot hide an error.
std::string ask(ConsentFixture& f, const std::string& account, const std::string& destination,
                std::optional<std::string> contact, const std::string& policy) {
  auto r = destination_exclusion(*f.app.state, ExclusionQuestion{account, destination, std::move(contact), policy});
  EXPECT_TRUE(r.ok());
  if (!r.ok() || !r.value()) return "-";
  return exclusion_code(*r.value());
}
}  // namespace

TEST(Exclusion, SuppressionComesBeforeConsentAndConsentBeforePolicy) {
  ConsentFixture f;
  const std::string d = "+60123456789";
  f.add_contact("c-out", "Out", d);
  f.add_contact("c-in", "In", "+60122222222", std::nullopt, "opted_in");
  f.add_contact("c-unknown", "Unknown", "+60133333333");
  f.add_contact("c-archived", "Archived", "+60144444444", std::nullopt, "opted_in");
  f.add_contact("c-trash", "Trash", "+60155555555", std::nullopt, "opted_in");
  f.app.db([](Connection& c) {
    c.execute("UPDATE contacts SET archived_at=1 WHERE id='c-archived'");
    return c.execute("UPDATE contacts SET deleted_at=1 WHERE id='c-trash'");
  });
  // Both suppressed and opted out, through the commands.
  f.record(d, "opted_out", "c-out");
  // A suppression on another number for the second account, reversed at once. It backs the case
  // showing that a reversed entry no longer excludes.
  std::string entry = f.suppress("+60100000000", "hard_failure", std::nullopt, f.acc2)["id"];
  f.reverse(entry);
  f.record("+60199999999", "opted_out");  // history without a contact: not consulted

  struct Case {
    const char* name;
    std::string account;
    std::string destination;
    std::optional<std::string> contact;
    const char* policy;
    const char* reason;
  };
  // The opt-out recorded for d left a suppression for acc, so acc sees suppressed while acc2 sees
  // only opted_out. Any policy other than exactly "warn" turns unknown consent into
  // unknown_consent, so "WARN" excludes. The archived contact is judged by its opted-in state, but
  // the trashed c-trash and the id "gone" both answer opted_out. An empty destination passes under
  // warn.
  const Case cases[] = {
      {"suppressed and opted out", f.acc, d, "c-out", "warn", "suppressed"},
      {"other account: consent decides", f.acc2, d, "c-out", "warn", "opted_out"},
      {"reversed suppression does not count", f.acc2, "+60100000000", std::nullopt, "warn", "-"},
      {"opted in passes under block", f.acc, "+60122222222", "c-in", "block", "-"},
      {"unknown under warn", f.acc, "+60133333333", "c-unknown", "warn", "-"},
      {"unknown under exclude", f.acc, "+60133333333", "c-unknown", "exclude", "unknown_consent"},
      {"unknown under block", f.acc, "+60133333333", "c-unknown", "block", "unknown_consent"},
      {"policy compared exactly", f.acc, "+60133333333", "c-unknown", "WARN", "unknown_consent"},
      {"no contact under warn", f.acc, "+60177777777", std::nullopt, "warn", "-"},
      {"no contact under exclude", f.acc, "+60177777777", std::nullopt, "exclude", "unknown_consent"},
      {"history is not read", f.acc2, "+60199999999", std::nullopt, "exclude", "unknown_consent"},
      {"archived contact judged by state", f.acc, "+60144444444", "c-archived", "exclude", "-"},
      {"trashed contact", f.acc, "+60155555555", "c-trash", "warn", "opted_out"},
      {"deleted contact", f.acc, "+60166666666", "gone", "warn", "opted_out"},
      {"empty destination", f.acc, "", std::nullopt, "warn", "-"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ask(f, k.account, k.destination, k.contact, k.policy), k.reason) << k.name;
  }

  // Lifting the suppression leaves the opt-out in force.
  f.reverse(
      f.text("SELECT id FROM suppression_entries WHERE account_id='acc-1' AND "
             "normalized_destination='+60123456789'"));
  EXPECT_EQ(ask(f, f.acc, d, "c-out", "warn"), "opted_out");
}

// Only the three exact upper-case codes are hard; the lower-case "hard_failure" and the provider
// codes stay soft. Each case starts a fresh fixture with the clock at 5000, so occurred_at and
// created_at match exactly. r.value() reports whether the code was hard.
TEST(FailureIntake, HardCodesSuppressOnceForTheAccount) {
  struct Case {
    const char* code;
    bool hard;
  };
  const Case cases[] = {
      {"HARD_FAILURE", true},
      {"DESTINATION_INVALID", true},
      {"DESTINATION_NOT_REGISTERED", true},
      {"hard_failure", false},
      {"META_RECIPIENT_NOT_ALLOWED", false},
      {"META_REQUEST_REJECTED:131026 Message undeliverable", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    ConsentFixture f;
    f.add_contact("c1", "Aina", "+60123456789");
    f.app.clock->set(5'000);
    auto r = record_transport_failure(*f.app.state, TransportFailure{f.acc, "c1", "+60123456789", k.code, "attempt-1"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), k.hard);
    // An event row is written for every code, soft ones included, with is_hard_failure 0 and the
    // contact id kept.
    EXPECT_EQ(f.text("SELECT failure_code || '|' || is_hard_failure || '|' || occurred_at || '|' || contact_id "
                     "FROM messaging_failure_events"),
              std::string(k.code) + "|" + (k.hard ? "1" : "0") + "|5000|c1");
    EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries WHERE account_id='acc-1' AND removed_at IS NULL "
                          "AND reason='hard_failure' AND source='transport_failure' AND created_at=5000"),
              k.hard ? 1 : 0);
    EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), k.hard ? 1 : 0);
    EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='suppression.hard_failure_created' "
                          "AND entity_type='consent' AND actor_type='local_user'"),
              k.hard ? 1 : 0);
    // The other account is untouched; no contact change and no sync hook.
    EXPECT_EQ(ask(f, f.acc2, "+60123456789", std::nullopt, "warn"), "-");
    EXPECT_EQ(f.contact_state("c1"), "unknown");
    EXPECT_EQ(f.sync_hook_calls, 0);
  }
}

// A reversed opt-out entry for the same destination is taken over rather than duplicated. One
// entry is listed with the old id, its reason and source replaced, removedAt cleared and its
// reversal count kept at one.
TEST(FailureIntake, AHardFailureReactivatesAReversedOptOutAndRepeatsAreOneEvent) {
  ConsentFixture f;
  std::string id = f.suppress("+60123456789", "opt_out")["id"];
  f.reverse(id);
  TransportFailure failure{f.acc, std::nullopt, "+60123456789", "DESTINATION_NOT_REGISTERED", "attempt-9"};
  auto first = record_transport_failure(*f.app.state, failure);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first.value());
  ojson entries = f.dashboard(true)["suppressions"];
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], id);
  EXPECT_EQ(entries[0]["reason"], "hard_failure");
  EXPECT_EQ(entries[0]["source"], "transport_failure");
  EXPECT_EQ(entries[0]["removedAt"], nullptr);
  EXPECT_EQ(entries[0]["reversalCount"], 1);

  // The same delivery attempt reported again: one event row, the suppression
  // ensured again with another audit row.
  auto second = record_transport_failure(*f.app.state, failure);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second.value());
  EXPECT_EQ(f.app.count("SELECT count(*) FROM messaging_failure_events"), 1);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), 1);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM audit_events WHERE event_type='suppression.hard_failure_created'"), 2);
}

// A temporary trigger aborts only the hard-failure audit insert. The call then fails and leaves
// neither the event row nor the suppression, so the three writes stand or fall together.
TEST(FailureIntake, AFailedStepRollsBackTheEventRow) {
  ConsentFixture f;
  f.app.db([](Connection& c) {
    c.exec(
        "CREATE TEMP TRIGGER refuse_hard_audit BEFORE INSERT ON audit_events "
        "WHEN NEW.event_type = 'suppression.hard_failure_created' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    return 0;
  });
  auto r = record_transport_failure(*f.app.state,
                                    TransportFailure{f.acc, std::nullopt, "+60123456789", "HARD_FAILURE", "a-1"});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(f.app.count("SELECT count(*) FROM messaging_failure_events"), 0);
  EXPECT_EQ(f.app.count("SELECT count(*) FROM suppression_entries"), 0);
}
