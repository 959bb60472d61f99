/*
 * Exercises the contact lifecycle and update commands through TestApp, checking both the returned
 * DTO and the rows the database keeps afterwards. ContactLifecycleTest adds add_deal to seed a
 * deal with raw SQL, get to read one contact back, and bulk to build bulk_contact_action input.
 * The clock is advanced before commands so updatedAt and deleted_at can be matched against
 * app.clock->now_ms(). Refusal cases also verify that no audit events or row changes were left
 * behind.
 */
#include "contacts_fixture.h"

namespace {

class ContactLifecycleTest : public ContactsTest {
 protected:
  // Uses the first pipeline stage found; archived deals get archived_at 5, others NULL.
  void add_deal(const std::string& contact_id, const char* deal_id, bool archived = false) {
    app.db([&](Connection& c) {
      c.execute("INSERT INTO deals(id, pipeline_id, stage_id, contact_id, title, created_at, updated_at, archived_at) "
                "SELECT ?1, p.id, s.id, ?2, 'Old deal', 1, 1, ?3 FROM pipelines p "
                "JOIN pipeline_stages s ON s.pipeline_id = p.id LIMIT 1",
                deal_id, contact_id, archived ? std::optional<int64_t>(5) : std::nullopt);
    });
    // INSERT ... SELECT silently inserts nothing when no pipeline has a stage, so the count
    // confirms the deal exists. A failing ASSERT here returns only from this helper, not from the
    // test.
    ASSERT_EQ(app.count(std::string("SELECT count(*) FROM deals WHERE id = '") + deal_id + "'"), 1);
  }
  ojson get(const std::string& id) { return app.ok("get_contact", {{"contactId", id}}); }
  ojson bulk(const ojson& ids, const std::string& act, bool confirmed = true) {
    return {{"input", {{"contactIds", ids}, {"action", act}, {"confirmed", confirmed}}}};
  }
};

TEST_F(ContactLifecycleTest, TransitionsFromEveryState) {
  std::string id = make(1);
  struct Step {
    const char* command;
    const char* state;
    bool archived_set, deleted_set;
  };
  // Rules traced by the rows: archive clears deleted_at, trash keeps archived_at, and the state is
  // deleted whenever deleted_at is set, archived when only archived_at is.
  const Step steps[] = {
      {"restore_contact", "active", false, false},   // restoring an active contact only moves updated_at
      {"archive_contact", "archived", true, false},
      {"archive_contact", "archived", true, false},  // again: new archive time
      {"trash_contact", "deleted", true, true},      // trashing keeps the archive time
      {"archive_contact", "archived", true, false},  // archiving takes it out of the trash
      {"trash_contact", "deleted", true, true},
      {"restore_contact", "active", false, false},   // restoring clears both
      {"trash_contact", "deleted", false, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.command) + " -> " + s.state);
    // A 1000 ms step per command gives each one a distinct now for updatedAt and deleted_at.
    app.clock->advance(1000);
    ojson c = app.ok(s.command, action(id));
    EXPECT_EQ(c["lifecycleState"], s.state);
    EXPECT_EQ(c["updatedAt"], app.clock->now_ms());
    // app.db returns the lambda's pair of optional timestamps, read straight from the row.
    auto [archived, deleted] = app.db([&](Connection& c2) {
      Statement st = c2.prepare("SELECT archived_at, deleted_at FROM contacts WHERE id = ?1");
      st.bind(1, id);
      st.step();
      return std::make_pair(st.opt_i64(0), st.opt_i64(1));
    });
    EXPECT_EQ(archived.has_value(), s.archived_set);
    EXPECT_EQ(deleted.has_value(), s.deleted_set);
    // deleted_at takes the current time on every trash, not the first one.
    if (deleted) {
      EXPECT_EQ(*deleted, app.clock->now_ms());
    }
  }
  // Every command is audited even when nothing changes: restores at steps 1 and 7, archives at 2,
  // 3, 5, trashes at 4, 6, 8.
  EXPECT_EQ(audits("contact.restored"), 2);
  EXPECT_EQ(audits("contact.archived"), 3);
  EXPECT_EQ(audits("contact.trashed"), 3);
}

TEST_F(ContactLifecycleTest, RefusalsChangeNothing) {
  std::string id = make(1);
  // Unconfirmed changes and identifiers that are empty or 101 characters long are refused before
  // any lookup.
  const std::pair<std::pair<const char*, ojson>, const char*> cases[] = {
      {{"archive_contact", action(id, false)}, "contact lifecycle change requires confirmation"},
      {{"trash_contact", action(id, false)}, "contact lifecycle change requires confirmation"},
      {{"permanently_delete_contact", action(id, false)}, "permanent contact deletion requires confirmation"},
      {{"archive_contact", action(std::string(101, 'x'))}, "invalid contact identifier"},
      {{"permanently_delete_contact", action("")}, "invalid contact identifier"},
  };
  for (const auto& [call, message] : cases) {
    SCOPED_TRACE(call.first);
    EXPECT_EQ(app.err(call.first, call.second)["detailSafe"], message);
  }
  // 100 characters passes validation and fails only the lookup, so 100 is the inclusive limit.
  EXPECT_EQ(app.err("trash_contact", action(std::string(100, 'x')))["code"], "NOT_FOUND");
  // Restore reaches the lookup while unconfirmed, so it does not demand confirmation.
  EXPECT_EQ(app.err("restore_contact", action("missing", false))["code"], "NOT_FOUND");
  EXPECT_EQ(get(id)["lifecycleState"], "active");
  // Only the creation event exists, so no refusal wrote an audit.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE entity_type = 'contact' AND event_type <> "
                      "'contact.created'"),
            0);
  // Omitting "confirmed" fails as bad input, with a message naming the field.
  EXPECT_NE(app.plain("trash_contact", {{"input", {{"contactId", id}}}}).find("confirmed"), std::string::npos);
}

TEST_F(ContactLifecycleTest, PermanentDeletionRemovesEverythingUnlessHistoryForbidsIt) {
  std::string def = field("score", "number")["id"];
  std::string id = make(1, {{"customFields", {{{"fieldDefinitionId", def}, {"value", 1}}}}});
  app.ok("permanently_delete_contact", action(id));
  // Identifiers, custom values and search rows go with the contact.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_custom_field_values"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM search_index WHERE entity_type = 'contact'"), 0);
  EXPECT_EQ(audits("contact.permanently_deleted"), 1);
  EXPECT_EQ(app.err("permanently_delete_contact", action(id))["code"], "NOT_FOUND");

  std::string with_deal = make(2, {{"customFields", {{{"fieldDefinitionId", def}, {"value", 2}}}}});
  add_deal(with_deal, "deal-1", /*archived=*/true);
  // Even an archived deal blocks permanent deletion.
  ojson e = app.err("permanently_delete_contact", action(with_deal));
  EXPECT_EQ(e["code"], "CONFLICT");
  EXPECT_EQ(e["detailSafe"], "contacts with deal history must be archived instead of permanently deleted");
  // The refused contact keeps its custom value; the first contact's value was removed with it.
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_custom_field_values"), 1);

  std::string a = make(3), b = make(4);
  app.db([&](Connection& c) {
    c.execute("INSERT INTO contact_merge_history(id, workspace_id, target_contact_id, source_contact_id, occurred_at) "
              "VALUES ('m1', 'local', ?1, ?2, 1)",
              a, b);
  });
  // a is the merge target, so deletion fails in the database; all 3 contacts remain and no
  // deletion audit is added.
  EXPECT_EQ(app.err("permanently_delete_contact", action(a))["code"], "DATABASE_ERROR");
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 3);
  EXPECT_EQ(audits("contact.permanently_deleted"), 1);
}

TEST_F(ContactLifecycleTest, UpdateRewritesFieldsPhoneAndValuesButKeepsState) {
  std::string def = field("score", "number")["id"];
  std::string id = make(1, {{"email", "ana@example.com"},
                            {"customFields", {{{"fieldDefinitionId", def}, {"value", 3}}}}});
  make(2, {{"email", "bob@example.com"}, {"phone", "+60199999999"}});
  // The contact is trashed and then flagged incomplete by SQL, so the update can be seen keeping
  // the state and clearing the flag.
  app.ok("trash_contact", action(id));
  app.db([&](Connection& c) { c.execute("UPDATE contacts SET is_incomplete = 1 WHERE id = ?1", id); });
  app.clock->advance(5000);

  // Keeping its own email shows that a contact does not clash with itself.
  ojson upd = input({{"firstName", "Anna"}, {"phone", "+1 415 555 0100"}, {"email", "ana@example.com"}});
  upd["id"] = id;
  ojson c = app.ok("update_contact", {{"input", upd}});
  EXPECT_EQ(c["displayName"], "Anna Lee");
  // "+1 415 555 0100" is stored without spaces and gives calling code 1.
  EXPECT_EQ(c["phone"], "+14155550100");
  EXPECT_EQ(c["countryCallingCode"], "1");
  EXPECT_EQ(c["lifecycleState"], "deleted");
  EXPECT_EQ(c["isIncomplete"], false);
  EXPECT_EQ(c["customFields"], ojson::array());  // an empty list removes the values
  EXPECT_EQ(c["updatedAt"], app.clock->now_ms());
  EXPECT_NE(c["createdAt"], c["updatedAt"]);
  // One identifier row remains for the contact after the phone change.
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE contact_id = '" + id + "'"), 1);
  EXPECT_EQ(audits("contact.updated"), 1);

  upd["phone"] = "+60199999999";
  // Bob's phone is refused.
  EXPECT_EQ(app.err("update_contact", {{"input", upd}})["detailSafe"], "another contact already uses this phone");
  upd["phone"] = "+14155550100";
  upd["email"] = "BOB@example.com";
  // Email comparison ignores case: BOB@ matches bob@.
  EXPECT_EQ(app.err("update_contact", {{"input", upd}})["detailSafe"], "another contact already uses this email");
  // allowDuplicate lets both Bob's phone and his email through together.
  upd["allowDuplicate"] = true;
  upd["phone"] = "+60199999999";
  app.ok("update_contact", {{"input", upd}});

  // Id format is checked before existence: 101 characters is invalid, "nobody" is valid but
  // NOT_FOUND.
  upd["id"] = std::string(101, 'x');
  EXPECT_EQ(app.err("update_contact", {{"input", upd}})["detailSafe"], "invalid contact identifier");
  upd["id"] = "nobody";
  EXPECT_EQ(app.err("update_contact", {{"input", upd}})["code"], "NOT_FOUND");
}

TEST_F(ContactLifecycleTest, UpdateAddsAPrimaryPhoneWhenNoneIsMarked) {
  std::string id = make(1);
  // With no identifier marked primary, the update adds a new primary row rather than rewriting the
  // old one, giving 2 rows.
  app.db([&](Connection& c) { c.execute("UPDATE contact_identifiers SET is_primary = 0 WHERE contact_id = ?1", id); });
  ojson upd = input({{"phone", "+60155555555"}});
  upd["id"] = id;
  EXPECT_EQ(app.ok("update_contact", {{"input", upd}})["phone"], "+60155555555");
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE contact_id = '" + id + "'"), 2);
}

TEST_F(ContactLifecycleTest, BulkLimitsAndRefusals) {
  std::string id = make(1);
  std::vector<std::string> ids500(500, id);
  std::vector<std::string> ids501(501, id);
  // Counts include duplicates (1 to 500), each id must be 1 to 100 characters, confirmation is
  // checked before the action name, and action names are case-sensitive.
  const std::pair<ojson, const char*> cases[] = {
      {bulk(ojson::array(), "trash"), "bulk contact actions require 1 to 500 records"},
      {bulk(ids501, "trash"), "bulk contact actions require 1 to 500 records"},
      {bulk({id, ""}, "trash"), "invalid contact identifier"},
      {bulk({id, std::string(101, 'x')}, "trash"), "invalid contact identifier"},
      {bulk({id}, "explode", false), "bulk contact changes require confirmation"},
      {bulk({id}, "Archive"), "invalid bulk contact action"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(app.err("bulk_contact_action", args)["detailSafe"], message);
  }
  // No refused call wrote a bulk audit.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type LIKE 'contact.bulk_%'"), 0);
  // 500 copies of one id are accepted and affect 1 row, so duplicates collapse.
  EXPECT_EQ(app.ok("bulk_contact_action", bulk(ids500, "archive"))["affected"], 1);
}

TEST_F(ContactLifecycleTest, BulkActionsApplyToAnyStateInOneStatement) {
  std::string a = make(1), b = make(2), c = make(3);
  app.ok("trash_contact", action(a));
  app.ok("archive_contact", action(b));
  app.clock->advance(1000);
  // Trash applies whatever the state: a already trashed, b archived, c active. The duplicate a and
  // the unknown id drop out, leaving 3, recorded in one audit with that count.
  EXPECT_EQ(app.ok("bulk_contact_action", bulk({a, b, c, a, "missing"}, "trash"))["affected"], 3);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.bulk_trash' AND "
                      "summary_json_redacted = '{\"count\":3}' AND entity_type = 'contact'"),
            1);
  EXPECT_EQ(get(b)["lifecycleState"], "deleted");
  // Only b has both times set: a was trashed without an archive and c was active.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE archived_at IS NOT NULL AND deleted_at IS NOT NULL"), 1);
  EXPECT_EQ(app.ok("bulk_contact_action", bulk({a}, "archive"))["affected"], 1);
  EXPECT_EQ(get(a)["lifecycleState"], "archived");
  EXPECT_EQ(app.ok("bulk_contact_action", bulk({a, b, c}, "restore"))["affected"], 3);
  // The default active view holds all three again.
  EXPECT_EQ(list({})["total"], 3);
  // A batch matching nothing still writes an audit with count 0.
  EXPECT_EQ(app.ok("bulk_contact_action", bulk({"nobody"}, "archive"))["affected"], 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.bulk_archive' AND "
                      "summary_json_redacted = '{\"count\":0}'"),
            1);

  add_deal(c, "deal-1");
  // One contact with a deal refuses the whole batch; all 3 remain.
  ojson e = app.err("bulk_contact_action", bulk({a, c}, "delete"));
  EXPECT_EQ(e["detailSafe"], "contacts with deal history must be archived instead of permanently deleted");
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 3);
  EXPECT_EQ(app.ok("bulk_contact_action", bulk({a, b}, "delete"))["affected"], 2);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 1);
  EXPECT_EQ(audits("contact.bulk_delete"), 1);
}

// b is a merge target, so deleting it fails in the database and a, deleted in the same call, stays
// too; no audit is written.
TEST_F(ContactLifecycleTest, BulkDeleteRefusedByAReferenceRollsEverythingBack) {
  std::string a = make(1), b = make(2), c = make(3);
  app.db([&](Connection& conn) {
    conn.execute("INSERT INTO contact_merge_history(id, workspace_id, target_contact_id, source_contact_id, "
                 "occurred_at) VALUES ('m1', 'local', ?1, ?2, 1)",
                 b, c);
  });
  EXPECT_EQ(app.err("bulk_contact_action", bulk({a, b}, "delete"))["code"], "DATABASE_ERROR");
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 3);
  EXPECT_EQ(audits("contact.bulk_delete"), 0);
}

}  // namespace
