// Every paged command over a book that holds an item in each of its lists: a
// page far past the end answers no items (its offset does not wrap round to
// the first ones), whatever the page size, and page 1 still answers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "occasions_fixture.h"

using namespace occasion_test;

namespace {

// kMax64 marks commands whose reader takes any 64-bit page. kMax32, which is 4,294,967,295, marks
// those whose reader takes the page as an unsigned 32-bit number.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMax32 = std::numeric_limits<uint32_t>::max();

// Each Paged is one row of the table below. args wraps any extra filters a command needs, such as
// a tag, session or campaign id, around the page and size.
struct Paged {
  const char* command;
  std::function<ojson(int64_t page, int64_t size)> args;
  const char* items;  // the member holding the page's items
  // Used as a page size with app.ok, so the command must accept it.
  int64_t max_size;
  int64_t max_page;  // the largest page the command's reader takes
};

// Reuses the occasion fixture for its account, template and row helpers.
class PagedCommands : public OccasionTest {};

}  // namespace

TEST_F(PagedCommands, APagePastTheEndIsEmptyWhateverItsSize) {
  // With the clock at 2026-03-14, a 1990-03-15 birthday falls on the next day, inside the seven
  // days that list_upcoming_occasions asks for.
  app.clock->set(utc("2026-03-14"));
  const std::string contact = add_contact({.name = "Aisha", .birthday = "1990-03-15"});
  const std::string twin = add_contact({.name = "Aisha twin"});
  // Giving both contacts the same email provides list_contact_duplicates with its item.
  app.db([&](Connection& c) {
    c.execute("UPDATE contacts SET email='aisha@example.my' WHERE id IN (?1, ?2)", contact, twin);
  });
  const std::string vip = add_tag("vip");
  // Tagging the contact gives list_tag_contacts an item under vip.
  tag(contact, vip);
  ojson r = rule();
  // The rule is saved as active rather than as the default draft.
  r["status"] = "active";
  const std::string rule_id = save(r)["id"];
  app.ok("create_contact", {{"input",
                             {{"firstName", "Ben"},
                              {"lastName", "Lee"},
                              {"displayName", "Ben Lee"},
                              {"email", ""},
                              {"phone", "+60129990001"},
                              {"lifetimeValueMinor", 0},
                              {"currencyCode", "MYR"},
                              {"consentState", "unknown"}}}});
  // A paste with one data row stages an import session whose preview has a row to page.
  const std::string session =
      app.ok("stage_contact_import_paste", {{"input", {{"content", "Name,Phone\nA,+60123450001\n"}, {"label", nullptr}}}})
          ["session"]["id"];
  // These direct inserts give the run, campaign, variant, recipient, notification, job and consent
  // lists one row each. Their fixed ids, such as 'camp', are the ones the argument builders refer
  // to.
  app.db([&](Connection& c) {
    c.execute(
        "INSERT INTO occasion_runs(id, rule_id, local_run_date, scheduled_at, status, created_at, updated_at)"
        " VALUES ('run', ?1, '2026-03-13', 1, 'completed', 1, 1)",
        rule_id);
    c.execute(
        "INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, variant_mode, created_at,"
        " updated_at, started_at) VALUES ('camp', 'local', ?1, 'Spring', 'completed', 'Hi', 'weighted', 1, 1, 1)",
        account);
    c.execute(
        "INSERT INTO campaign_variants(id, campaign_id, name, body, allocation, created_at, sort_order)"
        " VALUES ('va', 'camp', 'A', 'a', 100, 1, 0)");
    c.execute(
        "INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status,"
        " attempt_count, display_name, variant_id) VALUES ('rcp', 'camp', '+60120000001', 'opted_in', 'acknowledged',"
        " 1, 'Aisha', 'va')");
    c.execute(
        "INSERT INTO app_notifications(id, workspace_id, account_id, campaign_id, event_type, campaign_run_number,"
        " campaign_name, occurred_at) VALUES ('note', 'local', ?1, 'camp', 'campaign_completed', 1, 'Spring', 1)",
        account);
    c.execute(
        "INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at)"
        " VALUES ('job', 'local', 'backup', 'completed', 1, 1)");
    c.execute(
        "INSERT INTO consent_records(id, contact_id, account_id, normalized_destination, state, source, recorded_at)"
        " VALUES ('consent', ?1, ?2, '+60120000001', 'opted_in', 'import', 1)",
        contact, account);
  });

  // Wraps a command's fields in the query member that every listed command reads.
  auto query = [](ojson q) { return ojson{{"query", std::move(q)}}; };
  const std::vector<Paged> commands = {
      {"list_contacts", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data", 100,
       kMax32},
      {"list_tags", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data", 100, kMax64},
      {"list_tag_contacts",
       [&](int64_t p, int64_t s) { return query({{"collectionId", vip}, {"page", p}, {"pageSize", s}}); }, "data",
       100, kMax64},
      {"list_jobs", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data", 50, kMax64},
      {"list_notifications", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data", 50,
       kMax64},
      {"list_audit_events", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data", 100,
       kMax64},
      {"get_consent_dashboard", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); },
       "consentRecords", 100, kMax32},
      {"preview_contact_import",
       [&](int64_t p, int64_t s) { return query({{"sessionId", session}, {"status", nullptr}, {"page", p}, {"pageSize", s}}); },
       "rows", 100, kMax64},
      {"list_contact_duplicates", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data",
       50, kMax64},
      {"list_reply_templates",
       [&](int64_t p, int64_t s) {
         return query({{"kind", "template"}, {"includeArchived", false}, {"page", p}, {"pageSize", s}});
       },
       "data", 50, kMax32},
      {"list_campaigns", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data", 50,
       kMax64},
      {"list_campaign_reports", [&](int64_t p, int64_t s) { return query({{"page", p}, {"pageSize", s}}); }, "data",
       50, kMax64},
      {"get_campaign_report",
       [&](int64_t p, int64_t s) { return query({{"campaignId", "camp"}, {"page", p}, {"pageSize", s}}); },
       "recipients", 200, kMax64},
      {"get_campaign_variant_report",
       [&](int64_t p, int64_t s) { return query({{"campaignId", "camp"}, {"page", p}, {"pageSize", s}}); },
       "recipients", 100, kMax64},
      {"list_occasions",
       [&](int64_t p, int64_t s) { return query({{"includeArchived", false}, {"page", p}, {"pageSize", s}}); }, "data",
       50, kMax64},
      {"list_occasion_runs",
       [&](int64_t p, int64_t s) { return query({{"ruleId", rule_id}, {"page", p}, {"pageSize", s}}); }, "data", 50,
       kMax64},
      {"list_upcoming_occasions",
       [&](int64_t p, int64_t s) { return query({{"days", 7}, {"page", p}, {"pageSize", s}}); }, "data", 50, kMax64},
  };

  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    // Page 1 must hold items first, otherwise the empty far pages would prove nothing.
    ojson first = app.ok(c.command, c.args(1, 10));
    ASSERT_FALSE(first[c.items].empty()) << "the fixture leaves this list empty: " << first.dump().substr(0, 300);
    // Pages whose offset overflows 64 bits at these sizes, and the last page
    // the command takes at its largest size.
    std::vector<std::pair<int64_t, int64_t>> far = {{c.max_page, 10}, {c.max_page, c.max_size}};
    // For 64-bit readers, more pages are added whose offset (page - 1) * size passes INT64_MAX. At
    // size 10, kMax64 / 10 + 2 = 922337203685477582, and 922337203685477581 * 10 exceeds
    // 9223372036854775807. Pages 2^62 and 2^62 + 1 overflow at every size tried. When max_size is
    // 50, the middle size repeats it.
    if (c.max_page == kMax64)
      for (int64_t size : {int64_t{10}, std::min<int64_t>(100, c.max_size), c.max_size})
        for (int64_t page : {int64_t{1} << 62, (int64_t{1} << 62) + 1, kMax64 / size + 2, kMax64 - 1})
          far.emplace_back(page, size);
    for (const auto& [page, size] : far) {
      // app.ok requires each far page to be answered without error rather than refused.
      ojson got = app.ok(c.command, c.args(page, size));
      EXPECT_TRUE(got[c.items].empty()) << "page " << page << " of " << size << ": " << got[c.items].dump().substr(0, 200);
    }
    // A page the reader cannot hold is refused, never read as another page.
    if (c.max_page == kMax32) {
      // Page 4,294,967,296 is one past kMax32. app.plain returns the raw reply, which must name
      // the u32 parse failure.
      EXPECT_NE(app.plain(c.command, c.args(kMax32 + 1, 10)).find("expected u32"), std::string::npos);
    }
  }
}
