/*
 * Exercises contact creation through the app's command layer. Each test passes overrides to the
 * ContactsTest helpers, which build a create_contact input and return either the saved contact or
 * the error object. The test then checks the JSON reply and, with raw SQL counts, the rows in
 * contacts, contact_identifiers and audit_events; a count of zero after refused calls shows
 * nothing was written. Some tests write to the database directly through app.db to reach states
 * that the commands themselves do not set up, such as archived lead sources or both lifecycle
 * timestamps at once.
 */
#include "contacts_fixture.h"

namespace {

TEST_F(ContactsTest, CreatedContactReadsBackWithDerivedValues) {
  // The phone "0060 12-345 6789" loses its separators and its leading 00 becomes "+", giving
  // +60123456789 and calling code 60. The email keeps its case but loses the surrounding spaces.
  // The expected "Ana Lee" joins the trimmed first name with the base input's last name.
  ojson c = create({{"firstName", "  Ana "}, {"email", " Ana@Example.com "}, {"phone", "0060 12-345 6789"}});
  // 37 is the number of keys in the returned contact object, so adding or removing a field in the
  // contact reply changes this count.
  EXPECT_EQ(c.size(), 37u);
  EXPECT_EQ(c["displayName"], "Ana Lee");
  EXPECT_EQ(c["email"], "Ana@Example.com");
  EXPECT_EQ(c["phone"], "+60123456789");
  EXPECT_EQ(c["countryCallingCode"], "60");
  EXPECT_EQ(c["lifecycleState"], "active");
  EXPECT_EQ(c["isIncomplete"], false);
  EXPECT_EQ(c["tags"], ojson::array());
  EXPECT_EQ(c["sourceId"], "source-manual");
  EXPECT_EQ(c["sourceName"], "Manual entry");
  // TestApp's clock stands at kStart, so a new contact's createdAt and updatedAt are equal.
  EXPECT_EQ(c["createdAt"], TestApp::kStart);
  EXPECT_EQ(c["createdAt"], c["updatedAt"]);
  EXPECT_EQ(c["company"], nullptr);
  // get_contact must return exactly the create reply, so both paths produce the same shape.
  EXPECT_EQ(app.ok("get_contact", {{"contactId", c["id"]}}), c);

  std::string id = c["id"];
  // The normalised phone, not the raw input, is stored as the contact's primary identifier row.
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers WHERE contact_id = '" + id +
                      "' AND is_primary = 1 AND raw_value = '+60123456789'"),
            1);
  // Creation writes one audit event, and its redacted summary is an empty object.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'contact.created' AND entity_type = "
                      "'contact' AND summary_json_redacted = '{}' AND entity_id = '" + id + "'"),
            1);
}

TEST_F(ContactsTest, DisplayNameCountryLanguageAndCurrencyAreNormalised) {
  // With the custom flag set but a blank displayName, the derived name is used instead. A blank
  // company becomes null, and the country, language and currency codes are case-folded and
  // trimmed.
  ojson c = create({{"displayNameCustom", true}, {"displayName", "   "}, {"countryName", "Malaysia"},
                    {"countryCode", "my"}, {"preferredLanguage", "English"}, {"languageCode", "EN"},
                    {"currencyCode", " myr "}, {"company", "  "}});
  EXPECT_EQ(c["displayName"], "Ana Lee");
  EXPECT_EQ(c["displayNameCustom"], true);
  EXPECT_EQ(c["countryCode"], "MY");
  EXPECT_EQ(c["languageCode"], "en");
  EXPECT_EQ(c["currencyCode"], "MYR");
  EXPECT_EQ(c["company"], nullptr);
  // A non-blank custom display name is kept, only trimmed.
  ojson custom = create({{"phone", "+60123456780"}, {"displayNameCustom", true}, {"displayName", " Dr. Ana "}});
  EXPECT_EQ(custom["displayName"], "Dr. Ana");
}

TEST_F(ContactsTest, EveryValidationMessage) {
  // A birthday equal to this date passes below, while the next day, 2025-12-07, is refused as
  // future.
  const std::string today = "2025-12-06";  // TestApp's clock
  // Each pair is an override and the exact detailSafe text expected. Where an entry breaks two
  // rules, the message shows which check runs first: a long first name wins over a null phone. The
  // email of 250 'e' plus "@x.co" is 255 characters, one over 254. The birthday "2024-02-300" is
  // 11 characters, so the length check fires before the date format check. An empty currency code
  // is refused, not treated as absent.
  const std::pair<ojson, const char*> cases[] = {
      {{{"firstName", std::string(81, 'a')}}, "first name is limited to 80 characters"},
      {{{"firstName", std::string(81, 'a')}, {"phone", nullptr}}, "first name is limited to 80 characters"},
      {{{"lastName", std::string(81, 'b')}}, "last name is limited to 80 characters"},
      {{{"firstName", "  "}}, "first name and last name are required"},
      {{{"lastName", ""}}, "first name and last name are required"},
      {{{"displayName", std::string(161, 'd')}}, "display name is limited to 160 characters"},
      {{{"company", std::string(121, 'c')}}, "company is limited to 120 characters"},
      {{{"jobTitle", std::string(121, 'j')}}, "job title is limited to 120 characters"},
      {{{"email", std::string(250, 'e') + "@x.co"}}, "email is limited to 254 characters"},
      {{{"email", "a@b@c.com"}}, "email is invalid"},
      {{{"email", "@example.com"}}, "email is invalid"},
      {{{"email", "ana@"}}, "email is invalid"},
      {{{"email", "ana@example"}}, "email is invalid"},
      {{{"email", "ana lee@example.com"}}, "email is invalid"},
      {{{"phone", nullptr}}, "phone is required"},
      {{{"phone", "  "}}, "phone is required"},
      {{{"phone", "+60 12 abc"}}, "phone contains unsupported characters"},
      {{{"phone", "0123456789"}},
       "phone must include a country calling code and contain 8 to 15 international digits"},
      {{{"sourceId", std::string(101, 's')}}, "invalid lead source"},
      {{{"sourceId", "no-such-source"}}, "lead source is unavailable"},
      {{{"address", std::string(501, 'a')}}, "address is limited to 500 characters"},
      {{{"postalCode", std::string(33, '1')}}, "postcode is limited to 32 characters"},
      {{{"countryName", std::string(121, 'c')}, {"countryCode", "MY"}}, "country is limited to 120 characters"},
      {{{"countryName", "Malaysia"}, {"countryCode", "MYS"}}, "country code is limited to 2 characters"},
      {{{"countryName", "Malaysia"}}, "country requires a full name and two-letter code"},
      {{{"countryCode", "MY"}}, "country requires a full name and two-letter code"},
      {{{"countryName", "Malaysia"}, {"countryCode", "M1"}}, "country requires a full name and two-letter code"},
      {{{"preferredLanguage", std::string(121, 'l')}, {"languageCode", "en"}}, "language is limited to 120 characters"},
      {{{"preferredLanguage", "English"}, {"languageCode", "eng"}}, "language code is limited to 2 characters"},
      {{{"languageCode", "en"}}, "language requires a full name and two-letter code"},
      {{{"preferredLanguage", "English"}, {"languageCode", "e1"}}, "language requires a full name and two-letter code"},
      {{{"birthday", "2024-02-300"}}, "birthday is limited to 10 characters"},
      {{{"birthday", "2024-02-30"}}, "birthday must use YYYY-MM-DD"},
      {{{"birthday", "2025-12-07"}}, "birthday cannot be in the future"},
      {{{"customerType", std::string(81, 't')}}, "customer type is limited to 80 characters"},
      {{{"lifetimeValueMinor", -1}}, "lifetime value cannot be negative"},
      {{{"currencyCode", "RM"}}, "currency must be an ISO code"},
      {{{"currencyCode", "MYR1"}}, "currency must be an ISO code"},
      {{{"currencyCode", ""}}, "currency must be an ISO code"},
      {{{"taxNumber", std::string(81, 'x')}}, "tax number is limited to 80 characters"},
      {{{"notes", std::string(10001, 'n')}}, "notes is limited to 10000 characters"},
      {{{"consentState", "Opted_in"}}, "invalid consent state"},
      {{{"consentState", " unknown"}}, "invalid consent state"},
  };
  for (const auto& [overrides, message] : cases) {
    // Only the first 80 characters of the overrides are traced, so long strings stay readable in
    // failure output.
    SCOPED_TRACE(overrides.dump().substr(0, 80));
    ojson e = create_error(overrides);
    EXPECT_EQ(e["code"], "VALIDATION_ERROR");
    EXPECT_EQ(e["detailSafe"], message);
  }
  // Every case was refused, so no contact and no contact audit event may exist.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE entity_type = 'contact'"), 0);

  // The limits count characters, not bytes, and today's birthday is accepted.
  std::string eighty_non_ascii;
  // Each escape pair is two bytes, so 80 repetitions are 160 bytes yet sit exactly at the
  // 80-character first-name limit.
  for (int i = 0; i < 80; ++i) eighty_non_ascii += "\xC3\xA9";
  // "a@.example" and "XYZ" pass, so the email and currency checks accept these shapes. Notes of
  // exactly 10000 characters also pass.
  ojson ok = create({{"firstName", eighty_non_ascii}, {"birthday", today}, {"email", "a@.example"},
                     {"currencyCode", "XYZ"}, {"notes", std::string(10000, 'n')}});
  EXPECT_EQ(ok["birthday"], today);
}

// Argument decoding fails before the service runs, so the reply is the plain command error text,
// not a structured error.
TEST_F(ContactsTest, MissingOrMistypedArgumentsAreRefusedBeforeTheService) {
  ojson in = input();
  in.erase("email");
  EXPECT_EQ(app.plain("create_contact", {{"input", in}}),
            "invalid args `input` for command `create_contact`: missing field `email`");
  // A null allowDuplicate is refused at decoding; the test requires only that the message names
  // the field.
  ojson null_flag = input({{"allowDuplicate", nullptr}});
  EXPECT_NE(app.plain("create_contact", {{"input", null_flag}}).find("allowDuplicate"), std::string::npos);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 0);
}

TEST_F(ContactsTest, DuplicatePhoneAndEmailRules) {
  // This contact takes the base input's phone, so the next create, with a different email, clashes
  // on phone.
  std::string first = create({{"email", "ana@example.com"}})["id"];
  ojson phone = create_error({{"email", "other@example.com"}});
  EXPECT_EQ(phone["code"], "CONFLICT");
  EXPECT_EQ(phone["detailSafe"], "another contact already uses this phone");
  // Email duplicates are found regardless of case and surrounding spaces.
  ojson email = create_error({{"phone", "+60199999999"}, {"email", " ANA@EXAMPLE.COM "}});
  EXPECT_EQ(email["detailSafe"], "another contact already uses this email");
  // A trashed contact still holds its phone, but not its e-mail.
  app.ok("trash_contact", action(first));
  // Once the first contact is trashed, its email is free again, but a new phone is still needed.
  create({{"phone", "+60188888888"}, {"email", "ana@example.com"}});
  std::string trashed_phone = create({{"phone", "+60177777777"}})["id"];
  app.ok("trash_contact", action(trashed_phone));
  EXPECT_EQ(create_error({{"phone", "+60177777777"}})["detailSafe"], "another contact already uses this phone");

  // allowDuplicate skips both checks.
  create({{"phone", "+60177777777"}, {"email", "ana@example.com"}, {"allowDuplicate", true}});
}

TEST_F(ContactsTest, ArchivedLeadSourceIsKeptOnlyByContactsThatHaveIt) {
  app.db([](Connection& c) {
    c.exec("INSERT INTO lead_sources(id, workspace_id, name, created_at) VALUES ('src-fair', 'local', 'Trade fair', 1)");
  });
  // The surrounding spaces are trimmed before the lead source is looked up.
  std::string id = create({{"sourceId", " src-fair "}})["id"];
  app.db([](Connection& c) { c.exec("UPDATE lead_sources SET archived_at = 5 WHERE id = 'src-fair'"); });
  // An archived source is refused for new contacts.
  EXPECT_EQ(create_error({{"phone", "+60111111111"}, {"sourceId", "src-fair"}})["detailSafe"],
            "lead source is unavailable");
  ojson upd = input({{"sourceId", "src-fair"}, {"firstName", "Anna"}});
  upd["id"] = id;
  // An update that keeps the archived source succeeds and still reports its name.
  EXPECT_EQ(app.ok("update_contact", {{"input", upd}})["sourceName"], "Trade fair");
}

TEST_F(ContactsTest, GetContactIdentifierRules) {
  // 101 characters and the empty string are malformed; 100 characters is accepted and reaches the
  // lookup, which gives NOT_FOUND.
  EXPECT_EQ(app.err("get_contact", {{"contactId", std::string(101, 'x')}})["detailSafe"],
            "invalid contact identifier");
  EXPECT_EQ(app.err("get_contact", {{"contactId", ""}})["detailSafe"], "invalid contact identifier");
  ojson nf = app.err("get_contact", {{"contactId", std::string(100, 'x')}});
  EXPECT_EQ(nf["code"], "NOT_FOUND");
  // A not-found reply carries no detailSafe, or only a null one.
  EXPECT_FALSE(nf.contains("detailSafe") && !nf["detailSafe"].is_null());
}

// Tag names are split on "||" when read, and when both archived_at and deleted_at are set, the
// state reads as deleted.
TEST_F(ContactsTest, TagsSplitOnTheSeparatorAndBothTimestampsReadAsDeleted) {
  std::string id = create()["id"];
  app.db([&](Connection& c) {
    c.exec("INSERT INTO tags(id, workspace_id, name, created_at) VALUES ('t1', 'local', 'vip||gold', 1)");
    c.execute("INSERT INTO contact_tags(contact_id, tag_id, created_at) VALUES (?1, 't1', 1)", id);
    c.execute("UPDATE contacts SET archived_at = 1, deleted_at = 2 WHERE id = ?1", id);
  });
  ojson c = app.ok("get_contact", {{"contactId", id}});
  EXPECT_EQ(c["tags"], ojson({"vip", "gold"}));
  EXPECT_EQ(c["lifecycleState"], "deleted");
}

// When the custom value insert fails, the contact, its identifier and its audit event are all
// undone together.
TEST_F(ContactsTest, FailedCustomValueWriteLeavesNothingBehind) {
  std::string def = field("score", "number")["id"];
  // A trigger stands in for a failing write of the values.
  app.db([](Connection& c) {
    // The temporary trigger aborts every insert into the values table, so the create fails after
    // the contact row is written.
    c.exec("CREATE TEMP TRIGGER fail_values BEFORE INSERT ON contact_custom_field_values "
           "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  });
  ojson e = create_error({{"customFields", {{{"fieldDefinitionId", def}, {"value", 5}}}}});
  EXPECT_EQ(e["code"], "DATABASE_ERROR");
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM contact_identifiers"), 0);
  EXPECT_EQ(audits("contact.created"), 0);
}

// The hook counts successful changes only. The refused create does not fire it, while the archive
// and the one-contact bulk restore fire once each, giving 3.
TEST_F(ContactsTest, SyncHookRunsAfterEachCommittedChangeOnly) {
  int runs = 0;
  app.state->events.on_contacts_changed([&](AppState&) { ++runs; });
  std::string id = create()["id"];
  EXPECT_EQ(runs, 1);
  create_error({{"firstName", ""}});
  EXPECT_EQ(runs, 1);
  app.ok("archive_contact", action(id));
  app.ok("bulk_contact_action", {{"input", {{"contactIds", {id}}, {"action", "restore"}, {"confirmed", true}}}});
  EXPECT_EQ(runs, 3);
}

}  // namespace
