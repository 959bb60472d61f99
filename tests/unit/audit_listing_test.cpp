/*
 * Tests list_audit_events over rows inserted straight into the table. It covers the default
 * newest-first page, each filter, the refusal messages for out-of-range queries, both input forms,
 * paging and totals, redaction of the stored summary, and how actor names are resolved. Rows are
 * ordered by time and then by id. The export tests rely on this listing matching their JSON
 * output.
 */
#include <gtest/gtest.h>

#include "audit_rows.h"

namespace {

// Wraps the query in the command's input object and requires success.
ojson list(TestApp& app, const ojson& query) { return app.ok("list_audit_events", {{"query", query}}); }

// Requires a validation error and returns its safe detail text for comparison.
std::string refusal(TestApp& app, const ojson& query) {
  ojson e = app.err("list_audit_events", {{"query", query}});
  EXPECT_EQ(e.value("code", ""), "VALIDATION_ERROR");
  return e.value("detailSafe", "");
}

// One row per category, plus rows to tell the text filters apart.
struct Fixture {
  TestApp app;
  std::string contact, campaign, security, percent, underscore, old_row;
  Fixture() {
    // The times fall from kStart+5 down to kStart-1000, so newest-first order is the order of
    // these fields.
    contact = insert_audit(app, {"contact.created", "contact", "c-1", TestApp::kStart + 5});
    campaign = insert_audit(app, {"campaign.finalized", "campaign", "k-1", TestApp::kStart + 4});
    security = insert_audit(app, {"security.app_lock.locked", "privacy_settings", "local", TestApp::kStart + 3, "{}",
                                  "local_profile"});
    // The entity id contains '%', so a search for "%" finds it only if '%' is matched literally.
    percent = insert_audit(app, {"tag.saved", "tag", "50%off", TestApp::kStart + 2});
    // The name has no '_' in its text, so a wildcard '_' would match it and a literal one does
    // not.
    underscore = insert_audit(app, {"tag.deleted", "tagx", "plainid", TestApp::kStart + 1});
    old_row = insert_audit(app, {"note.created", "deal", "d-1", TestApp::kStart - 1000});
  }
};

}  // namespace

TEST(AuditListing, EmptyQueryListsEveryRowNewestFirst) {
  Fixture f;
  ojson page = list(f.app, ojson::object());
  // All six rows are listed, on default page 1 with page size 50.
  EXPECT_EQ(ids_of(page),
            (std::vector<std::string>{f.contact, f.campaign, f.security, f.percent, f.underscore, f.old_row}));
  EXPECT_EQ(page["total"], 6);
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["pageSize"], 50);
  ojson first = page["data"][0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  // The key order of each row is fixed.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "category", "eventType", "entityType", "entityId", "actorType",
                                            "actorId", "actorName", "occurredAt", "metadata"}));
  // Rows whose actor is local_user carry a null actor id and name.
  EXPECT_TRUE(first["actorId"].is_null());
  EXPECT_TRUE(first["actorName"].is_null());
}

TEST(AuditListing, EachFilterNarrowsTheRows) {
  Fixture f;
  struct Case {
    const char* name;
    ojson query;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"category", {{"category", "contact"}}, {f.contact}},
      {"category security", {{"category", "security"}}, {f.security}},
      {"event type exact", {{"eventType", "campaign.finalized"}}, {f.campaign}},
      {"event type is case-sensitive", {{"eventType", "Campaign.Finalized"}}, {}},
      {"event type trimmed", {{"eventType", "  campaign.finalized\t"}}, {f.campaign}},
      {"actor type", {{"actorType", "local_profile"}}, {f.security}},
      {"search entity id", {{"search", "k-1"}}, {f.campaign}},
      {"search ignores ASCII case", {{"search", "CONTACT"}}, {f.contact}},
      {"percent matches itself", {{"search", "%"}}, {f.percent}},
      {"underscore matches itself", {{"search", "_"}}, {f.security}},
      {"from inclusive", {{"fromAt", TestApp::kStart + 4}}, {f.contact, f.campaign}},
      {"to inclusive", {{"toAt", TestApp::kStart + 1}}, {f.underscore, f.old_row}},
      {"from equals to", {{"fromAt", TestApp::kStart + 3}, {"toAt", TestApp::kStart + 3}}, {f.security}},
      {"null bounds are absent", {{"fromAt", nullptr}, {"toAt", nullptr}, {"category", "business"}},
       {f.percent, f.underscore, f.old_row}},
  };
  for (const Case& c : cases) {
    ojson page = list(f.app, c.query);
    EXPECT_EQ(ids_of(page), c.expected) << c.name;
    // Every expected set fits on one page, so the total equals its size.
    EXPECT_EQ(page["total"], c.expected.size()) << c.name;
  }
}

TEST(AuditListing, QueryBoundsAreRefusedWithTheirMessages) {
  Fixture f;
  struct Case {
    ojson query;
    const char* message;
  };
  // The limits: category must match exactly, page is at least 1, pageSize is 1 to 100, eventType
  // is at most 100 characters, actorType at most 50, search at most 120, and fromAt must not
  // exceed toAt.
  const std::vector<Case> cases = {
      {{{"category", "Contact"}}, "unsupported audit category"},
      {{{"category", " contact"}}, "unsupported audit category"},
      {{{"category", "messages"}}, "unsupported audit category"},
      {{{"page", 0}}, "invalid audit page"},
      {{{"pageSize", 0}}, "invalid audit page"},
      {{{"pageSize", 101}}, "invalid audit page"},
      {{{"eventType", std::string(101, 'a')}}, "audit filter is too long"},
      {{{"actorType", std::string(51, 'a')}}, "audit filter is too long"},
      {{{"search", std::string(121, ' ')}}, "audit filter is too long"},
      {{{"fromAt", TestApp::kStart + 1}, {"toAt", TestApp::kStart}}, "audit date range starts after it ends"},
      // The first failing check wins.
      {{{"category", "x"}, {"page", 0}}, "unsupported audit category"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(f.app, c.query), c.message) << c.query.dump();

  // The largest accepted values, counted in characters rather than bytes.
  std::string search;
  // 120 two-byte characters make 240 bytes. They are accepted because search is counted in
  // characters.
  for (int i = 0; i < 120; ++i) search += "\xC3\xA9";  // é
  // Every maximum at once is accepted. Nothing matches, so the total is 0.
  EXPECT_EQ(list(f.app, {{"pageSize", 100}, {"eventType", std::string(100, 'a')}, {"actorType", std::string(50, 'a')},
                         {"search", search}})["total"],
            0);
}

TEST(AuditListing, ReaderRefusesWrongTypesAndAcceptsTheArrayForm) {
  Fixture f;
  // Wrong value types are refused by the reader before validation, with the raw error text naming
  // the query or the key.
  EXPECT_NE(f.app.plain("list_audit_events", {{"query", {{"category", nullptr}}}})
                .find("invalid args `query` for command `list_audit_events`"),
            std::string::npos);
  EXPECT_NE(f.app.plain("list_audit_events", {{"query", {{"page", "2"}}}}).find("page"), std::string::npos);
  EXPECT_NE(f.app.plain("list_audit_events", ojson::object()).find("missing required key query"), std::string::npos);

  // The query's positional form; empty strings apply no filter, so only the category narrows.
  ojson page = list(f.app, ojson::array({"campaign", "", "", ""}));
  EXPECT_EQ(ids_of(page), std::vector<std::string>{f.campaign});
}

TEST(AuditListing, PagesAndTotals) {
  TestApp app;
  std::vector<std::string> ids;
  // All seven rows share one millisecond, so only the id orders them.
  for (int i = 0; i < 7; ++i) ids.push_back(insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart}));
  // Same millisecond: greatest id first.
  std::vector<std::string> newest_first(ids.rbegin(), ids.rend());

  ojson p2 = list(app, {{"page", 2}, {"pageSize", 3}});
  // Page 2 of size 3 skips three rows and takes the 4th to 6th newest.
  EXPECT_EQ(ids_of(p2), (std::vector<std::string>(newest_first.begin() + 3, newest_first.begin() + 6)));
  EXPECT_EQ(p2["total"], 7);
  EXPECT_EQ(p2["page"], 2);
  EXPECT_EQ(p2["pageSize"], 3);

  // A page past the end is empty but still reports the full total.
  ojson beyond = list(app, {{"page", 9}, {"pageSize", 3}});
  EXPECT_TRUE(beyond["data"].empty());
  EXPECT_EQ(beyond["total"], 7);

  // A page so far out that its offset would overflow still answers.
  ojson far = list(app, {{"page", INT64_MAX}, {"pageSize", 100}});
  EXPECT_TRUE(far["data"].empty());
  EXPECT_EQ(far["total"], 7);
}

// The metadata lists only allow-listed keys with plain values as strings: a name in another case,
// a null, an array or an object is dropped. Strings are cut to 120 characters, and a summary that
// is not an object gives an empty list.
TEST(AuditListing, MetadataIsRedactedToAllowListedPlainValues) {
  TestApp app;
  std::string long_text(300, 'x');
  std::string twenty_keys = "{";
  const char* allowed[] = {"accountScope", "action",  "actionCount", "category",  "code",     "count",   "duplicate",
                           "eligible",     "excluded", "existing",   "field",     "fieldCount", "format", "from",
                           "healthPaused", "importSessionId", "indexedCount", "invalid", "movedRecords", "noteId"};
  // Builds an object of twenty allow-listed keys, each with value 1.
  for (size_t i = 0; i < 20; ++i) twenty_keys += std::string(i ? "," : "") + "\"" + allowed[i] + "\":1";
  twenty_keys += "}";

  struct Case {
    std::string summary;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const std::vector<Case> cases = {
      {R"({"format":"csv","rowCount":12,"truncated":false,"dryRun":true})",
       {{"format", "csv"}, {"rowCount", "12"}, {"truncated", "false"}}},
      {R"({"sourceApp":"oltrana","state":"x","affected":3,"body":"hello","Format":"csv"})", {}},
      {R"({"count":null,"valid":[1],"invalid":{"a":1},"to":"y"})", {{"to", "y"}}},
      {R"({"code":")" + long_text + R"("})", {{"code", std::string(120, 'x')}}},
      {R"({"count":1.5,"valid":true})", {{"count", "1.5"}, {"valid", "true"}}},
      {"[1,2]", {}},
      {"\"text\"", {}},
  };
  for (const Case& c : cases) {
    insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart, c.summary});
    // After the previous case's rows are deleted, the first row is the one just inserted.
    ojson row = list(app, {{"pageSize", 1}})["data"][0];
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : row["metadata"]) got.emplace_back(m["key"], m["value"]);
    EXPECT_EQ(got, c.expected) << c.summary;
    app.db([](Connection& c2) { c2.exec("DELETE FROM audit_events"); });
  }

  insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart, twenty_keys});
  ojson meta = list(app, ojson::object())["data"][0]["metadata"];
  // Only twelve entries are kept: the first twelve keys of the list, from accountScope to
  // fieldCount.
  ASSERT_EQ(meta.size(), 12u);
  EXPECT_EQ(meta[0]["key"], "accountScope");
  EXPECT_EQ(meta[11]["key"], "fieldCount");
}

TEST(AuditListing, ActorNameComesFromTheProfile) {
  TestApp app;
  insert_profile(app, "p-1", "Aisyah", false);
  insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart + 2, "{}", "local_profile", std::string("p-1")});
  // No profile has this id, so the id is kept and the name is null.
  insert_audit(app, {"tag.saved", "tag", "t", TestApp::kStart + 1, "{}", "local_profile", std::string("p-gone")});
  ojson data = list(app, ojson::object())["data"];
  EXPECT_EQ(data[0]["actorId"], "p-1");
  EXPECT_EQ(data[0]["actorName"], "Aisyah");
  EXPECT_EQ(data[1]["actorId"], "p-gone");
  EXPECT_TRUE(data[1]["actorName"].is_null());
}
