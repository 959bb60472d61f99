/*
 * Drives prepare_contact_import over small staged CSV files. It checks how each cell is
 * normalised, which mapping errors stop a prepare, how rows are classified against each other and
 * against existing contacts, and how the preview pages and filters the results. Files are staged
 * with staged_id and prepared with prepare, both from the shared fixture. Rows are read back
 * through rows_of or the preview command and checked for status, error code, resolution and stored
 * normalised record. Preparing the same session again replaces the earlier results, which is how a
 * policy change is shown to reset user resolutions.
 */
#include <gtest/gtest.h>

#include "import_fixture.h"

using namespace import_test;

namespace {

// Stages one header row and one data row, prepares them with every column
// mapped to the field of the same key, and answers the row.
ojson normalise(TestApp& app, const std::vector<std::pair<std::string, std::string>>& cells) {
  ojson mapping = {{"phone", "phone"}, {"first_name", "first_name"}};
  std::string header = "phone,first_name", row = "+60123456789,Ali";
  // Quotes every cell and doubles inner quotes, so commas, semicolons, blanks and quote marks in a
  // value reach the CSV parser as one field.
  auto quote = [](const std::string& s) {
    std::string out = "\"";
    for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
  };
  // Defaults give every row a phone and a first name, so a case fails only on the cell it sets. A
  // case may still override either default, including with an empty value.
  std::map<std::string, std::string> values = {{"phone", "+60123456789"}, {"first_name", "Ali"}};
  for (const auto& [k, v] : cells) values[k] = v;
  header.clear();
  row.clear();
  // Header and row are written in the map's sorted key order, each header name equal to its field
  // key, so every field maps to the column of the same name.
  for (const auto& [k, v] : values) {
    header += (header.empty() ? "" : ",") + k;
    row += (row.empty() ? "" : ",") + quote(v);
    mapping[k] = k;
  }
  // Only the first row of the first preview page is returned, which is the single data row staged.
  std::string id = staged_id(app, header + "\n" + row + "\n");
  return prepare(app, id, mapping)["rows"][0];
}

}  // namespace

// Each error code of normalisation at its boundary, through prepare.
TEST(ImportPrepare, NormalisationCodes) {
  TestApp app;
  // A birthday on this day must be accepted and one on the next day rejected as future, so these
  // strings have to match the day of the test app's clock.
  const std::string today = "2025-12-06", tomorrow = "2025-12-07";
  struct Case {
    std::vector<std::pair<std::string, std::string>> cells;
    const char* code;  // nullptr: valid
  };
  // 64 + 1 + 185 + 4 gives 254 characters, the longest e-mail accepted; one more character makes
  // it invalid.
  std::string email254 = std::string(64, 'a') + "@" + std::string(185, 'b') + ".com";
  // Each case sits just at or just past a limit. Names, tax number and lead source allow 80
  // characters; company, job title, country and language names 120; note 2000; address 500;
  // postcode 32; contact type 60; the Telegram fields 64; payment terms 0 to 3650 days, with a
  // leading plus allowed. A row with several faults reports one code: the long first name wins
  // over the bad e-mail beside it.
  const Case cases[] = {
      {{{"first_name", std::string(80, 'x')}}, nullptr},
      {{{"first_name", std::string(81, 'x')}, {"email", "bad"}}, "NAME_TOO_LONG"},
      {{{"last_name", std::string(81, 'x')}}, "NAME_TOO_LONG"},
      {{{"phone", "'+60123456789"}}, nullptr},
      {{{"phone", "+60 12-345 abc"}}, "INVALID_PHONE"},
      {{{"phone", "0123456789"}}, "INVALID_PHONE"},
      {{{"email", "a@b"}}, "INVALID_EMAIL"},
      {{{"email", "@b.com"}}, "INVALID_EMAIL"},
      {{{"email", "a@@b.com"}}, "INVALID_EMAIL"},
      {{{"email", email254}}, nullptr},
      {{{"email", email254 + "x"}}, "INVALID_EMAIL"},
      {{{"company", std::string(121, 'c')}}, "COMPANY_TOO_LONG"},
      {{{"job_title", std::string(121, 'c')}}, "JOB_TITLE_TOO_LONG"},
      {{{"note", std::string(2001, 'n')}}, "NOTE_TOO_LONG"},
      {{{"address", std::string(501, 'a')}}, "ADDRESS_TOO_LONG"},
      {{{"postcode", std::string(33, '1')}}, "POSTCODE_TOO_LONG"},
      {{{"country_name", std::string(121, 'c')}, {"country_code", "MY"}}, "COUNTRY_TOO_LONG"},
      {{{"country_name", "Malaysia"}, {"country_code", "MYS"}}, "INVALID_COUNTRY_CODE"},
      {{{"country_name", "Malaysia"}}, "INVALID_COUNTRY"},
      {{{"country_name", "Malaysia"}, {"country_code", "M1"}}, "INVALID_COUNTRY"},
      {{{"country_name", "Malaysia"}, {"country_code", "M"}}, "INVALID_COUNTRY"},
      {{{"birthday", "2024-02-30"}}, "INVALID_BIRTHDAY"},
      {{{"birthday", "30/02/2024"}}, "INVALID_BIRTHDAY"},
      {{{"birthday", today}}, nullptr},
      {{{"birthday", tomorrow}}, "FUTURE_BIRTHDAY"},
      {{{"language_name", std::string(121, 'l')}, {"language_code", "ms"}}, "LANGUAGE_TOO_LONG"},
      {{{"language_name", "Malay"}, {"language_code", "msa"}}, "INVALID_LANGUAGE_CODE"},
      {{{"language_code", "ms"}}, "INVALID_LANGUAGE"},
      {{{"currency_code", "RM"}}, "INVALID_CURRENCY"},
      {{{"currency_code", "US1"}}, "INVALID_CURRENCY"},
      {{{"tax_number", std::string(81, 't')}}, "TAX_NUMBER_TOO_LONG"},
      {{{"lead_source", std::string(81, 's')}}, "LEAD_SOURCE_TOO_LONG"},
      {{{"consent_state", "opted in"}}, "INVALID_CONSENT"},
      {{{"consent_state", "yes"}}, "INVALID_CONSENT"},
      {{{"contact_type", std::string(61, 't')}}, "CONTACT_TYPE_TOO_LONG"},
      {{{"telegram_username", std::string(65, 't')}}, "TELEGRAM_USERNAME_TOO_LONG"},
      {{{"telegram_user_id", std::string(65, '1')}}, "TELEGRAM_USER_ID_TOO_LONG"},
      {{{"payment_terms_days", "3650"}}, nullptr},
      {{{"payment_terms_days", "+30"}}, nullptr},
      {{{"payment_terms_days", "3651"}}, "INVALID_PAYMENT_TERMS"},
      {{{"payment_terms_days", "-1"}}, "INVALID_PAYMENT_TERMS"},
      {{{"payment_terms_days", "30 days"}}, "INVALID_PAYMENT_TERMS"},
      {{{"payment_terms_days", "7.5"}}, "INVALID_PAYMENT_TERMS"},
      {{{"is_incomplete", "Y"}}, "INVALID_BOOLEAN"},
      {{{"lifecycle_state", "gone"}}, "INVALID_LIFECYCLE_STATE"},
      {{{"tags", "a," + std::string(81, 't')}}, "TAG_TOO_LONG"},
      {{{"tags",
         [] {
           std::string s;
           for (int i = 0; i < 50; ++i) s += "t" + std::to_string(i) + ";";
           return s + std::string(81, 't');  // the 51st piece is dropped unchecked
         }()}},
       nullptr},
      {{{"display_name_custom", "maybe"}}, "INVALID_BOOLEAN"},
  };
  for (const auto& c : cases) {
    auto row = normalise(app, c.cells);
    // The label shows the first cell with its value cut to 20 characters, keeping failures
    // readable for the long-value cases.
    std::string label = c.cells.front().first + "=" + c.cells.front().second.substr(0, 20);
    if (c.code) {
      EXPECT_EQ(row["status"], "invalid") << label;
      EXPECT_EQ(row["errorCode"], c.code) << label;
      // A field error leaves no normalised record, unlike a missing phone, which keeps one (see
      // the bare row below).
      EXPECT_TRUE(row["normalized"].is_null()) << label;
    } else {
      EXPECT_EQ(row["status"], "valid") << label << row.dump();
    }
  }
}

// The record that normalisation stores, field by field.
TEST(ImportPrepare, NormalisedRecord) {
  TestApp app;
  // The first name is empty, so first and last name come from the display name. The first word
  // becomes the first name and the rest becomes the last name with inner blanks collapsed. The
  // phone's 00 prefix becomes a plus sign, and the blank custom value is dropped.
  auto row = normalise(app, {{"first_name", ""},
                             {"display_name", "Siti  Nur Aisyah"},
                             {"phone", "0060 12-345 6789"},
                             {"email", " Siti@Example.MY "},
                             {"country_name", "Malaysia"},
                             {"country_code", "my"},
                             {"language_name", "Malay"},
                             {"language_code", "MS"},
                             {"currency_code", "sgd"},
                             {"consent_state", "Opted-Out"},
                             {"is_incomplete", "Yes"},
                             {"lifecycle_state", "ARCHIVED"},
                             {"tags", "vip; vip,,Kuala Lumpur ;"},
                             {"custom:tier", " gold "},
                             {"custom:empty", "  "}});
  auto n = row["normalized"];
  ASSERT_FALSE(n.is_null()) << row.dump();
  EXPECT_EQ(n["firstName"], "Siti");
  EXPECT_EQ(n["lastName"], "Nur Aisyah");
  EXPECT_EQ(n["displayName"], "Siti  Nur Aisyah");
  // The display name keeps its double blank, so it differs from the recomposed first and last name
  // and counts as custom.
  EXPECT_EQ(n["displayNameCustom"], true);  // two blanks: not the composed name
  EXPECT_EQ(n["phone"], "+60123456789");
  EXPECT_EQ(n["normalizedPhone"], "+60123456789");
  EXPECT_EQ(n["countryCallingCode"], "60");
  // The e-mail is trimmed but keeps its case. Country and currency codes are upper-cased, the
  // language code lower-cased, and consent and lifecycle are mapped to their lower-case keys.
  EXPECT_EQ(n["email"], "Siti@Example.MY");
  EXPECT_EQ(n["countryCode"], "MY");
  EXPECT_EQ(n["languageCode"], "ms");
  EXPECT_EQ(n["currencyCode"], "SGD");
  EXPECT_EQ(n["consentState"], "opted_out");
  EXPECT_EQ(n["isIncomplete"], true);
  EXPECT_EQ(n["lifecycleState"], "archived");
  // Tags split on both semicolons and commas, are trimmed, lose empty pieces and keep repeats.
  EXPECT_EQ(n["tags"], ojson({"vip", "vip", "Kuala Lumpur"}));
  EXPECT_EQ(n["customFields"], ojson({{"tier", "gold"}}));
  EXPECT_TRUE(n["requiredError"].is_null());
  // Every field is present, null when unset, so the record always has 31 keys.
  EXPECT_EQ(n.size(), 31u);

  // No phone makes the row invalid, but it still gets a record with the fallback display name and
  // is marked incomplete.
  auto bare = normalise(app, {{"first_name", ""}, {"phone", ""}, {"postcode", "50000"}});
  EXPECT_EQ(bare["status"], "invalid");
  EXPECT_EQ(bare["errorCode"], "PHONE_REQUIRED");
  EXPECT_EQ(bare["normalized"]["displayName"], "Imported contact");
  EXPECT_EQ(bare["normalized"]["isIncomplete"], true);
  // No currency or consent in the row: none in the record (a new contact
  // takes the defaults, an existing one keeps its own).
  EXPECT_TRUE(bare["normalized"]["currencyCode"].is_null());
  EXPECT_TRUE(bare["normalized"]["consentState"].is_null());
  // With no names at all, the display name falls back to the normalised phone.
  auto phone_named = normalise(app, {{"first_name", ""}});
  EXPECT_EQ(phone_named["normalized"]["displayName"], "+60123456789");
  // With three words, the last two form the last name. The composed name equals the display name,
  // so it is not custom.
  auto three_words = normalise(app, {{"first_name", ""}, {"display_name", "Tan Wei Ming"}});
  EXPECT_EQ(three_words["normalized"]["lastName"], "Wei Ming");
  EXPECT_EQ(three_words["normalized"]["displayNameCustom"], false);
  auto sixty_tags = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "t" + std::to_string(i) + ",";
    return s;
  }();
  // Sixty comma-separated tags are cut to the first fifty, with no error.
  EXPECT_EQ(normalise(app, {{"tags", sixty_tags}})["normalized"]["tags"].size(), 50u);
}

// Mapping checks, in order, before anything is written.
TEST(ImportPrepare, MappingChecks) {
  TestApp app;
  std::string id = staged_id(app, "Name,Phone,Email\nA,+60123456789,a@b.co\n");
  struct Case {
    ojson mapping;
    std::string policy;
    const char* code;
    const char* message;
  };
  // The unknown-field case maps no name column yet reports the unknown field, so that check
  // precedes the name requirement. Custom keys over 40 characters or with upper case are unknown.
  // A field mapped to a blank or empty column counts as unmapped, so the last case maps three
  // fields to "" without tripping the one-column rule. The policy is case-sensitive, and a header
  // name with a leading blank does not match the real column.
  const Case cases[] = {
      {ojson::object(), "skip", "VALIDATION_ERROR", "a phone column is required"},
      {{{"display_name", "Name"}, {"phone", " "}}, "skip", "VALIDATION_ERROR", "a phone column is required"},
      {{{"phone", "Phone"}, {"first_name", " "}},
       "skip",
       "VALIDATION_ERROR",
       "a name, first-name, or last-name column is required"},
      {{{"phone", "Phone"}, {"frist_name", "Name"}},
       "skip",
       "VALIDATION_ERROR",
       "the import mapping contains an unknown field"},
      {{{"phone", "Phone"}, {"last_name", "Name"}, {"custom:" + std::string(41, 'a'), ""}},
       "skip",
       "VALIDATION_ERROR",
       "the import mapping contains an unknown field"},
      {{{"phone", "Phone"}, {"last_name", "Name"}, {"custom:Tier", ""}},
       "skip",
       "VALIDATION_ERROR",
       "the import mapping contains an unknown field"},
      {{{"phone", "Phone"}, {"last_name", "Name"}, {"email", "Email"}, {"company", "Email"}},
       "skip",
       "VALIDATION_ERROR",
       "one source column cannot map to multiple contact fields"},
      {{{"phone", "Phone"}, {"last_name", "Name"}}, "Skip", "VALIDATION_ERROR", "invalid existing-contact policy"},
      {{{"phone", "Phone"}, {"last_name", " Name"}},
       "skip",
       "VALIDATION_ERROR",
       "the import mapping references an unavailable column"},
      {{{"phone", "Phone"},
        {"last_name", "Name"},
        {"custom:" + std::string(40, 'a'), ""},
        {"email", ""},
        {"company", ""}},
       "update",
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    auto out = app.call("prepare_contact_import",
                        {{"input", {{"sessionId", id}, {"mapping", c.mapping}, {"existingPolicy", c.policy}}}});
    if (!c.code) {
      ASSERT_TRUE(out.is_ok()) << out.value.dump();
      continue;
    }
    ASSERT_EQ(out.kind, CommandOutcome::Kind::ServiceError) << c.mapping.dump();
    EXPECT_EQ(out.value["code"], c.code) << c.mapping.dump();
    EXPECT_EQ(detail_of(out.value), c.message) << c.mapping.dump();
  }
  // Only the last, successful prepare stored a mapping. Its JSON has exactly three top-level keys,
  // one of them the policy.
  auto stored = app.db([&](Connection& c) { return *c.scalar_text("SELECT mapping_json FROM import_sessions"); });
  EXPECT_EQ(ojson::parse(stored)["existingPolicy"], "update");
  EXPECT_EQ(ojson::parse(stored).size(), 3u);
  // An unknown session is reported as a conflict with its own message, not as not found.
  auto missing = app.call("prepare_contact_import", {{"input",
                                                      {{"sessionId", "nope"},
                                                       {"mapping", {{"phone", "Phone"}, {"last_name", "Name"}}},
                                                       {"existingPolicy", "skip"}}}});
  EXPECT_EQ(missing.value["code"], "CONFLICT");
  EXPECT_EQ(detail_of(missing.value), "the import session cannot be prepared");
}

// Classification: in-file duplicates by normalised phone, existing contacts
// by phone identifier or e-mail, and the policy.
TEST(ImportPrepare, Classification) {
  TestApp app;
  auto make = [&](const char* name, const char* phone, const char* email) {
    ojson in = {{"firstName", name},           {"lastName", "X"},          {"displayName", std::string(name) + " X"},
                {"email", email ? email : ""}, {"phone", phone},           {"lifetimeValueMinor", 0},
                {"currencyCode", "MYR"},       {"consentState", "unknown"}};
    return app.ok("create_contact", {{"input", in}})["id"].get<std::string>();
  };
  std::string archived = make("Arch", "+60111111111", nullptr);
  app.ok("archive_contact", {{"input", {{"contactId", archived}, {"confirmed", true}}}});
  std::string trashed = make("Trash", "+60122222222", nullptr);
  app.ok("trash_contact", {{"input", {{"contactId", trashed}, {"confirmed", true}}}});
  std::string by_email = make("Mail", "+60133333333", "Mail@Shop.my");
  std::string by_phone = make("Phone", "+60144444444", nullptr);
  std::string text =
      "Name,Phone,Email\n"
      "A,+60155555555,\n"               // 1 valid
      "B,+60111111111,\n"               // 2 existing (archived)
      "C,+60 15-555 5555,\n"            // 3 duplicate of 1
      "D,+60122222222,\n"               // 4 valid: trashed contacts do not count
      "E,+60166666666, mail@shop.MY\n"  // 5 existing by e-mail
      "F,+60144444444,mail@shop.my\n"   // 6 existing: the phone match wins
      "G,,\n"                           // 7 invalid, no phone
      "H,,\n"                           // 8 invalid, no phone: never a duplicate
      "I,+60177777777,bad\n"            // 9 invalid e-mail
      "J,0060177777777,\n";             // 10 first valid one with that phone
  std::string id = staged_id(app, text);
  // Under the update policy, existing rows resolve to update. Duplicate and invalid rows resolve
  // to skip; the rest resolve to create.
  auto page = prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}}, "update");
  auto rows = rows_of(app, id);
  struct Want {
    const char* status;
    ojson code;
    ojson dup_of;
    ojson existing;
    const char* resolution;
  };
  const Want want[] = {
      {"valid", nullptr, nullptr, nullptr, "create"},          {"existing", nullptr, nullptr, archived, "update"},
      {"duplicate", "DUPLICATE_IN_FILE", 1, nullptr, "skip"},  {"valid", nullptr, nullptr, nullptr, "create"},
      {"existing", nullptr, nullptr, by_email, "update"},      {"existing", nullptr, nullptr, by_phone, "update"},
      {"invalid", "PHONE_REQUIRED", nullptr, nullptr, "skip"}, {"invalid", "PHONE_REQUIRED", nullptr, nullptr, "skip"},
      {"invalid", "INVALID_EMAIL", nullptr, nullptr, "skip"},  {"valid", nullptr, nullptr, nullptr, "create"},
  };
  ASSERT_EQ(rows.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(rows[i]["status"], want[i].status) << i + 1;
    EXPECT_EQ(rows[i]["errorCode"], want[i].code) << i + 1;
    EXPECT_EQ(rows[i]["duplicateOfRowNumber"], want[i].dup_of) << i + 1;
    EXPECT_EQ(rows[i]["existingContactId"], want[i].existing) << i + 1;
    EXPECT_EQ(rows[i]["resolution"], want[i].resolution) << i + 1;
  }
  // Row 7, invalid for lacking a phone, still carries its normalised record.
  EXPECT_FALSE(rows[6]["normalized"].is_null());
  auto s = page["session"];
  EXPECT_EQ(s["status"], "ready");
  // 3 valid, 3 existing, 1 duplicate and 3 invalid account for all 10 rows.
  EXPECT_EQ(s["validRows"], 3);
  EXPECT_EQ(s["existingRows"], 3);
  EXPECT_EQ(s["duplicateRows"], 1);
  EXPECT_EQ(s["invalidRows"], 3);
  EXPECT_EQ(page["pageSize"], 50);
  EXPECT_EQ(page["total"], 10);
  // The audit summary holds the same four counts, with keys in alphabetical order.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='contact_import.prepared' AND "
                      "summary_json_redacted='{\"duplicate\":1,\"existing\":3,\"invalid\":3,\"valid\":3}'"),
            1);

  // The user's choice on one existing row, then preparing again with the other policy resets it.
  std::string row2 = rows[1]["id"];
  auto set = [&](const std::string& row, const char* resolution) {
    return app.call("set_contact_import_row_resolution",
                    {{"input", {{"sessionId", id}, {"rowId", row}, {"resolution", resolution}}}});
  };
  // Setting the same resolution twice is accepted and answers the resolution unchanged.
  EXPECT_EQ(set(row2, "skip").value["resolution"], "skip");
  EXPECT_EQ(set(row2, "skip").value["resolution"], "skip");
  // An existing row may only be updated or skipped. A valid row cannot change resolution at all.
  EXPECT_EQ(detail_of(set(row2, "create").value), "existing rows can only be updated or skipped");
  EXPECT_EQ(detail_of(set(rows[0]["id"], "skip").value), "the import row cannot change resolution");
  // Preparing again with skip reclassifies the session, so all three existing rows come back as
  // skip and the earlier choice is gone.
  prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}}, "skip");
  EXPECT_EQ(rows_of(app, id, "existing").size(), 3u);
  // The status filter is trimmed, so " existing " selects the same rows.
  for (const auto& r : rows_of(app, id, " existing ")) EXPECT_EQ(r["resolution"], "skip");
}

// Preview paging and filters.
TEST(ImportPrepare, PreviewQueries) {
  TestApp app;
  // Rows A and C are valid; B has no phone and is invalid.
  std::string id = staged_id(app, "Name,Phone\nA,+60155555555\nB,\nC,+60155555556\n");
  prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}});
  auto q = [&](const ojson& status, int64_t page, int64_t size) {
    return app.call("preview_contact_import",
                    {{"query", {{"sessionId", id}, {"status", status}, {"page", page}, {"pageSize", size}}}});
  };
  // A null, an empty or an "all" filter each return every row.
  EXPECT_EQ(q(nullptr, 1, 100).value["total"], 3);
  EXPECT_EQ(q("", 1, 100).value["total"], 3);
  EXPECT_EQ(q("all", 1, 100).value["total"], 3);
  // The filter is trimmed but case-sensitive: " valid " works, while "Valid" is rejected below.
  EXPECT_EQ(q(" valid ", 1, 100).value["total"], 2);
  EXPECT_EQ(q("skipped", 1, 100).value["total"], 0);
  // A page past the end returns no rows but still the full total.
  auto beyond = q(nullptr, 5, 1).value;
  EXPECT_EQ(beyond["rows"].size(), 0u);
  EXPECT_EQ(beyond["total"], 3);
  EXPECT_EQ(detail_of(q("Valid", 1, 10).value), "invalid import row filter");
  // The page must be at least 1, and the page size must be from 1 to 100.
  EXPECT_EQ(detail_of(q(nullptr, 0, 10).value), "invalid import preview page");
  EXPECT_EQ(detail_of(q(nullptr, 1, 101).value), "invalid import preview page");
  EXPECT_EQ(detail_of(q(nullptr, 1, 0).value), "invalid import preview page");
  auto unknown =
      app.call("preview_contact_import", {{"query", {{"sessionId", "missing"}, {"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(unknown.value["code"], "NOT_FOUND");
  // An id over 100 characters fails the identifier check before any lookup, unlike the short
  // unknown id above, which is not found.
  auto too_long = app.call("preview_contact_import",
                           {{"query", {{"sessionId", std::string(101, 'a')}, {"page", 1}, {"pageSize", 10}}}});
  EXPECT_EQ(detail_of(too_long.value), "invalid identifier");
}

// Which contact an existing row points at when several match: phone matches
// before e-mail matches, then the smallest id, merged and trashed contacts
// never; the book is written directly to choose the ids.
TEST(ImportPrepare, ExistingContactChoice) {
  TestApp app;
  // Contacts are inserted directly so their ids are fixed and the smallest-id rule can be seen.
  app.db([](Connection& c) {
    auto contact = [&](const char* id, const char* email, const char* phone) {
      c.execute(
          "INSERT INTO contacts(id,workspace_id,first_name,last_name,display_name,email,created_at,updated_at) "
          "VALUES(?1,'local',?1,'X',?1,?2,1,1)",
          std::string(id), email ? std::optional<std::string>(email) : std::nullopt);
      if (phone)
        c.execute(
            "INSERT INTO contact_identifiers(id,contact_id,identifier_type,raw_value,normalized_value,"
            "country_code,is_primary,created_at) VALUES(?1,?2,'phone',?3,?3,'60',1,1)",
            std::string("i-") + id, std::string(id), std::string(phone));
    };
    // The three phone contacts are inserted in descending id order, so insertion order cannot
    // explain the choice. p-0 has the smallest id but is merged, which leaves p-1.
    contact("p-2", nullptr, "+60150000001");
    contact("p-1", nullptr, "+60150000001");
    contact("p-0", nullptr, "+60150000001");  // merged below
    contact("e-2", "shared@mail.my", nullptr);
    // e-1's untrimmed, mixed-case e-mail still matches. e-0 is smaller but trashed, so e-1 is
    // chosen.
    contact("e-1", " Shared@Mail.MY ", nullptr);
    contact("e-0", "shared@mail.my", nullptr);  // trashed below
    contact("a-0", "phone@wins.my", nullptr);
    c.execute("UPDATE contacts SET merged_into_contact_id='p-1' WHERE id='p-0'");
    c.execute("UPDATE contacts SET deleted_at=5 WHERE id='e-0'");
    return 0;
  });
  std::string id = staged_id(app,
                             "Name,Phone,Email\n"
                             "A,+60150000001,\n"
                             "B,+60150000002,shared@mail.my\n"
                             "C,+60150000003,phone@wins.my\n"
                             "D,+60150000004,nobody@mail.my\n");
  prepare(app, id, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}});
  auto rows = rows_of(app, id);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["existingContactId"], "p-1");
  EXPECT_EQ(rows[1]["existingContactId"], "e-1");
  EXPECT_EQ(rows[2]["existingContactId"], "a-0");
  // A row with neither a phone nor an e-mail match has no existing contact.
  EXPECT_EQ(rows[3]["existingContactId"], nullptr);

  // The phone match wins over a smaller id matched by e-mail.
  std::string both = staged_id(app, "Name,Phone,Email\nE,+60150000001,phone@wins.my\n");
  prepare(app, both, {{"display_name", "Name"}, {"phone", "Phone"}, {"email", "Email"}});
  EXPECT_EQ(rows_of(app, both)[0]["existingContactId"], "p-1");
}
