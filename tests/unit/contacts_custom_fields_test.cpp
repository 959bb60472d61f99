/*
 * Tests custom contact field definitions and the values contacts hold for them. It covers
 * definition validation and normalisation, the active-definition limit, deactivation, restore and
 * permanent deletion, and list order. It also covers how each value is checked against its field
 * type, stored as JSON text and loaded with a contact. CustomFieldsTest merges overrides into a
 * base definition input and returns the raw command value, so a test can read either the saved
 * fields or the error object from the same call. Most tests create definitions first and then
 * contacts that refer to them by id.
 */
#include "contacts_fixture.h"

namespace {

class CustomFieldsTest : public ContactsTest {
 protected:
  // Starts from a text definition keyed "tier" with sortOrder 0 and replaces each key named in
  // overrides. The call's value is returned whether it succeeded or failed.
  ojson save(const ojson& overrides) {
    ojson in = {{"fieldKey", "tier"}, {"label", "Tier"}, {"fieldType", "text"}, {"sortOrder", 0}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) in[it.key()] = it.value();
    return app.call("save_contact_custom_field", ojson{{"input", in}}).value;
  }
  // Builds a one-entry customFields array for a contact input.
  ojson values(const std::string& def, const ojson& value) {
    return {{{"fieldDefinitionId", def}, {"value", value}}};
  }
  ojson defs(bool include_inactive) {
    // includeInactive decides whether deactivated definitions are listed.
    return app.ok("list_contact_custom_fields", {{"includeInactive", include_inactive}});
  }
};

TEST_F(CustomFieldsTest, DefinitionRulesAndMessages) {
  // options50 holds o0 to o49 and options51 adds o50, which puts them on either side of the
  // 50-option limit.
  ojson options50 = ojson::array(), options51 = ojson::array();
  for (int i = 0; i < 51; ++i) {
    if (i < 50) options50.push_back("o" + std::to_string(i));
    options51.push_back("o" + std::to_string(i));
  }
  // Each override breaks one rule. A 41-character key gets the same pattern message as a bad
  // character. "Red" and " red " clash once trimmed and compared regardless of case, and the
  // escaped pair clashes too, so uniqueness is not plain byte equality. An id of 101 characters is
  // malformed.
  const std::pair<ojson, const char*> refused[] = {
      {{{"fieldKey", "1abc"}}, "custom field key must use lowercase letters, digits, and underscores"},
      {{{"fieldKey", "a-b"}}, "custom field key must use lowercase letters, digits, and underscores"},
      {{{"fieldKey", std::string(41, 'a')}}, "custom field key must use lowercase letters, digits, and underscores"},
      {{{"label", std::string(81, 'l')}}, "custom field label must contain 1 to 80 characters"},
      {{{"label", "   "}}, "custom field label must contain 1 to 80 characters"},
      {{{"fieldType", "Text"}}, "invalid custom field type"},
      {{{"fieldType", "number"}, {"options", {"a"}}}, "only select custom fields accept options"},
      {{{"fieldType", "single_select"}}, "select custom fields require options"},
      {{{"fieldType", "single_select"}, {"options", options51}}, "custom field options are invalid"},
      {{{"fieldType", "multi_select"}, {"options", {"a", "  "}}}, "custom field options are invalid"},
      {{{"fieldType", "multi_select"}, {"options", {std::string(81, 'x')}}}, "custom field options are invalid"},
      {{{"fieldType", "multi_select"}, {"options", {"Red", " red "}}}, "custom field options must be unique"},
      {{{"fieldType", "multi_select"}, {"options", {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}}},
       "custom field options must be unique"},
      {{{"id", std::string(101, 'x')}}, "invalid contact identifier"},
  };
  for (const auto& [overrides, message] : refused) {
    SCOPED_TRACE(message);
    EXPECT_EQ(save(overrides)["detailSafe"], message);
  }
  // An id that matches nothing gives NOT_FOUND, and none of the refused saves left a definition
  // behind.
  EXPECT_EQ(save({{"id", "missing"}})["code"], "NOT_FOUND");
  EXPECT_EQ(defs(true), ojson::array());

  // Key and type are trimmed and the key lowercased. A label of exactly 80 passes, a non-select
  // type gets empty options, and new definitions start active.
  ojson key = save({{"fieldKey", " Phone_Number "}, {"label", std::string(80, 'l')}, {"fieldType", " text "}});
  EXPECT_EQ(key["fieldKey"], "phone_number");
  EXPECT_EQ(key["fieldType"], "text");
  EXPECT_EQ(key["options"], ojson::array());
  EXPECT_EQ(key["isActive"], true);
  EXPECT_EQ(save({{"fieldKey", std::string(40, 'a')}})["fieldKey"], std::string(40, 'a'));
  ojson select = save({{"fieldKey", "colour"}, {"fieldType", "single_select"}, {"options", {" Red ", "Blue"}}});
  // Select options are stored as given, spaces included, even though the uniqueness check trims
  // them.
  EXPECT_EQ(select["options"], ojson({" Red ", "Blue"}));
  EXPECT_EQ(save({{"fieldKey", "many"}, {"fieldType", "single_select"}, {"options", options50}})["options"].size(), 50u);
  // Four successful saves give four audit events, so the refused saves wrote none.
  EXPECT_EQ(audits("contact_custom_field.saved"), 4);
  // The key of any existing definition is refused by the unique key.
  EXPECT_EQ(save({{"fieldKey", "colour"}})["code"], "DATABASE_ERROR");
}

TEST_F(CustomFieldsTest, UpdatesKeepTheKeyAndChangeTypeOnlyWithoutValues) {
  std::string id = save({{"fieldKey", "phone_number"}})["id"];
  EXPECT_EQ(save({{"id", id}, {"fieldKey", "other"}})["detailSafe"], "custom field keys cannot be changed after creation");
  // The key is compared after normalising, so "PHONE_NUMBER" matches the stored "phone_number". A
  // type change is allowed while no values exist.
  ojson changed = save({{"id", id}, {"fieldKey", "PHONE_NUMBER"}, {"fieldType", "number"}, {"label", "Phone no"}});
  EXPECT_EQ(changed["fieldType"], "number");
  EXPECT_EQ(changed["label"], "Phone no");
  // Once a contact holds a value, any type change is refused with CONFLICT.
  make(1, {{"customFields", values(id, 5)}});
  ojson conflict = save({{"id", id}, {"fieldKey", "phone_number"}, {"fieldType", "text"}});
  EXPECT_EQ(conflict["code"], "CONFLICT");
  EXPECT_EQ(conflict["detailSafe"], "a custom field with saved values cannot change type");
}

TEST_F(CustomFieldsTest, ActiveLimitAndTheLifecycleOfADefinition) {
  app.db([](Connection& c) {
    // Inserting 100 active text definitions directly reaches the limit for creating new ones.
    for (int i = 0; i < 100; ++i)
      c.execute("INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type) "
                "VALUES (?1, 'local', ?2, ?2, 'text')",
                "d" + std::to_string(i), "k" + std::to_string(i));
  });
  EXPECT_EQ(save({{"fieldKey", "extra"}})["detailSafe"], "the custom contact field limit has been reached");
  app.ok("deactivate_contact_custom_field", action("d0"));
  // Deactivating d0 freed a slot, so the new definition fits.
  std::string extra = save({{"fieldKey", "extra"}})["id"];
  // Reactivation and saving by id are not bound by the limit.
  app.ok("restore_contact_custom_field", action("d0", false));
  EXPECT_EQ(defs(false).size(), 101u);
  app.ok("deactivate_contact_custom_field", action("d1"));
  // Saving an inactive definition by id reactivates it without the limit check, keeping the count
  // at 101.
  EXPECT_EQ(save({{"id", "d1"}, {"fieldKey", "k1"}})["isActive"], true);
  EXPECT_EQ(defs(false).size(), 101u);

  EXPECT_EQ(app.err("deactivate_contact_custom_field", action("d2", false))["detailSafe"],
            "custom field removal requires confirmation");
  app.ok("deactivate_contact_custom_field", action("d2"));
  // Deactivating an already inactive definition is NOT_FOUND, and restoring one that is still
  // active is NOT_FOUND too.
  EXPECT_EQ(app.err("deactivate_contact_custom_field", action("d2"))["code"], "NOT_FOUND");
  EXPECT_EQ(app.err("restore_contact_custom_field", action("d3", false))["code"], "NOT_FOUND");
  EXPECT_EQ(app.err("permanently_delete_contact_custom_field", action("d2", false))["detailSafe"],
            "permanent custom field deletion requires confirmation");
  EXPECT_EQ(app.ok("permanently_delete_contact_custom_field", action("d2")), nullptr);
  EXPECT_EQ(app.err("permanently_delete_contact_custom_field", action("d2"))["code"], "NOT_FOUND");
  // d0, d1 and d2 make three deactivations. No definition event other than saved or deactivated
  // exists, so restore and permanent deletion add no other event type.
  EXPECT_EQ(audits("contact_custom_field.deactivated"), 3);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE entity_type = 'contact_custom_field' AND "
                      "event_type NOT IN ('contact_custom_field.saved', 'contact_custom_field.deactivated')"),
            0);
  // Omitting includeInactive is refused at decoding, and the message names the field.
  EXPECT_NE(app.plain("list_contact_custom_fields", ojson::object()).find("includeInactive"), std::string::npos);
}

TEST_F(CustomFieldsTest, ListOrderBySortOrderThenLabelIgnoringCaseThenId) {
  save({{"fieldKey", "b"}, {"label", "beta"}, {"sortOrder", 1}});
  save({{"fieldKey", "a"}, {"label", "Alpha"}, {"sortOrder", 1}});
  save({{"fieldKey", "z"}, {"label", "Zed"}, {"sortOrder", -5}});
  std::string hidden = save({{"fieldKey", "h"}, {"label", "Hidden"}, {"sortOrder", 0}})["id"];
  app.ok("deactivate_contact_custom_field", action(hidden));
  std::vector<std::string> keys;
  for (const auto& d : defs(false)) keys.push_back(d["fieldKey"]);
  // z comes first with sortOrder -5. Alpha comes before beta despite the capital because case is
  // ignored. The deactivated h is left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "b"}));
  EXPECT_EQ(defs(true).size(), 4u);
}

TEST_F(CustomFieldsTest, ValuesMustSuitTheirFieldType) {
  std::string text = field("note", "text")["id"];
  std::string date = field("since", "date")["id"];
  std::string num = field("score", "number")["id"];
  std::string flag = field("vip", "boolean")["id"];
  std::string single = field("tier", "single_select", {"Gold", "Silver"})["id"];
  std::string multi = field("tags", "multi_select", {"a", "b"})["id"];
  const char* kMismatch = "custom field value does not match its field type";
  // A null message means the create must succeed. Dates must be real calendar days, so 2024-02-29
  // passes and 2023-02-29 fails. Numbers must be JSON numbers, not strings. Single-select values
  // must match an option exactly, with no trimming or case folding. A null value is accepted for
  // any type. A missing definition id and an empty one give different messages.
  const std::tuple<std::string, ojson, const char*> cases[] = {
      {text, std::string(2000, 't'), nullptr},
      {text, std::string(2001, 't'), kMismatch},
      {text, 5, kMismatch},
      {date, "2024-02-29", nullptr},
      {date, "2023-02-29", kMismatch},
      {date, "2024-02-29 10:00", kMismatch},
      {num, 5, nullptr},
      {num, 5.5, nullptr},
      {num, "5", kMismatch},
      {flag, false, nullptr},
      {flag, "true", kMismatch},
      {single, "Gold", nullptr},
      {single, "gold", kMismatch},
      {single, " Gold", kMismatch},
      {multi, ojson::array(), nullptr},
      {multi, {"a", "b"}, nullptr},
      {multi, {"a", "a"}, nullptr},
      {multi, {"a", "b", "a"}, kMismatch},
      {multi, {"c"}, kMismatch},
      {multi, "a", kMismatch},
      {num, nullptr, nullptr},
      {"missing", 1, "custom field definition is unavailable"},
      {"", 1, "invalid contact identifier"},
  };
  // n gives each contact its own phone, starting at +60121000001, so the duplicate-phone check
  // never interferes.
  int n = 0;
  for (const auto& [def, value, message] : cases) {
    SCOPED_TRACE(value.dump().substr(0, 40));
    ojson in = input({{"phone", "+6012" + std::to_string(1000000 + ++n)}, {"customFields", values(def, value)}});
    CommandOutcome o = app.call("create_contact", ojson{{"input", in}});
    if (message) {
      EXPECT_EQ(o.value["detailSafe"], message);
    } else {
      EXPECT_TRUE(o.is_ok()) << o.value.dump();
    }
  }
  ojson many = ojson::array();
  // 101 entries trip the count limit before any lookup; "x" does not exist, yet the message is
  // about the count.
  for (int i = 0; i < 101; ++i) many.push_back({{"fieldDefinitionId", "x"}, {"value", 1}});
  EXPECT_EQ(create_error({{"customFields", many}})["detailSafe"], "too many custom field values");
  ojson twice = {{{"fieldDefinitionId", num}, {"value", 1}}, {{"fieldDefinitionId", num}, {"value", 1}}};
  // The same definition id twice is refused even when the values agree.
  EXPECT_EQ(create_error({{"customFields", twice}})["detailSafe"], "a custom field was provided more than once");
}

TEST_F(CustomFieldsTest, StoredFormsAndLoadOrder) {
  std::string num = field("score", "number", ojson::array(), 2)["id"];
  std::string text = field("note", "text", ojson::array(), 1)["id"];
  std::string empty = field("empty", "number", ojson::array(), 0)["id"];
  ojson list = {{{"fieldDefinitionId", num}, {"value", 5.0}},
                {{"fieldDefinitionId", text}, {"value", " spaced "}},
                {{"fieldDefinitionId", empty}, {"value", nullptr}}};
  // The fourth argument to field decides load order: note (1) is read before score (2), although
  // score was added to the list first.
  std::string id = make(1, {{"customFields", list}});
  auto stored = [&](const std::string& def) {
    return app.db([&](Connection& c) {
      return c.scalar_text("SELECT value_json FROM contact_custom_field_values WHERE contact_id = ?1 AND "
                           "field_definition_id = ?2",
                           id, def);
    });
  };
  // 5.0 is stored as "5.0" and the text as a quoted JSON string with its spaces kept. The null
  // value leaves no row at all.
  EXPECT_EQ(stored(num), "5.0");
  EXPECT_EQ(stored(text), "\" spaced \"");
  EXPECT_FALSE(stored(empty).has_value());
  ojson c = app.ok("get_contact", {{"contactId", id}});
  // With no row for the null value, only two fields load, in the order note then score.
  ASSERT_EQ(c["customFields"].size(), 2u);
  EXPECT_EQ(c["customFields"][0]["fieldKey"], "note");
  EXPECT_EQ(c["customFields"][1]["fieldKey"], "score");
  EXPECT_EQ(c["customFields"][1]["value"], 5.0);

  std::string other = make(2, {{"customFields", {{{"fieldDefinitionId", num}, {"value", 5}}}}});
  EXPECT_EQ(app.db([&](Connection& conn) {
              return conn.scalar_text("SELECT value_json FROM contact_custom_field_values WHERE contact_id = ?1",
                                      other);
            }),
            "5");
}

// Deactivating a field promises to keep its values: a contact edit in the
// meantime must not delete them.
TEST_F(CustomFieldsTest, EditingAContactKeepsValuesOfDeactivatedFields) {
  std::string kept = field("loyalty", "text")["id"];
  std::string active = field("score", "number")["id"];
  std::string id = make(1, {{"customFields", {{{"fieldDefinitionId", kept}, {"value", "gold"}},
                                              {{"fieldDefinitionId", active}, {"value", 1}}}}});
  app.ok("deactivate_contact_custom_field", action(kept));
  ojson got = app.ok("get_contact", {{"contactId", id}});
  // The value of the inactive field is not loaded with the contact, although it is still stored.
  ASSERT_EQ(got["customFields"].size(), 1u);

  ojson upd = input({{"phone", "+601110000001"}, {"customFields", ojson::array()}});
  upd["id"] = id;
  // An empty customFields list removes the values of active fields only, and the deactivated
  // field's row survives.
  EXPECT_EQ(app.ok("update_contact", {{"input", upd}})["customFields"], ojson::array());
  // A value for the inactive field is refused, not stored.
  upd["customFields"] = {{{"fieldDefinitionId", kept}, {"value", "silver"}}};
  // Writing a value for an inactive definition is refused, so the kept value cannot be changed
  // this way.
  EXPECT_EQ(app.err("update_contact", {{"input", upd}})["detailSafe"], "custom field definition is unavailable");

  app.ok("restore_contact_custom_field", action(kept, false));
  ojson back = app.ok("get_contact", {{"contactId", id}});
  ASSERT_EQ(back["customFields"].size(), 1u);
  // After restore, the untouched "gold" value appears again. The active field's row is gone
  // because of the empty update.
  EXPECT_EQ(back["customFields"][0]["value"], "gold");
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_custom_field_values WHERE field_definition_id = '" + active + "'"),
            0);
}

TEST_F(CustomFieldsTest, DeletingADefinitionRemovesItsValuesAndOldOptionsStay) {
  std::string tier = field("tier", "single_select", {"Gold", "Silver"})["id"];
  std::string id = make(1, {{"customFields", values(tier, "Gold")}});
  save({{"id", tier}, {"fieldKey", "tier"}, {"fieldType", "single_select"}, {"options", {"Silver"}}});
  // Removing Gold from the options leaves the saved value readable, but sending it again is
  // refused.
  EXPECT_EQ(app.ok("get_contact", {{"contactId", id}})["customFields"][0]["value"], "Gold");
  ojson upd = input({{"phone", "+601110000001"}, {"customFields", values(tier, "Gold")}});
  upd["id"] = id;
  EXPECT_EQ(app.err("update_contact", {{"input", upd}})["detailSafe"],
            "custom field value does not match its field type");
  app.ok("permanently_delete_contact_custom_field", action(tier));
  // Permanently deleting the definition also deletes every value stored for it.
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_custom_field_values"), 0);
}

}  // namespace
