/*
 * Runs the duplicate listing and the contact merge commands end to end through a TestApp, which
 * both runs commands and gives direct access to its database. Contacts are made with the
 * create_contact command. Raw SQL then adds rows the commands would not write: untrimmed e-mails,
 * account-bound identifiers, tags, notes and custom field values. Results are read back with
 * scalar queries. The merge tests cover the order and wording of input checks, which rows move or
 * are copied to the target, the history and audit rows, a single contacts-changed event per merge,
 * and a full rollback when any step of the merge fails.
 */
#include <gtest/gtest.h>

#include "common/uuid.h"
#include "import_fixture.h"
#include "jobs_fixture.h"

using namespace import_test;

namespace {

// Creates a contact through the command path and returns its id. allowDuplicate lets several
// contacts share a phone or e-mail, which every duplicate and merge scenario here relies on. The
// company key is sent only when a company is given, so an empty argument leaves the field out
// rather than blank.
std::string make_contact(TestApp& app, const std::string& first, const std::string& phone,
                         const std::string& email = "", const std::string& company = "") {
  ojson in = {
      {"firstName", first},    {"lastName", "Tan"},       {"displayName", first + " Tan"}, {"email", email},
      {"phone", phone},        {"lifetimeValueMinor", 0}, {"currencyCode", "MYR"},         {"consentState", "unknown"},
      {"allowDuplicate", true}};
  if (!company.empty()) in["company"] = company;
  return app.ok("create_contact", {{"input", in}})["id"];
}

// Runs a statement straight on the test database, outside any command, to shape rows the commands
// would not produce.
void sql(TestApp& app, const std::string& statement) {
  app.db([&](Connection& c) { c.exec(statement); });
}

// Answers the first column of the query as text, or the marker "<null>" when scalar_text yields no
// value, so a comparison fails visibly instead of dereferencing an empty optional.
std::string text(TestApp& app, const std::string& query) {
  return app.db([&](Connection& c) { return c.scalar_text(query).value_or("<null>"); });
}

// Builds merge_contacts arguments. useSourceFields is added only when fields is not null, so the
// default call sends no field choice at all. confirmed defaults to true, so only the confirmation
// case has to pass false.
ojson merge_input(const std::string& target, const std::string& source, const ojson& fields = nullptr,
                  bool confirmed = true) {
  ojson in = {{"targetContactId", target}, {"sourceContactId", source}, {"confirmed", confirmed}};
  if (!fields.is_null()) in["useSourceFields"] = fields;
  return {{"input", in}};
}

}  // namespace

TEST(ContactDuplicates, PairsAndPaging) {
  TestApp app;
  std::string a = make_contact(app, "A", "+60121111111", " Ana@Shop.MY ");
  std::string b = make_contact(app, "B", "+60122222222", "ana@shop.my");
  std::string c = make_contact(app, "C", "+60121111111", "ana@shop.my");  // phone and e-mail with A
  std::string d = make_contact(app, "D", "+60121111111");
  std::string e = make_contact(app, "E", "+60125555555", "ANA@shop.my\t");  // a tab is not trimmed
  std::string gone = make_contact(app, "G", "+60121111111");
  // The contact form trims e-mails; older rows and other writers may not have.
  sql(app, "UPDATE contacts SET email=' Ana@Shop.MY ' WHERE id='" + a + "'");
  sql(app, "UPDATE contacts SET email=char(9) || 'ana@shop.my' WHERE id='" + e + "'");
  // The trashed contact shares A's phone, yet it must not appear in any pair.
  app.ok("trash_contact", {{"input", {{"contactId", gone}, {"confirmed", true}}}});
  auto page = app.ok("list_contact_duplicates", {{"query", {{"page", 1}, {"pageSize", 50}}}});
  // e-mail pairs first: (A,B), (B,C); phone pairs: (A,C), (A,D), (C,D).
  ASSERT_EQ(page["total"], 5) << page.dump();
  std::vector<std::string> got;
  for (const auto& p : page["data"])
    got.push_back(p["identityType"].get<std::string>() + ":" + p["first"]["displayName"].get<std::string>() + "+" +
                  p["second"]["displayName"].get<std::string>());
  // A and C match by both phone and e-mail but are listed once, under phone. D has no e-mail, so
  // it pairs only by phone. That gives two e-mail pairs plus three phone pairs, the total of 5.
  EXPECT_EQ(got, (std::vector<std::string>{"email:A Tan+B Tan", "email:B Tan+C Tan", "phone:A Tan+C Tan",
                                           "phone:A Tan+D Tan", "phone:C Tan+D Tan"}));
  // identityDisplay shows the normalised e-mail, while the contact itself keeps its stored,
  // untrimmed value.
  EXPECT_EQ(page["data"][0]["identityDisplay"], "ana@shop.my");
  EXPECT_EQ(page["data"][0]["first"]["email"], " Ana@Shop.MY ");
  EXPECT_EQ(page["data"][2]["identityDisplay"], "+60121111111");
  EXPECT_EQ(page["data"][0]["first"]["tags"], ojson::array());
  // D was created with an empty e-mail, which comes back as null rather than as an empty string.
  EXPECT_TRUE(page["data"][3]["second"]["email"].is_null());
  // Five pairs at two per page leave one on page 3. A page past the end is empty but still reports
  // the total.
  EXPECT_EQ(app.ok("list_contact_duplicates", {{"query", {{"page", 3}, {"pageSize", 2}}}})["data"].size(), 1u);
  EXPECT_EQ(app.ok("list_contact_duplicates", {{"query", {{"page", 9}, {"pageSize", 2}}}})["total"], 5);
  // A page below 1, a page size of 0 and a page size above 50 all give the same message.
  for (auto [p, s] : {std::pair{0, 10}, std::pair{1, 0}, std::pair{1, 51}}) {
    auto bad = app.call("list_contact_duplicates", {{"query", {{"page", p}, {"pageSize", s}}}});
    EXPECT_EQ(detail_of(bad.value), "invalid duplicate page");
  }
  (void)e;
}

TEST(ContactMerge, InputChecks) {
  TestApp app;
  std::string a = make_contact(app, "A", "+60121111111");
  std::string b = make_contact(app, "B", "+60122222222");
  struct Case {
    ojson args;
    const char* code;
    const char* message;
  };
  // Confirmation is checked before the field names: the unconfirmed case has a bad field name yet
  // reports the missing confirmation. Field names must be known lower-case keys and must not
  // repeat. A source id with a leading blank is not equal to the target, so it passes the sameness
  // check but finds no active contact and becomes a conflict.
  const Case cases[] = {
      {merge_input(" ", b), "VALIDATION_ERROR", "invalid identifier"},
      {merge_input(a, std::string(101, 'x')), "VALIDATION_ERROR", "invalid identifier"},
      {merge_input(a, a), "VALIDATION_ERROR", "merge source and target must be different"},
      {merge_input(a, b, {"Email"}, false), "VALIDATION_ERROR", "contact merge requires confirmation"},
      {merge_input(a, b, {"Email"}), "VALIDATION_ERROR", "invalid merge field selection"},
      {merge_input(a, b, {"display_name"}), "VALIDATION_ERROR", "invalid merge field selection"},
      {merge_input(a, b, {"email", "email"}), "VALIDATION_ERROR", "invalid merge field selection"},
      {merge_input(a, " " + a), "CONFLICT", "both contacts must be active and unmerged"},
  };
  for (const auto& c : cases) {
    auto out = app.call("merge_contacts", c.args);
    ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.args.dump();
    EXPECT_EQ(out.value["code"], c.code) << c.args.dump();
    EXPECT_EQ(detail_of(out.value), c.message) << c.args.dump();
  }
  // A merge with nothing to move reports zero. Repeating it fails because B is now merged.
  EXPECT_EQ(app.ok("merge_contacts", merge_input(a, b))["movedRecords"], 0);
  EXPECT_EQ(detail_of(app.call("merge_contacts", merge_input(a, b)).value),
            "both contacts must be active and unmerged");
  std::string c = make_contact(app, "C", "+60123333333");
  // B, once merged, cannot be a target either.
  EXPECT_EQ(app.call("merge_contacts", merge_input(b, c)).value["code"], "CONFLICT");
  // With no useSourceFields key the merge still succeeds.
  auto null_fields = app.call("merge_contacts", merge_input(a, c, nullptr));
  EXPECT_TRUE(null_fields.is_ok());
}

// Everything the source carried moves to the target in one transaction.
TEST(ContactMerge, MovesRecordsAndIdentifiers) {
  TestApp app;
  int syncs = 0;
  // Counts contacts-changed events so the test can show that one merge raises exactly one.
  app.state->events.on_contacts_changed([&](AppState&) { ++syncs; });
  std::string account = jobs_test::add_account(app);
  std::string target = make_contact(app, "Tgt", "+60121111111", "t@shop.my", "Target Co");
  std::string source = make_contact(app, "Src", "+60121111111", "", "Source Co");
  // The source also holds a phone bound to a messaging account that the target
  // lacks: it must move, not be copied beside itself.
  sql(app,
      "INSERT INTO contact_identifiers(id,contact_id,account_id,identifier_type,raw_value,normalized_value,"
      "country_code,is_primary,created_at) VALUES('acct-phone','" +
          source + "','" + account + "','phone','+60129999999','+60129999999','60',0,1)");
  sql(app, "INSERT INTO tags(id,workspace_id,name,created_at) VALUES('t1','local','vip',1),('t2','local','kl',1)");
  // Both contacts carry t1, so only t2 is new to the target and counts as moved. The target's own
  // t1 row keeps its created_at of 5.
  sql(app,
      "INSERT INTO contact_tags VALUES('" + target + "','t1',5),('" + source + "','t1',7),('" + source + "','t2',7)");
  sql(app, "INSERT INTO customer_lists(id,workspace_id,name,created_at,updated_at) VALUES('l1','local','List',1,1)");
  sql(app, "INSERT INTO customer_list_members VALUES('l1','" + source + "',3)");
  sql(app,
      "INSERT INTO consent_records(id,contact_id,account_id,normalized_destination,state,source,recorded_at) "
      "VALUES('cr1','" +
          source + "','" + account + "','+60121111111','opted_in','import',1)");
  // One live and one deleted note. Both move and both count toward movedRecords.
  sql(app,
      "INSERT INTO notes(id,workspace_id,entity_type,entity_id,note_type,body,created_at,updated_at,deleted_at) "
      "VALUES('n1','local','contact','" +
          source +
          "','general','hello',1,1,NULL),"
          "('n2','local','contact','" +
          source + "','general','old',1,1,2)");
  app.ok("save_contact_custom_field",
         {{"input", {{"fieldKey", "tier"}, {"label", "Tier"}, {"fieldType", "text"}, {"sortOrder", 0}}}});
  app.ok("save_contact_custom_field",
         {{"input", {{"fieldKey", "city"}, {"label", "City"}, {"fieldType", "text"}, {"sortOrder", 1}}}});
  // Both contacts have a tier value; only the source has a city value. Without custom_fields in
  // the choice, the target keeps its own tier and gains the source's city.
  sql(app, "INSERT INTO contact_custom_field_values SELECT '" + target +
               "',id,'\"gold\"',1 FROM contact_custom_field_definitions WHERE field_key='tier'");
  sql(app, "INSERT INTO contact_custom_field_values SELECT '" + source +
               "',id,'\"silver\"',1 FROM contact_custom_field_definitions WHERE field_key='tier'");
  sql(app, "INSERT INTO contact_custom_field_values SELECT '" + source +
               "',id,'\"Ipoh\"',1 FROM contact_custom_field_definitions WHERE field_key='city'");

  // Advancing the clock separates the merge time from setup times, so a moved tag's stamp is
  // recognisable. syncs is reset so only the merge's events count.
  app.clock->advance(1000);
  syncs = 0;
  // first_name and email are taken from the source. The source had no e-mail, so the target's
  // e-mail becomes null, and the display name follows the source.
  auto out = app.ok("merge_contacts", merge_input(target, source, {"first_name", "email"}));
  // tag kl + list l1 + consent record + two notes
  EXPECT_EQ(out["movedRecords"], 5);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(text(app, "SELECT display_name || '|' || coalesce(email,'-') FROM contacts WHERE id='" + target + "'"),
            "Src Tan|-");
  // t1 keeps the target's timestamp 5. t2 is stamped with the merge time, kStart plus the 1000
  // advanced.
  EXPECT_EQ(text(app,
                 "SELECT group_concat(tag_id || ':' || created_at, ',') FROM (SELECT * FROM contact_tags "
                 "WHERE contact_id='" +
                     target + "' ORDER BY tag_id)"),
            "t1:5,t2:" + std::to_string(TestApp::kStart + 1000));
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_tags WHERE contact_id='" + source + "'"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM customer_list_members WHERE contact_id='" + target + "'"), 1);
  EXPECT_EQ(text(app, "SELECT contact_id FROM consent_records WHERE id='cr1'"), target);
  EXPECT_EQ(app.count("SELECT count(*) FROM notes WHERE entity_id='" + target + "'"), 2);
  EXPECT_EQ(text(app,
                 "SELECT group_concat(v.value_json, ',') FROM (SELECT value_json FROM contact_custom_field_values "
                 "WHERE contact_id='" +
                     target + "' ORDER BY value_json) v"),
            "\"Ipoh\",\"gold\"");
  // The source's two custom field values stay where they are; the target gets copies, not the
  // originals.
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_custom_field_values WHERE contact_id='" + source + "'"), 2);
  // The account-bound phone moves and stays non-primary. The source's own phone equals the
  // target's, so the target ends with two identifiers, not three, and the source with none.
  EXPECT_EQ(text(app, "SELECT contact_id || '|' || is_primary FROM contact_identifiers WHERE id='acct-phone'"),
            target + "|0");
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE contact_id='" + target + "'"), 2);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE contact_id='" + source + "'"), 0);
  // The source is not removed: it is marked merged into the target and archived and trashed in one
  // step.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE id='" + source + "' AND merged_into_contact_id='" + target +
                      "' AND archived_at IS NOT NULL AND deleted_at IS NOT NULL"),
            1);
  // History keeps the chosen fields in the order given, next to the moved count.
  EXPECT_EQ(text(app, "SELECT source_fields_json || moved_counts_json FROM contact_merge_history"),
            "[\"first_name\",\"email\"]{\"movedRecords\":5}");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact.merged' AND entity_id='" + target +
                      "' AND summary_json_redacted='{\"movedRecords\":5,\"sourceContactId\":\"" + source + "\"}'"),
            1);
  // A second audit event is written on the source's side, under the contact category.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact.merged_into' AND event_category="
                      "'contact' AND entity_id='" +
                      source + "'"),
            1);
  // With the source no longer active, its phone pair with the target disappears from the duplicate
  // list.
  EXPECT_EQ(app.ok("list_contact_duplicates", {{"query", {{"page", 1}, {"pageSize", 10}}}})["total"], 0);
}

// "custom_fields" replaces the target's values; a failed merge leaves nothing behind.
TEST(ContactMerge, CustomFieldChoiceAndRollback) {
  TestApp app;
  std::string target = make_contact(app, "T", "+60121111111");
  std::string source = make_contact(app, "S", "+60122222222");
  app.ok("save_contact_custom_field",
         {{"input", {{"fieldKey", "tier"}, {"label", "Tier"}, {"fieldType", "text"}, {"sortOrder", 0}}}});
  // Gives both contacts a tier value. The SELECT has no filter because tier is the only definition
  // in this test.
  for (auto [id, v] : {std::pair{target, "gold"}, std::pair{source, "silver"}})
    sql(app, "INSERT INTO contact_custom_field_values SELECT '" + id + "',id,'\"" + v +
                 "\"',1 FROM contact_custom_field_definitions");
  // A merge whose history insert fails (the history row of this source exists) rolls everything back.
  sql(app,
      "INSERT INTO contact_merge_history(id,workspace_id,target_contact_id,source_contact_id,occurred_at) "
      "VALUES('h0','local','" +
          target + "','" + source + "',1)");
  auto failed = app.call("merge_contacts", merge_input(target, source, {"custom_fields"}));
  EXPECT_EQ(failed.kind, CommandOutcome::Kind::ServiceError);
  // The failed merge leaves the target's value, the source's identifier and the audit log exactly
  // as before.
  EXPECT_EQ(text(app, "SELECT value_json FROM contact_custom_field_values WHERE contact_id='" + target + "'"),
            "\"gold\"");
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE contact_id='" + source + "'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'contact.merged%'"), 0);
  // Once the conflicting history row is cleared, the same merge succeeds, and choosing
  // custom_fields replaces the target's gold with the source's silver.
  sql(app, "DELETE FROM contact_merge_history");
  app.ok("merge_contacts", merge_input(target, source, {"custom_fields"}));
  EXPECT_EQ(text(app, "SELECT value_json FROM contact_custom_field_values WHERE contact_id='" + target + "'"),
            "\"silver\"");
}
