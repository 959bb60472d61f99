/*
 * Exercises the tag commands end to end through TestApp: saving with validation and name
 * conflicts, listing with paging and literal search, membership changes, deletion, member pages,
 * the tag filters of the contact list, and adding every contact a search matches. Most tests run a
 * table of cases and compare both the command result and rows read back from contact_tags and
 * audit_events. The matching action writes in batches whose size MatchingBatch can force, and its
 * tests check per-batch audit rows, partial commits after a failure and a contact saved between
 * batches.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "application/collections/matching_membership.h"
#include "fakes/crm_rows.h"
#include "fakes/test_app.h"

namespace {

// Returns the JSON of a tag saved with this name and a default green color.
ojson save(TestApp& app, const std::string& name, const std::string& color = "#16a34a") {
  return app.ok("save_tag", {{"input", {{"name", name}, {"color", color}}}});
}

// Returns detailSafe, or an empty string when it is not a string, so NOT_FOUND cases can be
// compared with "".
std::string detail_of(const ojson& err) { return err["detailSafe"].is_string() ? err["detailSafe"].get<std::string>() : ""; }

// Collects one field, name by default, from each row of a page's data array, in page order.
std::vector<std::string> names(const ojson& page, const char* key = "name") {
  std::vector<std::string> out;
  for (const auto& row : page["data"]) out.push_back(row[key]);
  return out;
}

// Builds the named-field input of change_tag_membership; by default it adds and is confirmed.
ojson membership(const std::string& tag, const ojson& ids, const std::string& action = "add", bool confirmed = true) {
  return {{"input", {{"collectionId", tag}, {"contactIds", ids}, {"action", action}, {"confirmed", confirmed}}}};
}

}  // namespace

TEST(Tags, SaveTagValidatesAndNormalisesFields) {
  struct Case {
    ojson input;
    const char* error;  // nullptr: accepted
    ojson stored_name = nullptr, stored_color = nullptr, stored_category = nullptr;
  };
  // n80 is exactly the 80-character name limit and c60 exactly the 60-character category limit;
  // the failing cases add one more character.
  const std::string n80(80, 'n');
  const std::string c60(60, 'c');
  // Name, color and category are trimmed, and a blank category is stored as null; the color keeps
  // its letter case. The name limit counts characters, so a three-byte character plus 79 letters
  // is accepted, while a name of spaces, a tab and an ideographic space counts as empty. A color
  // needs exactly one # and six hex digits.
  const Case cases[] = {
      {{{"name", "  Gold  "}, {"color", " #a1B2c3 "}, {"category", "  "}}, nullptr, "Gold", "#a1B2c3", nullptr},
      {{{"name", " " + n80 + " "}, {"color", "#ABCDEF"}, {"category", c60}}, nullptr, n80, "#ABCDEF", c60},
      {{{"name", "\xE4\xB8\xAD" + std::string(79, 'x')}, {"color", "#abcdef"}}, nullptr,
       "\xE4\xB8\xAD" + std::string(79, 'x'), "#abcdef", nullptr},
      {{{"name", n80 + "n"}, {"color", "#abcdef"}}, "tag name is required and limited to 80 characters"},
      {{{"name", " \t\xE3\x80\x80 "}, {"color", "#abcdef"}}, "tag name is required and limited to 80 characters"},
      {{{"name", "A"}, {"color", "#abc"}}, "tag color must be a six-digit hex color"},
      {{{"name", "A"}, {"color", "abcdef"}}, "tag color must be a six-digit hex color"},
      {{{"name", "A"}, {"color", "#abcdeg"}}, "tag color must be a six-digit hex color"},
      {{{"name", "A"}, {"color", "##abcdef"}}, "tag color must be a six-digit hex color"},
      {{{"name", "A"}, {"color", "#abcdef"}, {"category", c60 + "c"}}, "tag category is limited to 60 characters"},
  };
  TestApp app;
  int64_t saved = 0;
  for (const Case& c : cases) {
    auto out = app.call("save_tag", ojson{{"input", c.input}});
    // A refused save must leave the tag count at the number of accepted saves so far.
    if (c.error) {
      ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.input.dump();
      EXPECT_EQ(out.value["code"], "VALIDATION_ERROR");
      EXPECT_EQ(detail_of(out.value), c.error);
      EXPECT_EQ(app.count("SELECT count(*) FROM tags"), saved);
      continue;
    }
    ++saved;
    ASSERT_TRUE(out.is_ok()) << c.input.dump() << out.value.dump();
    EXPECT_EQ(out.value["name"], c.stored_name);
    EXPECT_EQ(out.value["color"], c.stored_color);
    EXPECT_EQ(out.value["category"], c.stored_category);
    EXPECT_EQ(out.value["usageCount"], 0);
    EXPECT_EQ(out.value["createdAt"], TestApp::kStart);
    // Each accepted save adds one tag.saved audit event with an empty redacted summary, so the
    // count climbs with saved.
    EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'tag.saved' AND entity_type = 'tag' "
                        "AND summary_json_redacted = '{}'"),
              saved);
  }
}

TEST(Tags, NamesConflictIgnoringAsciiCaseOnly) {
  TestApp app;
  std::string vip = save(app, "vip")["id"];
  std::string other = save(app, "\xC3\x9C" "ber")["id"];  // "Über"
  struct Case {
    ojson input;
    const char* code;  // nullptr: accepted
    const char* message;
  };
  // The second case renames the Über tag to " Vip ", which trims and folds into the existing vip.
  // The last case renames vip to VIP: a tag does not conflict with itself, and its color changes.
  const Case cases[] = {
      {{{"name", "VIP"}, {"color", "#000000"}}, "CONFLICT", "a collection with this name already exists"},
      {{{"name", " Vip "}, {"color", "#000000"}, {"id", other}}, "CONFLICT", "a collection with this name already exists"},
      // The duplicate check runs before the id is examined.
      {{{"name", "vip"}, {"color", "#000000"}, {"id", ""}}, "CONFLICT", "a collection with this name already exists"},
      {{{"name", "fresh"}, {"color", "#000000"}, {"id", ""}}, "VALIDATION_ERROR", "invalid identifier"},
      {{{"name", "fresh"}, {"color", "#000000"}, {"id", "missing"}}, "NOT_FOUND", ""},
      // Only ASCII letters fold: "über" is not a duplicate of "Über".
      {{{"name", "\xC3\xBC" "ber"}, {"color", "#000000"}}, nullptr, nullptr},
      {{{"name", "VIP"}, {"color", "#111111"}, {"id", vip}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto out = app.call("save_tag", ojson{{"input", c.input}});
    if (!c.code) {
      EXPECT_TRUE(out.is_ok()) << c.input.dump() << out.value.dump();
      continue;
    }
    ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.input.dump();
    EXPECT_EQ(out.value["code"], c.code) << c.input.dump();
    EXPECT_EQ(detail_of(out.value), c.message);
  }
  // After the rename the one match carries the new case and color; four tag.saved events come from
  // the two setup saves, the lowercase über and the rename.
  auto renamed = app.ok("list_tags", {{"query", {{"search", "vip"}}}});
  ASSERT_EQ(renamed["total"], 1);
  EXPECT_EQ(renamed["data"][0]["name"], "VIP");
  EXPECT_EQ(renamed["data"][0]["color"], "#111111");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'tag.saved'"), 4);
}

TEST(Tags, ListPagesSearchesLiterallyAndCountsMembersOutsideTheTrash) {
  TestApp app;
  // The names hold the LIKE wildcards % and _ and a backslash, so a search read as a pattern would
  // match extra tags; "a_" would also find "axb".
  for (const char* n : {"beta", "Alpha", "50% off", "500 club", "a_b", "axb", "back\\slash", "Gamma"}) save(app, n);
  app.db([](Connection& c) {
    insert_contact(c, {"c1", "Ann"});
    insert_contact(c, {"c2", "Ben", std::nullopt, TestApp::kStart, /*archived=*/true});
    insert_contact(c, {"c3", "Cid"});
  });
  std::string alpha = app.ok("list_tags", {{"query", {{"search", "alpha"}}}})["data"][0]["id"];
  app.ok("change_tag_membership", membership(alpha, {"c1", "c2", "c3"}));
  // c3 joined before being trashed, so its membership row remains but is not counted.
  app.db([](Connection& c) { c.execute("UPDATE contacts SET deleted_at = 1 WHERE id = 'c3'"); });

  auto all = app.ok("list_tags", {{"query", ojson::object()}});
  EXPECT_EQ(all["page"], 1);
  EXPECT_EQ(all["pageSize"], 25);
  EXPECT_EQ(all["total"], 8);
  // Names sort ignoring ASCII case, so "Alpha" falls between "a_b" and "axb", and the digit-led
  // names come first.
  EXPECT_EQ(names(all), (std::vector<std::string>{"50% off", "500 club", "a_b", "Alpha", "axb", "back\\slash", "beta",
                                                  "Gamma"}));
  EXPECT_EQ(all["data"][3]["usageCount"], 2);  // the trashed member is left out, the archived one counts

  struct Case {
    ojson query;
    std::vector<std::string> names;
    int total;
  };
  const Case cases[] = {
      {{{"search", "50%"}}, {"50% off"}, 1},
      {{{"search", "a_"}}, {"a_b"}, 1},
      {{{"search", "\\"}}, {"back\\slash"}, 1},
      {{{"search", "  "}}, {"50% off", "500 club"}, 8},
      {{{"search", ""}, {"page", 2}, {"pageSize", 3}}, {"Alpha", "axb", "back\\slash"}, 8},
      {{{"search", std::string(120, ' ')}, {"pageSize", 100}}, {}, 8},
  };
  for (const Case& c : cases) {
    ojson q = c.query;
    // Cases listing one name page at 25; the rest page at 2 and compare only the first two names,
    // so the blank search, trimmed to empty with total 8, checks "50% off" and "500 club". Page 2
    // of size 3 holds items four to six.
    if (!q.contains("pageSize")) q["pageSize"] = c.names.size() == 1 ? 25 : 2;
    auto page = app.ok("list_tags", {{"query", q}});
    EXPECT_EQ(page["total"], c.total) << q.dump();
    if (!c.names.empty()) {
      EXPECT_EQ(names(page), c.names) << q.dump();
    }
  }

  struct Bad {
    ojson query;
    const char* message;
  };
  // Page and pageSize must lie within 1 to 100, and search is checked before trimming: 120 spaces
  // passed above, 121 fail.
  const Bad bad[] = {
      {{{"page", 0}}, "page bounds are invalid"},       {{{"page", -1}}, "page bounds are invalid"},
      {{{"pageSize", 0}}, "page bounds are invalid"},   {{{"pageSize", 101}}, "page bounds are invalid"},
      {{{"search", std::string(121, ' ')}}, "search is too long"},
  };
  for (const Bad& b : bad) EXPECT_EQ(detail_of(app.err("list_tags", {{"query", b.query}})), b.message) << b.query.dump();
  // The positional form takes its missing trailing values from the defaults.
  auto positional = app.ok("list_tags", {{"query", {"alpha"}}});
  EXPECT_EQ(positional["total"], 1);
  EXPECT_EQ(positional["pageSize"], 25);
}

TEST(Tags, MembershipChangeRefusesBadInputInOrder) {
  TestApp app;
  std::string tag = save(app, "VIP")["id"];
  // many is 501 ids, one past the limit; repeated is 500 ids of which 250 are distinct, so the
  // limit counts ids as sent.
  std::vector<std::string> many(501, "c1");
  std::vector<std::string> repeated;
  for (int i = 0; i < 500; ++i) repeated.push_back("c" + std::to_string(i % 250));
  struct Case {
    ojson args;
    const char* code;
    const char* message;
  };
  // The checks run collection id, count, each contact id (empty or 101 characters), confirmation,
  // then action. The unconfirmed case also carries an unknown action yet reports confirmation, and
  // "Add" fails because the action is case-sensitive.
  const Case cases[] = {
      {membership("", {"c1"}), "VALIDATION_ERROR", "invalid identifier"},
      {membership(tag, ojson::array()), "VALIDATION_ERROR", "membership changes require 1 to 500 contacts"},
      {membership(tag, many), "VALIDATION_ERROR", "membership changes require 1 to 500 contacts"},
      {membership(tag, {"c1", ""}), "VALIDATION_ERROR", "invalid identifier"},
      {membership(tag, {std::string(101, 'x')}), "VALIDATION_ERROR", "invalid identifier"},
      {membership(tag, {"c1"}, "explode", false), "VALIDATION_ERROR", "bulk membership change requires confirmation"},
      {membership(tag, {"c1"}, "Add"), "VALIDATION_ERROR", "unsupported membership action"},
      {membership("no-such-tag", {"c1"}), "NOT_FOUND", ""},
  };
  for (const Case& c : cases) {
    auto e = app.err("change_tag_membership", c.args);
    EXPECT_EQ(e["code"], c.code) << c.args.dump().substr(0, 200);
    EXPECT_EQ(detail_of(e), c.message);
  }
  // No refused call wrote a membership audit event.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'tag.membership%'"), 0);
  // 500 ids of which half repeat are accepted (no contact exists, so nothing changes).
  EXPECT_EQ(app.ok("change_tag_membership", membership(tag, repeated))["affected"], 0);
  // A missing required field is rejected while the arguments are read, with a message naming the
  // field, before any service check runs.
  EXPECT_EQ(app.plain("change_tag_membership", {{"input", {{"collectionId", tag}, {"action", "add"}, {"confirmed", true}}}}),
            "invalid args `input` for command `change_tag_membership`: missing field `contactIds`");
}

TEST(Tags, MembershipAddsAndRemovesLiveContactsOnce) {
  TestApp app;
  std::string tag = save(app, "VIP")["id"];
  app.db([](Connection& c) {
    insert_contact(c, {"live", "Live"});
    insert_contact(c, {"arch", "Archived", std::nullopt, TestApp::kStart, true});
    insert_contact(c, {"trash", "Trashed", std::nullopt, TestApp::kStart, false, true});
  });
  struct Step {
    const char* action;
    ojson ids;
    int affected;
    int members_after;
  };
  // The first add counts live once despite the repeat, includes archived, and skips the trashed
  // contact and the id that does not exist, so 2.
  const Step steps[] = {
      {"add", {"live", "live", "arch", "trash", "ghost"}, 2, 2},
      {"add", {"live", "arch"}, 0, 2},  // already members: nothing changes, the audit row is still written
      {"remove", {"arch", "ghost"}, 1, 1},
      {"remove", {"arch"}, 0, 1},
      // Positional form of the record.
  };
  for (const Step& s : steps) {
    // Advancing the clock gives each step's audit row its own occurred_at to look it up by.
    app.clock->advance(1000);
    auto r = app.ok("change_tag_membership", membership(tag, s.ids, s.action));
    EXPECT_EQ(r, ojson({{"affected", s.affected}})) << s.action << s.ids.dump();
    EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags"), s.members_after);
    // Each step's audit summary records its affected count, 0 included.
    EXPECT_EQ(app.db([&](Connection& c) {
      return *c.scalar_text("SELECT summary_json_redacted FROM audit_events WHERE event_type = ?1 AND entity_id = ?2 "
                            "AND occurred_at = ?3",
                            std::string("tag.membership_") + s.action, tag, app.state->now_ms());
    }),
              "{\"affected\":" + std::to_string(s.affected) + "}");
  }
  // A re-add keeps the first membership time.
  EXPECT_EQ(app.count("SELECT created_at FROM contact_tags WHERE contact_id = 'live'"), TestApp::kStart + 1000);
  // Positional input in field order collectionId, contactIds, action, confirmed; arch was removed
  // earlier, so adding it back affects 1.
  auto positional = app.call("change_tag_membership", ojson{{"input", {tag, {"arch"}, "add", true}}});
  ASSERT_TRUE(positional.is_ok());
  EXPECT_EQ(positional.value["affected"], 1);
}

TEST(Tags, DeleteNeedsConfirmationAndRemovesOnlyMemberships) {
  TestApp app;
  std::string tag = save(app, "VIP")["id"];
  app.db([](Connection& c) { insert_contact(c, {"c1", "Ann"}); });
  app.ok("change_tag_membership", membership(tag, {"c1"}));

  // Confirmation is checked before the id; both refusals leave the tag in place.
  EXPECT_EQ(detail_of(app.err("delete_tag", {{"input", {{"id", tag}, {"confirmed", false}}}})),
            "destructive operation requires confirmation");
  EXPECT_EQ(detail_of(app.err("delete_tag", {{"input", {{"id", ""}, {"confirmed", true}}}})), "invalid identifier");
  EXPECT_EQ(app.count("SELECT count(*) FROM tags"), 1);

  // A confirmed delete returns null, drops the memberships and keeps the contact; a second delete
  // finds nothing, and only one tag.deleted event is written.
  EXPECT_TRUE(app.ok("delete_tag", {{"input", {{"id", tag}, {"confirmed", true}}}}).is_null());
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE id = 'c1' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(app.err("delete_tag", {{"input", {{"id", tag}, {"confirmed", true}}}})["code"], "NOT_FOUND");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'tag.deleted'"), 1);
}

TEST(Tags, MemberPagesOrderSearchAndShowOnePhone) {
  TestApp app;
  std::string tag = save(app, "VIP")["id"];
  app.db([](Connection& c) {
    insert_contact(c, {"m1", "bob", "50% Traders"});
    insert_contact(c, {"m2", "Alice", std::nullopt, TestApp::kStart, false, false, "opted_in"});
    insert_contact(c, {"m3", "alice", "Acme"});
    insert_contact(c, {"m4", "Zed", "Zed_Co"});
    insert_contact(c, {"m5", "Gone", "Acme", TestApp::kStart, false, false});
    insert_phone(c, "p1", "m2", "012-old", false, 1);
    insert_phone(c, "p2", "m2", "012-primary", true, 5);
    insert_phone(c, "p3", "m3", "013-first", false, 1);
    insert_phone(c, "p4", "m3", "013-second", false, 2);
  });
  app.ok("change_tag_membership", membership(tag, {"m1", "m2", "m3", "m4", "m5"}));
  // m5 joined before being trashed, so its membership row stays but it must not appear on the
  // member page.
  app.db([](Connection& c) { c.execute("UPDATE contacts SET deleted_at = 1 WHERE id = 'm5'"); });

  auto page = app.ok("list_tag_contacts", {{"query", {{"collectionId", tag}, {"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(page["total"], 4);
  // m2 shows its primary phone over p1, m3 with no primary shows p3 rather than p4, and m1 with no
  // phone shows null.
  EXPECT_EQ(page["data"][0],
            ojson({{"id", "m2"}, {"displayName", "Alice"}, {"company", nullptr}, {"phone", "012-primary"},
                   {"consentState", "opted_in"}}));
  EXPECT_EQ(page["data"][1]["phone"], "013-first");
  EXPECT_EQ(page["data"][2]["phone"], nullptr);
  // Both alices come before bob and Zed, ignoring case, with m2 ahead of m3.
  EXPECT_EQ(names(page, "id"), (std::vector<std::string>{"m2", "m3", "m1", "m4"}));

  struct Case {
    ojson query;
    std::vector<std::string> ids;
    int total;
  };
  // Searches are literal and cover the company: "50%" finds only m1 and "d_c" only m4. " ACME " is
  // trimmed and case-folded and finds m3 alone, since m5 is trashed. An unknown tag gives an empty
  // page, not an error.
  const Case cases[] = {
      {{{"collectionId", tag}, {"search", "50%"}, {"page", 1}, {"pageSize", 10}}, {"m1"}, 1},
      {{{"collectionId", tag}, {"search", "d_c"}, {"page", 1}, {"pageSize", 10}}, {"m4"}, 1},
      {{{"collectionId", tag}, {"search", " ACME "}, {"page", 1}, {"pageSize", 10}}, {"m3"}, 1},
      {{{"collectionId", tag}, {"page", 2}, {"pageSize", 2}}, {"m1", "m4"}, 4},
      {{{"collectionId", "no-such-tag"}, {"page", 1}, {"pageSize", 100}}, {}, 0},
  };
  for (const Case& c : cases) {
    auto p = app.ok("list_tag_contacts", {{"query", c.query}});
    EXPECT_EQ(p["total"], c.total) << c.query.dump();
    EXPECT_EQ(names(p, "id"), c.ids) << c.query.dump();
  }
  // A zero page, an oversized page, a 121-character search and an empty collection id all share
  // one message.
  for (const ojson& q : {ojson{{"collectionId", tag}, {"page", 0}, {"pageSize", 10}},
                         ojson{{"collectionId", tag}, {"page", 1}, {"pageSize", 101}},
                         ojson{{"collectionId", tag}, {"search", std::string(121, 'x')}, {"page", 1}, {"pageSize", 1}},
                         ojson{{"collectionId", ""}, {"page", 1}, {"pageSize", 1}}})
    EXPECT_EQ(detail_of(app.err("list_tag_contacts", {{"query", q}})), "contact query bounds are invalid") << q.dump();
  // Unlike list_tags, this query has no default page, so its absence fails while the arguments are
  // read.
  EXPECT_EQ(app.plain("list_tag_contacts", {{"query", {{"collectionId", tag}, {"pageSize", 10}}}}),
            "invalid args `query` for command `list_tag_contacts`: missing field `page`");
}

namespace {

// Sets the contacts per batch of "add all matching" for one test (0: the usual sizing).
struct MatchingBatch {
  // Zero restores the usual sizing on destruction so later tests are unaffected; declared before
  // the app, it is reset only after the app is gone.
  explicit MatchingBatch(int64_t contacts) { collections::set_matching_batch_for_testing(contacts); }
  ~MatchingBatch() { collections::set_matching_batch_for_testing(0); }
};

ojson add_matching(const std::string& tag, const std::string& search, bool confirmed = true) {
  return {{"input", {{"collectionId", tag}, {"search", search}, {"confirmed", confirmed}}}};
}

// A contact with one primary phone, written as the contact service writes it.
void insert_contact_with_phone(Connection& c, const ContactRow& row, const std::string& phone) {
  insert_contact(c, row);
  // The phone becomes a primary identifier whose raw and normalized values are the same text,
  // created at the row's time.
  c.execute(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, is_primary, "
      "created_at) VALUES(?1, ?2, 'phone', ?3, ?3, 1, ?4)",
      "p-" + row.id, row.id, phone, row.at);
}

// A small book: two Ahmads, one of them archived, one in the trash, and others.
void seed_book(TestApp& app) {
  // The ids make the active contacts sort a1, a2, b1, b2; a3 is archived, a4 is trashed and b2 has
  // no phone.
  app.db([](Connection& c) {
    insert_contact_with_phone(c, {"a1", "Ahmad Ali"}, "+60123450001");
    insert_contact_with_phone(c, {"a2", "Ahmad Bakar"}, "+60123450002");
    insert_contact_with_phone(c, {"a3", "Ahmad Archived", std::nullopt, TestApp::kStart, true}, "+60123450003");
    insert_contact_with_phone(c, {"a4", "Ahmad Trashed", std::nullopt, TestApp::kStart, false, true}, "+60123450004");
    insert_contact_with_phone(c, {"b1", "Siti Aminah"}, "+60199990001");
    insert_contact(c, {"b2", "Wong Mei"});
  });
}

// Returns the tag's member ids sorted by contact id.
std::vector<std::string> members(TestApp& app, const std::string& tag) {
  return app.db([&](Connection& c) {
    std::vector<std::string> out;
    auto st = c.prepare("SELECT contact_id FROM contact_tags WHERE tag_id = ?1 ORDER BY contact_id");
    st.bind_all(tag);
    while (st.step()) out.push_back(st.text(0));
    return out;
  });
}

// The audit summaries of rows saying these counts, as a JSON array.
std::string expected_rows(const std::vector<int>& affected) {
  // Each element is the summary's dump as a JSON string, as json_group_array gathers text values;
  // {2} gives ["{\"affected\":2}"].
  ojson rows = ojson::array();
  for (int n : affected) rows.push_back(ojson({{"affected", n}}).dump());
  return rows.dump();
}

}  // namespace

TEST(Tags, AddMatchingTagsEveryActiveContactTheSearchFinds) {
  struct Case {
    const char* search;
    std::vector<std::string> members_after;
    int affected;
  };
  const Case cases[] = {
      {"ahmad", {"a1", "a2"}, 2},         // the archived and trashed Ahmads stay out
      {"  AHM  ", {"a1", "a2"}, 2},       // read as the contact list reads a search
      {"0123450002", {"a2"}, 1},          // by the digits of a phone number
      {"+60 19999", {"b1"}, 1},           // as typed, with a space
      {"nobody", {}, 0},
      {"", {"a1", "a2", "b1", "b2"}, 4},  // an empty search adds every active contact
  };
  // Once in one batch, once with a batch for every contact: the count covers
  // all the batches, and each batch that added a member has its audit row (a
  // run that added none has one row saying 0).
  for (int64_t batch : {0, 1})
    for (const Case& c : cases) {
      MatchingBatch sized(batch);
      TestApp app;
      seed_book(app);
      std::string tag = save(app, "VIP")["id"];
      // The advance keeps this call's audit rows apart from anything written at the start time.
      app.clock->advance(1000);
      EXPECT_EQ(app.ok("add_matching_contacts_to_tag", add_matching(tag, c.search)), ojson({{"affected", c.affected}}))
          << c.search << " batch " << batch;
      EXPECT_EQ(members(app, tag), c.members_after) << c.search << " batch " << batch;
      EXPECT_EQ(app.db([&](Connection& db) {
        return *db.scalar_text("SELECT json_group_array(summary_json_redacted) FROM audit_events WHERE event_type = "
                               "'tag.membership_add' AND entity_type = 'tag' AND entity_id = ?1 AND occurred_at = ?2",
                               tag, app.state->now_ms());
      }),
                expected_rows(batch == 0 || c.affected == 0 ? std::vector<int>{c.affected}
                                                            : std::vector<int>(c.affected, 1)))
          << c.search << " batch " << batch;
    }
}

TEST(Tags, AddMatchingCountsOnlyNewMembersAndKeepsTheFirstTime) {
  TestApp app;
  seed_book(app);
  std::string tag = save(app, "VIP")["id"];
  app.ok("change_tag_membership", membership(tag, {"a1"}));
  app.clock->advance(1000);
  // a1 is already a member, so only a2 counts, and a1 keeps its first membership time.
  EXPECT_EQ(app.ok("add_matching_contacts_to_tag", add_matching(tag, "ahmad"))["affected"], 1);
  EXPECT_EQ(app.count("SELECT created_at FROM contact_tags WHERE contact_id = 'a1'"), TestApp::kStart);
  EXPECT_EQ(app.ok("add_matching_contacts_to_tag", add_matching(tag, "ahmad"))["affected"], 0);
  // One manual change plus two matching runs, the last saying 0.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'tag.membership_add'"), 3);
}

TEST(Tags, AddMatchingRefusesBadInputAndWritesNothing) {
  TestApp app;
  seed_book(app);
  std::string tag = save(app, "VIP")["id"];
  struct Case {
    ojson args;
    const char* code;
    const char* message;
  };
  // The checks run collection id, search length (up to 100 characters), confirmation, then whether
  // the tag exists.
  const Case cases[] = {
      {add_matching("", "ahmad"), "VALIDATION_ERROR", "invalid identifier"},
      {add_matching(std::string(101, 'x'), "ahmad"), "VALIDATION_ERROR", "invalid identifier"},
      {add_matching(tag, std::string(101, 'a')), "VALIDATION_ERROR", "contact search is limited to 100 characters"},
      {add_matching(tag, "ahmad", false), "VALIDATION_ERROR", "bulk membership change requires confirmation"},
      {add_matching("no-such-tag", "ahmad"), "NOT_FOUND", ""},
  };
  for (const Case& c : cases) {
    auto e = app.err("add_matching_contacts_to_tag", c.args);
    EXPECT_EQ(e["code"], c.code) << c.args.dump().substr(0, 200);
    EXPECT_EQ(detail_of(e), c.message) << c.args.dump().substr(0, 200);
  }
  // A missing confirmed is rejected while the arguments are read.
  EXPECT_EQ(app.plain("add_matching_contacts_to_tag", {{"input", {{"collectionId", tag}, {"search", "a"}}}}),
            "invalid args `input` for command `add_matching_contacts_to_tag`: missing field `confirmed`");
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'tag.membership%'"), 0);
}

TEST(Tags, AddMatchingFailingInItsFirstBatchWritesNothing) {
  // A failure part-way through the inserts of the first batch (here the only
  // one) leaves no member and no audit row.
  TestApp app;
  seed_book(app);
  std::string tag = save(app, "VIP")["id"];
  app.db([](Connection& c) {
    // The trigger aborts any insert once two memberships exist, so the third insert fails; under
    // the usual sizing all four inserts share one batch and it rolls back whole.
    c.execute(
        "CREATE TRIGGER fail_third_member BEFORE INSERT ON contact_tags "
        "WHEN (SELECT count(*) FROM contact_tags) >= 2 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  EXPECT_EQ(app.err("add_matching_contacts_to_tag", add_matching(tag, ""))["code"], "DATABASE_ERROR");
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'tag.membership%'"), 0);
}

TEST(Tags, AddMatchingFailingPartWayKeepsWhatItAddedAndTheActionAddsTheRest) {
  // One contact per batch: the third insert fails in the third batch, after
  // two batches have committed.
  MatchingBatch one(1);
  TestApp app;
  seed_book(app);
  std::string tag = save(app, "VIP")["id"];
  app.db([](Connection& c) {
    c.execute(
        "CREATE TRIGGER fail_third_member BEFORE INSERT ON contact_tags "
        "WHEN (SELECT count(*) FROM contact_tags) >= 2 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  });
  auto audits = [&] {
    return app.db([](Connection& c) {
      return *c.scalar_text("SELECT json_group_array(summary_json_redacted) FROM (SELECT summary_json_redacted FROM "
                            "audit_events WHERE event_type = 'tag.membership_add' ORDER BY rowid)");
    });
  };
  // With one contact per batch, a1 and a2 commit in their own batches, and b1's batch fails.
  EXPECT_EQ(app.err("add_matching_contacts_to_tag", add_matching(tag, ""))["code"], "DATABASE_ERROR");
  // The active contacts go in the order of their ids: a1 and a2 made it.
  EXPECT_EQ(members(app, tag), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(audits(), expected_rows({1, 1}));  // a row for each batch that committed
  app.db([](Connection& c) { c.exec("DROP TRIGGER fail_third_member"); });
  // With the trigger gone, the same action adds only b1 and b2, and writes a row for each of those
  // batches.
  EXPECT_EQ(app.ok("add_matching_contacts_to_tag", add_matching(tag, ""))["affected"], 2);
  EXPECT_EQ(members(app, tag), (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
  EXPECT_EQ(audits(), expected_rows({1, 1, 1, 1}));
}

namespace {
// Calls a function once, from inside SQLite (a trigger's SELECT).
void call_once(sqlite3_context* ctx, int, sqlite3_value**) {
  // std::exchange leaves an empty function before calling the old one, so only the first firing
  // runs it; later firings just return NULL.
  auto* f = static_cast<std::function<void()>*>(sqlite3_user_data(ctx));
  if (*f) std::exchange(*f, nullptr)();
  sqlite3_result_null(ctx);
}
}  // namespace

TEST(Tags, AddMatchingLetsASaveInBetweenItsBatches) {
  // A save made while the first batch is being written waits for that batch
  // only: it is committed before the walk through the book reaches its id (a
  // new contact's id sorts after these), so the new contact is added too. Made
  // in one transaction, the action would have finished before the save began.
  // Twelve batches leave the save eleven chances to come in.
  MatchingBatch thousand(1000);
  TestApp app;
  app.db([](Connection& c) {
    Transaction tx(c);
    // Zero-padded ids keep text order equal to number order; the single transaction makes the
    // 12000 inserts one commit.
    for (int i = 0; i < 12000; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "00-%05d", i);
      insert_contact(c, {id, "Member " + std::to_string(i)});
    }
    tx.commit();
  });
  std::string tag = save(app, "Everyone")["id"];
  std::promise<void> writing;
  std::function<void()> signal = [&] { writing.set_value(); };
  app.db([&](Connection& c) {
    // Registers signal_writing on this connection with signal as its data; the temp trigger calls
    // it after each insert into contact_tags, so the promise is set at the first member only.
    sqlite3_create_function(c.raw(), "signal_writing", 0, SQLITE_UTF8, &signal, call_once, nullptr, nullptr);
    c.exec("CREATE TEMP TRIGGER first_member AFTER INSERT ON main.contact_tags BEGIN SELECT signal_writing(); END");
  });
  std::string saved;
  // The thread waits for the first insert, then creates a contact; it can only finish once the
  // running batch lets go.
  std::thread save_beside([&] {
    writing.get_future().wait();
    saved = app.ok("create_contact", {{"input",
                                       {{"firstName", "Late"},
                                        {"lastName", "Saver"},
                                        {"displayName", ""},
                                        {"email", ""},
                                        {"phone", "+60123456789"},
                                        {"lifetimeValueMinor", 0},
                                        {"currencyCode", "MYR"},
                                        {"consentState", "unknown"}}}})["id"];
  });
  auto added = app.ok("add_matching_contacts_to_tag", add_matching(tag, ""));
  save_beside.join();
  // 12000 seeded contacts plus the one saved during the run.
  EXPECT_EQ(added["affected"], 12001);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags WHERE tag_id = '" + tag + "' AND contact_id = '" + saved + "'"), 1);
}

// 1200 contacts is more than one change_tag_membership call accepts, and under the usual sizing
// the run writes a single audit row.
TEST(Tags, AddMatchingReachesPastTheLimitOfOneMembershipChange) {
  TestApp app;
  app.db([](Connection& c) {
    Transaction tx(c);
    for (int i = 0; i < 1200; ++i) insert_contact(c, {"c" + std::to_string(i), "Ahmad " + std::to_string(i)});
    tx.commit();
  });
  std::string tag = save(app, "Imported")["id"];
  EXPECT_EQ(app.ok("add_matching_contacts_to_tag", add_matching(tag, "ahmad"))["affected"], 1200);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'tag.membership_add'"), 1);
  // Listing active contacts without the tag must find none, so every one was added.
  auto rest = app.ok("list_contacts", {{"query", {{"lifecycleState", "active"}, {"withoutTagId", tag}, {"page", 1}, {"pageSize", 50}}}});
  EXPECT_EQ(rest["total"], 0);
}

TEST(Tags, ContactListFiltersOnTagMembership) {
  TestApp app;
  seed_book(app);
  std::string tag = save(app, "VIP")["id"];
  app.ok("change_tag_membership", membership(tag, {"a1", "b2"}));
  std::string other = save(app, "Trade")["id"];
  app.ok("change_tag_membership", membership(other, {"a2", "b2"}));
  struct Case {
    ojson query;
    std::vector<std::string> ids;
    int total;
  };
  // Builds an active, name-sorted contact query excluding tag, with extra keys replacing the
  // defaults.
  auto q = [&](ojson extra) {
    ojson base = {{"lifecycleState", "active"}, {"sort", "name_asc"}, {"withoutTagId", tag}, {"page", 1}, {"pageSize", 50}};
    if (extra.is_object()) base.update(extra);
    return base;
  };
  // Without VIP leaves a2 and b1, since a3 is archived and a4 trashed; an empty withoutTagId turns
  // exclusion off; tagIds keeps contacts carrying any listed tag; the last case keeps VIP members
  // not in Trade, so b2, carrying both, drops out.
  const Case cases[] = {
      {q({}), {"a2", "b1"}, 2},
      {q({{"search", "ahmad"}}), {"a2"}, 1},
      {q({{"search", "60199"}}), {"b1"}, 1},
      {q({{"pageSize", 1}, {"page", 2}}), {"b1"}, 2},
      {q({{"withoutTagId", ""}}), {"a1", "a2", "b1", "b2"}, 4},
      // Carrying any one of the tags: a campaign audience picker's tag choice.
      {q({{"withoutTagId", ""}, {"tagIds", {tag}}}), {"a1", "b2"}, 2},
      {q({{"withoutTagId", ""}, {"tagIds", {tag, other}}}), {"a1", "a2", "b2"}, 3},
      {q({{"withoutTagId", ""}, {"tagIds", {other}}, {"search", "ahmad"}}), {"a2"}, 1},
      {q({{"withoutTagId", other}, {"tagIds", {tag}}}), {"a1"}, 1},
  };
  for (const Case& c : cases) {
    auto page = app.ok("list_contacts", {{"query", c.query}});
    EXPECT_EQ(page["total"], c.total) << c.query.dump();
    EXPECT_EQ(names(page, "id"), c.ids) << c.query.dump();
  }
  std::vector<std::string> too_many(101, tag);
  // An exclusion id of 101 characters, an empty tag id and 101 tag ids all give the same message.
  for (const ojson& bad : {q({{"withoutTagId", std::string(101, 'x')}}), q({{"tagIds", {""}}}), q({{"tagIds", too_many}})})
    EXPECT_EQ(detail_of(app.err("list_contacts", {{"query", bad}})), "invalid tag filter") << bad.dump().substr(0, 120);
}

TEST(Tags, MemberSearchFindsAPhoneNumber) {
  TestApp app;
  seed_book(app);
  std::string tag = save(app, "VIP")["id"];
  app.ok("change_tag_membership", membership(tag, {"a1", "a2", "b1", "b2"}));
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  // Member search matches phone numbers: the full number, a run of digits, or digits typed with a
  // space, which here matches both a1's and a2's numbers; "Mei" matches by name.
  const Case cases[] = {{"+60123450002", {"a2"}}, {"199990", {"b1"}}, {"60 12345", {"a1", "a2"}}, {"Mei", {"b2"}}};
  for (const Case& c : cases) {
    auto page = app.ok("list_tag_contacts",
                       {{"query", {{"collectionId", tag}, {"search", c.search}, {"page", 1}, {"pageSize", 10}}}});
    EXPECT_EQ(names(page, "id"), c.ids) << c.search;
  }
}
