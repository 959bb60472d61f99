// The lookup that matches a synced entry to a contact by e-mail or phone
// searches its indexes whatever statistics the file holds. The clean exit's
// PRAGMA optimize samples each index's first entries; in a book where many
// contacts have no e-mail those entries are all the same (NULL) value, and a
// plan chosen from that sample scans every contact for every entry of a sync
// pass. The check counts the full-scan steps of the connection's statements,
// not time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "application/contacts/contact_sync_writes.h"
#include "test_app.h"

namespace {

// Full-scan steps of every statement prepared on the connection so far.
int64_t full_scan_steps(Connection& c) {
  int64_t total = 0;
  for (sqlite3_stmt* st = sqlite3_next_stmt(c.raw(), nullptr); st; st = sqlite3_next_stmt(c.raw(), st))
    total += sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
  return total;
}

// 1,000 contacts; the first 700 have no e-mail, the rest user<i>@example.com.
// Each has the phone +6012<i>.
void fill_book(Connection& c) {
  Transaction tx(c);
  c.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999)"
      " INSERT INTO contacts(id, workspace_id, display_name, email, consent_state, created_at, updated_at)"
      " SELECT printf('c%04d', i), 'local', 'Contact ' || i, CASE WHEN i >= 700 THEN 'user' || i || '@example.com'"
      " END, 'opted_in', 1, 1 FROM n");
  c.exec(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary,"
      " created_at) SELECT 'i' || id, id, 'phone', '+6012' || substr(id, 2), '+6012' || substr(id, 2), 1, 1"
      " FROM contacts");
  tx.commit();
}

}  // namespace

TEST(ContactMatchPlan, EntryMatchSearchesIndexesWhateverTheStatistics) {
  struct Statistics {
    const char* name;
    const char* sql;
  };
  const Statistics statistics[] = {
      {"none beyond the empty tables'", ""},
      {"sampled from each index's first entries, as optimize leaves them", "PRAGMA analysis_limit = 400; ANALYZE"},
      {"full", "PRAGMA analysis_limit = 0; ANALYZE"},
  };
  struct Lookup {
    const char* email;
    const char* phone;
    std::optional<std::string> found;
  };
  const Lookup lookups[] = {
      {"user850@example.com", "", "c0850"},
      {"USER850@example.com", "", "c0850"},
      {"", "+60120123", "c0123"},
      {"nobody@example.com", "+60129999", std::nullopt},
      {"user900@example.com", "+60120010", "c0010"},  // both match: the same updated_at, either is right
  };
  for (const Statistics& s : statistics) {
    SCOPED_TRACE(s.name);
    TestApp app;
    app.db([&](Connection& c) {
      fill_book(c);
      if (*s.sql) c.exec(s.sql);
    });
    for (const Lookup& l : lookups) {
      SCOPED_TRACE(std::string(l.email) + " " + l.phone);
      app.db([&](Connection& c) {
        const int64_t before = full_scan_steps(c);
        auto found = contacts::find_contact_by_email_or_phone(c, l.email, l.phone);
        EXPECT_EQ(full_scan_steps(c) - before, 0);
        if (l.found && std::string(l.email) == "user900@example.com")
          EXPECT_TRUE(found == "c0900" || found == "c0010");
        else
          EXPECT_EQ(found, l.found);
      });
    }
  }
}
