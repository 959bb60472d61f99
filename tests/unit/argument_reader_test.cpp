// The command surface's argument reader: integer widths, the array form of
// records, nesting depth and NUL in texts, driven through the dispatcher.
#include <gtest/gtest.h>

#include "fakes/crm_rows.h"
#include "fakes/test_app.h"
#include "infrastructure/database/sqlite.h"

namespace {

// Renders an outcome for assertion messages: a service error shows its JSON value and a plain
// error its text, so a failed ASSERT shows what actually came back; the trailing "?" is only
// reached if the kind holds none of the three listed enumerators.
std::string kind_name(const CommandOutcome& o) {
  switch (o.kind) {
    case CommandOutcome::Kind::Ok: return "ok";
    case CommandOutcome::Kind::ServiceError: return "service error " + o.value.dump();
    case CommandOutcome::Kind::PlainError: return "plain: " + o.text;
  }
  return "?";
}

// Members of a contact-creation record with no surrounding braces, so a case can splice it after
// `{"input":{` and append further members such as lifetimeValueMinor before closing.
const char* kContactCreate =
    R"("firstName":"Ana","lastName":"Lee","displayName":"","email":"","phone":"+60123456789","currencyCode":"MYR","consentState":"unknown")";

}  // namespace

// Every integer the reader takes is checked against its width before it is
// used: nothing from 2^63 to 2^64-1 wraps into a negative number.
TEST(ArgumentReader, IntegersOutsideTheirWidthFailInTheReader) {
  // Each test builds its own TestApp, so rows written by one test are never seen by another.
  TestApp app;
  struct Case {
    const char* command;
    std::string args;
    // plain holds only the reader's message; the loop below rebuilds the `invalid args ... for
    // command ...: ` prefix from the command and the first key of args.
    const char* plain;  // the reader's message after the prefix; nullptr: the reader accepts
  };
  // Left open after `"fromAt":` so each case appends just the integer and the two closing braces.
  const std::string audit = R"({"query":{"page":1,"pageSize":10,"fromAt":)";
  // For i64 fields, 18446744073709551136 is 2^64 − 480, which a wrapping reader would take as
  // −480, the value the next case accepts; 9223372036854775808 is 2^63, one past the i64 maximum,
  // while both i64 ends read. 7.0 and 7e0 are refused as floating point even though their value is
  // whole. u32 fields accept 4294967295 (2^32 − 1) and refuse 4294967296 and −1, and u64 accepts
  // 2^64 − 1.
  const Case cases[] = {
      // i64
      {"get_dashboard_analytics", R"({"query":{"rangeDays":7,"timezoneOffsetMinutes":18446744073709551136}})",
       "invalid value for field `timezoneOffsetMinutes`: integer `18446744073709551136`, expected i64"},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":7,"timezoneOffsetMinutes":-480}})", nullptr},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":9223372036854775808,"timezoneOffsetMinutes":0}})",
       "invalid value for field `rangeDays`: integer `9223372036854775808`, expected i64"},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":9223372036854775807,"timezoneOffsetMinutes":0}})",
       nullptr},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":-9223372036854775808,"timezoneOffsetMinutes":0}})",
       nullptr},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":7.0,"timezoneOffsetMinutes":0}})",
       "invalid type for field `rangeDays`: floating point, expected an integer"},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":7e0,"timezoneOffsetMinutes":0}})",
       "invalid type for field `rangeDays`: floating point, expected an integer"},
      {"list_audit_events", audit + "18446744073709551615}}",
       "invalid value for field `fromAt`: integer `18446744073709551615`, expected i64"},
      {"list_audit_events", audit + "9223372036854775807}}", nullptr},
      {"save_contact_custom_field",
       R"({"input":{"fieldKey":"tier","label":"Tier","fieldType":"text","sortOrder":18446744073709551611}})",
       "invalid value for field `sortOrder`: integer `18446744073709551611`, expected i64"},
      {"create_contact", std::string(R"({"input":{)") + kContactCreate + R"(,"lifetimeValueMinor":9223372036854775808}})",
       "invalid value for field `lifetimeValueMinor`: integer `9223372036854775808`, expected i64"},
      {"list_notifications", R"({"query":{"page":9223372036854775808,"pageSize":10}})",
       "invalid value for field `page`: integer `9223372036854775808`, expected i64"},
      {"list_jobs", R"({"query":{"page":1,"pageSize":18446744073709551615}})",
       "invalid value for field `pageSize`: integer `18446744073709551615`, expected i64"},
      // u32
      {"list_contacts", R"({"query":{"page":4294967295,"pageSize":10}})", nullptr},
      {"list_contacts", R"({"query":{"page":4294967296,"pageSize":10}})",
       "invalid value for field `page`: integer `4294967296`, expected u32"},
      {"list_contacts", R"({"query":{"page":1,"pageSize":-1}})",
       "invalid value for field `pageSize`: integer `-1`, expected u32"},
      {"list_contacts", R"({"query":{"page":18446744073709551615,"pageSize":10}})",
       "invalid value for field `page`: integer `18446744073709551615`, expected u32"},
      {"get_consent_dashboard", R"({"query":{"page":1,"pageSize":9223372036854775808}})",
       "invalid value for field `pageSize`: integer `9223372036854775808`, expected u32"},
      {"list_timeline",
       R"({"query":{"entityType":"contact","entityId":"c1","filter":"all","limit":18446744073709551615}})",
       "invalid value for field `limit`: integer `18446744073709551615`, expected u32"},
      // u64 (the row limit of an export): any unsigned value reads, a negative one does not
      {"export_audit_events",
       R"({"input":{"query":{},"format":"csv","outputPath":"","maxRows":18446744073709551615}})", nullptr},
      {"export_audit_events", R"({"input":{"query":{},"format":"csv","outputPath":"","maxRows":-1}})",
       "invalid value for field `maxRows`: integer `-1`, expected u64"},
  };
  for (const Case& c : cases) {
    // Tags every failure in this iteration with the command and its arguments, since one loop
    // covers many cases.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    CommandOutcome o = app.call(c.command, c.args);
    if (c.plain) {
      // ASSERT returns from the whole test body, so a wrong kind stops the run before a text
      // comparison that would be meaningless.
      ASSERT_EQ(o.kind, CommandOutcome::Kind::PlainError) << kind_name(o);
      // Every args text starts with `{"`, so the key runs from index 2 to the next quote: for
      // `{"query":{...` find returns 7 and substr(2, 5) yields "query".
      std::string key = c.args.substr(2, c.args.find('"', 2) - 2);
      EXPECT_EQ(o.text, "invalid args `" + key + "` for command `" + c.command + "`: " + c.plain);
    } else {
      // Only the reader is checked here; the service may still return Ok or its own error.
      EXPECT_NE(o.kind, CommandOutcome::Kind::PlainError) << kind_name(o);
    }
  }
  // The unsigned row limit past the signed range reaches the export's own bound check.
  app.dialogs.push(app.dir.path() / "audit.csv");
  // 9223372036854775808 fits u64, so the reader accepts it and the refusal comes from the export's
  // 1 to 50000 row bound in detailSafe instead.
  ojson e = app.err("export_audit_events",
                    ojson::parse(R"({"input":{"query":{},"format":"csv","outputPath":"","maxRows":9223372036854775808}})"));
  EXPECT_EQ(e["detailSafe"], "audit export row limit must be between 1 and 50000");
}

// Every record also reads from a JSON array of its members in declaration
// order, with the same result as the object.
TEST(ArgumentReader, EveryRecordReadsTheSameFromItsArrayForm) {
  TestApp app;
  // Seeds contact c1 for list_timeline and update tests, and messaging account acc-1, which
  // record_consent and suppress_destination refer to by id below.
  app.db([](Connection& c) {
    insert_contact(c, {"c1", "Ann"});
    c.execute(
        "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
        "created_at, updated_at) VALUES ('acc-1', 'local', 'Sales', 'meta_cloud', 'connected', 1, 1)");
    return 0;
  });
  struct Case {
    const char* command;
    const char* object_form;
    const char* array_form;
  };
  // Commands that change nothing, or change the same thing twice alike.
  const Case cases[] = {
      {"list_contacts", R"({"query":{"page":1,"pageSize":5,"sort":"name_asc"}})",
       R"({"query":[null,null,null,null,null,null,null,"name_asc",1,5,null,[]]})"},
      {"get_consent_dashboard", R"({"query":{"page":1,"pageSize":5}})", R"({"query":[1,5]})"},
      {"get_consent_dashboard", R"({"query":{"page":1,"pageSize":5,"includeRemoved":true}})",
       R"({"query":[1,5,true]})"},
      {"list_jobs", R"({"query":{"page":1,"pageSize":5}})", R"({"query":[null,null,1,5]})"},
      {"get_dashboard_analytics", R"({"query":{"rangeDays":7,"timezoneOffsetMinutes":60}})", R"({"query":[7,60]})"},
      {"list_notifications", R"({"query":{"page":1,"pageSize":5}})", R"({"query":[1,5]})"},
      {"list_audit_events", R"({"query":{"category":"all","page":1,"pageSize":5}})",
       R"({"query":["all","","","",null,null,1,5]})"},
      {"list_tags", R"({"query":{"search":"","includeArchived":false,"page":1,"pageSize":5}})",
       R"({"query":["",false,1,5]})"},
      {"list_timeline", R"({"query":{"entityType":"contact","entityId":"c1","filter":"all","limit":5}})",
       R"({"query":["contact","c1","all",null,null,5]})"},
      {"save_preferences", R"({"preferences":{"locale":"en","theme":"dark"}})", R"({"preferences":["en","dark"]})"},
      {"save_consent_settings", R"({"input":{"unknownConsentPolicy":"warn"}})", R"({"input":["warn"]})"},
      {"export_contacts", R"({"input":{"query":{"page":1,"pageSize":5}}})",
       R"({"input":[[null,null,null,null,null,null,null,null,1,5,null,[]]]})"},
  };
  // Array forms place each member by declaration order, with null for an optional member left
  // empty: in the list_contacts array, sort sits at index 7, page at 8 and pageSize at 9, while
  // get_consent_dashboard's [1,5] leaves off includeRemoved.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Both forms run against the same database one after the other, which is why only commands
    // that change nothing or change the same thing identically are listed.
    CommandOutcome a = app.call(c.command, c.object_form);
    CommandOutcome b = app.call(c.command, c.array_form);
    ASSERT_EQ(a.kind, CommandOutcome::Kind::Ok) << kind_name(a);
    ASSERT_EQ(b.kind, CommandOutcome::Kind::Ok) << kind_name(b);
    // Copies are edited so the outcomes stay intact; updatedAt is dropped from object results so a
    // timestamp set by each of the two calls cannot make equal records differ, while non-object
    // values compare whole.
    ojson va = a.value, vb = b.value;
    for (ojson* v : {&va, &vb})
      if (v->is_object()) v->erase("updatedAt");
    EXPECT_EQ(va, vb);
  }

  // Records that create: the array form stores the same record.
  ojson contact = app.ok("create_contact",
                         ojson::parse(R"({"input":["Bea","Tan","",false,"Kedai Bea",null,"bea@example.com",)"
                                      R"("+60123000111",null,null,null,null,null,null,null,null,null,1500,"MYR",)"
                                      R"(null,null,"opted_in"]})"));
  // The create array has 22 places: company is fifth ("Kedai Bea"), lifetimeValueMinor is 18th
  // (1500), and consentState is last ("opted_in"), each checked back from the stored record.
  EXPECT_EQ(contact["company"], "Kedai Bea");
  EXPECT_EQ(contact["lifetimeValueMinor"], 1500);
  EXPECT_EQ(contact["consentState"], "opted_in");
  // The generated id is needed by the update and archive calls below.
  std::string id = contact["id"].get<std::string>();
  // The update array starts with the id, repeats the create members with company changed to "Kedai
  // Baru", then adds false and an empty list, 25 places in all.
  ojson updated = app.ok("update_contact",
                         ojson::parse(R"({"input":[")" + id +
                                      R"(","Bea","Tan","",false,"Kedai Baru",null,"bea@example.com",)"
                                      R"("+60123000111",null,null,null,null,null,null,null,null,null,1500,"MYR",)"
                                      R"(null,null,"opted_in",false,[]]})"));
  EXPECT_EQ(updated["company"], "Kedai Baru");
  // sortOrder is the sixth and last place; the leading null fills the id-like first place and the
  // empty list precedes it.
  ojson field = app.ok("save_contact_custom_field", ojson::parse(R"({"input":[null,"tier","Tier","text",[],3]})"));
  EXPECT_EQ(field["sortOrder"], 3);
  // Refers to the acc-1 account seeded at the start of this test.
  ojson consent = app.ok("record_consent",
                         ojson::parse(R"({"input":["acc-1",null,"+60123000222","opted_in","manual",null,null]})"));
  EXPECT_EQ(consent["state"], "opted_in");
  ojson suppressed = app.ok("suppress_destination",
                            ojson::parse(R"({"input":["acc-1",null,"+60123000333","opt_out","manual"]})"));
  // The suppression's own id comes from the previous result, so the reversal acts on a real row;
  // removedAt being set shows it took effect.
  ojson reversed = app.ok("reverse_suppression",
                          ojson::parse(R"({"input":[")" + suppressed["id"].get<std::string>() + R"(","asked again",true]})"));
  EXPECT_FALSE(reversed["removedAt"].is_null());
  // Two places, id and true, the exact length the next test requires of archive_contact.
  ojson archived = app.ok("archive_contact", ojson::parse(R"({"input":[")" + id + R"(",true]})"));
  EXPECT_EQ(archived["lifecycleState"], "archived");
}

TEST(ArgumentReader, ArrayFormLengthIsCheckedAgainstTheRecord) {
  TestApp app;
  struct Case {
    const char* command;
    const char* args;
    const char* plain;  // nullptr: read
  };
  // Too short a list names the struct and its element count; too long says only "fewer elements".
  // list_jobs with three places is refused, so its fourth member has no default, while list_tags
  // accepts an empty array, so none of its places must be given.
  const Case cases[] = {
      {"archive_contact", R"({"input":["c1"]})",
       "invalid args `input` for command `archive_contact`: invalid length 1, expected struct ContactActionInput "
       "with 2 elements"},
      {"archive_contact", R"({"input":["c1",true,1]})",
       "invalid args `input` for command `archive_contact`: invalid length 3, expected fewer elements in array"},
      {"save_consent_settings", R"({"input":[]})",
       "invalid args `input` for command `save_consent_settings`: invalid length 0, expected struct "
       "SaveConsentSettingsInput with 1 element"},
      // A member with a default may be left off the end; an optional one keeps its place.
      {"get_consent_dashboard", R"({"query":[1,5]})", nullptr},
      {"list_jobs", R"({"query":[null,null,1]})",
       "invalid args `query` for command `list_jobs`: invalid length 3, expected struct JobQuery with 4 elements"},
      {"list_tags", R"({"query":[]})", nullptr},
      // Types are checked by place as by key.
      {"get_consent_dashboard", R"({"query":["1",5]})",
       "invalid args `query` for command `get_consent_dashboard`: invalid type for field `page`: string, expected an "
       "integer"},
      {"get_consent_dashboard", R"({"query":[1,5,null]})",
       "invalid args `query` for command `get_consent_dashboard`: invalid type for field `includeRemoved`: null, "
       "expected a boolean"},
      {"list_contacts", R"({"query":"page 1"})",
       "invalid args `query` for command `list_contacts`: invalid type: string, expected struct ContactQuery"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandOutcome o = app.call(c.command, c.args);
    if (c.plain) {
      // EXPECT rather than ASSERT, so the text is still compared and reported when the kind is
      // wrong.
      EXPECT_EQ(o.kind, CommandOutcome::Kind::PlainError);
      EXPECT_EQ(o.text, c.plain);
    } else {
      // An accepted array may still be refused by the service; only a plain reader error fails
      // here.
      EXPECT_NE(o.kind, CommandOutcome::Kind::PlainError) << kind_name(o);
    }
  }
}

// A body nested 100,000 levels deep is refused while it is parsed, with the
// reader's plain text, by every command that reads a record; nothing recurses
// over it.
TEST(ArgumentReader, DeepNestingIsRefusedWhileParsing) {
  TestApp app;
  const size_t depth = 100000;
  // A valid JSON text: 100,000 opening brackets then 100,000 closing ones, an empty array nested
  // that deep.
  std::string deep = std::string(depth, '[') + std::string(depth, ']');
  std::string deep_object;
  // Builds {"a":{"a":...1...}} with 100,000 objects, the deep value used beside the record rather
  // than inside it.
  for (size_t i = 0; i < depth; ++i) deep_object += "{\"a\":";
  deep_object += "1" + std::string(depth, '}');
  const char* commands[] = {"list_audit_events", "export_audit_events", "start_retention", "list_tags",
                            "save_tag",          "delete_tag",          "change_tag_membership", "list_tag_contacts",
                            "create_note",       "update_note",         "delete_note",       "restore_note",
                            "set_note_pinned",   "list_timeline",       "save_lead_source",  "archive_lead_source",
                            "create_contact",    "record_consent",      "save_preferences",  "unlock_app"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    // Every key is tried with every command, so most bodies name a key the command does not read;
    // the test still expects the recursion error, so the refusal must come from parsing the body,
    // not from reading a member.
    for (const std::string& key : {std::string("input"), std::string("query"), std::string("preferences")}) {
      // The record as an array with a deep member, and the deep value beside it.
      for (const std::string& body : {"{\"" + key + "\":[\"x\"," + deep + "]}", "{\"" + key + "\":{},\"z\":" +
                                                                                   deep_object + "}"}) {
        CommandOutcome o = app.call(command, body);
        ASSERT_EQ(o.kind, CommandOutcome::Kind::PlainError) << kind_name(o);
        EXPECT_NE(o.text.find("recursion limit exceeded"), std::string::npos) << o.text;
        // rfind with position 0 matches only at the start, so the error must carry the reader's
        // prefix, not merely mention it.
        EXPECT_EQ(o.text.rfind("invalid args `", 0), 0u) << o.text;
      }
    }
  }
  // The bound: 256 levels in all read, one more is refused.
  std::string at_bound = "{\"preferences\":{\"theme\":\"dark\"},\"z\":" + std::string(255 - 1, '[') +
                         std::string(255 - 1, ']') + "}";
  EXPECT_EQ(app.call("save_preferences", at_bound).kind, CommandOutcome::Kind::Ok);
  // 256 nested arrays, two levels more than the case above, are refused as a plain reader error.
  std::string past = "{\"preferences\":{\"theme\":\"dark\"},\"z\":" + std::string(256, '[') + std::string(256, ']') + "}";
  EXPECT_EQ(app.call("save_preferences", past).kind, CommandOutcome::Kind::PlainError);
}

// NUL ends a text in SQLite: a text argument holding one is refused as the
// field's validation error and nothing is written.
TEST(ArgumentReader, NulInATextIsAValidationErrorOfItsField) {
  TestApp app;
  app.db([](Connection& c) {
    insert_contact(c, {"c1", "Ann"});
    return 0;
  });
  struct Case {
    const char* command;
    std::string args;
    const char* detail;
  };
  const Case cases[] = {
      {"create_note",
       R"({"input":{"entityType":"contact","entityId":"c1","noteType":"general","body":"\u0000abc","isPinned":false}})",
       "body must not contain the NUL character"},
      {"create_note", R"({"input":["contact","c1","general","ab\u0000c",false]})",
       "body must not contain the NUL character"},
      {"create_contact", std::string(R"({"input":{)") + kContactCreate +
                             R"(,"lifetimeValueMinor":0,"company":"Kedai\u0000"}})",
       "company must not contain the NUL character"},
      {"save_tag", R"({"input":{"id":null,"name":"VIP\u0000","color":"#ff0000","category":null}})",
       "name must not contain the NUL character"},
      {"bulk_contact_action", R"({"input":{"contactIds":["c1\u0000"],"action":"archive","confirmed":true}})",
       "contactIds must not contain the NUL character"},
      {"create_contact", std::string(R"({"input":{)") + kContactCreate +
                             R"(,"lifetimeValueMinor":0,"customFields":[{"fieldDefinitionId":"f","value":"a\u0000"}]}})",
       "value must not contain the NUL character"},
      {"get_contact", R"({"contactId":"c1\u0000"})", "contactId must not contain the NUL character"},
  };
  // Row counts are taken before the calls so the checks below show no refused case wrote anything.
  int64_t notes = app.count("SELECT count(*) FROM notes");
  int64_t contacts = app.count("SELECT count(*) FROM contacts");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandOutcome o = app.call(c.command, c.args);
    // A service error, not a plain one: the reader accepts the text and field validation refuses
    // it.
    ASSERT_EQ(o.kind, CommandOutcome::Kind::ServiceError) << kind_name(o);
    EXPECT_EQ(o.value["code"], "VALIDATION_ERROR");
    EXPECT_EQ(o.value["detailSafe"], c.detail);
    EXPECT_EQ(o.value["retryable"], false);
  }
  EXPECT_EQ(app.count("SELECT count(*) FROM notes"), notes);
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts"), contacts);
}

// Retrying a write that a constraint refused fails the same way again.
TEST(ArgumentReader, ConstraintViolationsAreNeverRetryable) {
  // The extended constraint codes carry SQLITE_CONSTRAINT in their low byte; each must map to a
  // DATABASE_ERROR that is not retryable, both on the error and in its DTO.
  for (int code : {SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_UNIQUE, SQLITE_CONSTRAINT_TRIGGER, SQLITE_CONSTRAINT_CHECK,
                   SQLITE_CONSTRAINT_FOREIGNKEY, SQLITE_CONSTRAINT_NOTNULL}) {
    AppError e = sqlite_error(code, "constraint failed");
    EXPECT_EQ(std::string(e.code()), "DATABASE_ERROR");
    EXPECT_FALSE(e.retryable()) << code;
    EXPECT_EQ(to_error_dto(e)["retryable"], false);
  }
  // I/O errors and busy stay retryable, which shows retryable is decided per code rather than for
  // every database error.
  EXPECT_TRUE(sqlite_error(SQLITE_IOERR, "disk I/O error").retryable());
  EXPECT_TRUE(sqlite_error(SQLITE_BUSY, "busy").retryable());

  // Through a command: a guard trigger refusing a write.
  TestApp app;
  app.db([](Connection& c) {
    // A temporary trigger whose RAISE(ABORT) refuses every insert into tags; in SQLite this
    // surfaces as a constraint failure.
    c.execute(
        "CREATE TEMP TRIGGER refuse_tags BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    return 0;
  });
  // The arguments are built as a JSON object, not text; with a null id the save inserts, and the
  // trigger's refusal must arrive as a non-retryable DATABASE_ERROR.
  ojson e = app.err("save_tag", {{"input", {{"id", nullptr}, {"name", "VIP"}, {"color", "#ff0000"}, {"category", nullptr}}}});
  EXPECT_EQ(e["code"], "DATABASE_ERROR");
  EXPECT_EQ(e["retryable"], false);
}

// A member with a default may be left out, but null is not "absent": it is
// refused before the service runs, so an irreversible merge or a rule saved
// with a schedule nobody chose never happens on a null.
TEST(ArgumentReader, DefaultedListsAndRecordsRefuseNull) {
  TestApp app;
  // Two contacts with the same name give merge_contacts a real pair, so a merge running on a null
  // would show in the counts below.
  app.db([](Connection& c) {
    insert_contact(c, {"c1", "Ann"});
    insert_contact(c, {"c2", "Ann"});
    return 0;
  });
  // Occasion rule members shared by every case, with audience and schedule absent so each case can
  // add one of them as null or leave both out.
  const std::string rule =
      R"("accountId":"acc-x","name":"Birthdays","description":"","occasionType":"birthday",)"
      R"("dateFieldKey":"birthday","defaultTemplateId":"t-x","matchPreferredLanguage":false,"status":"draft")";
  struct Case {
    const char* command;
    std::string args;
    const char* plain;  // nullptr: the reader accepts (the service may still refuse)
  };
  // Only the maxRows case shows an optional member taking null; null for a defaulted list or
  // record is refused in both forms and nested inside a draft, while leaving the member out passes
  // the reader.
  const Case cases[] = {
      // An optional member, by contrast, takes null as "none".
      {"export_audit_events", R"({"input":{"query":{},"format":"csv","outputPath":"","maxRows":null}})", nullptr},
      {"merge_contacts",
       R"({"input":{"targetContactId":"c1","sourceContactId":"c2","useSourceFields":null,"confirmed":true}})",
       "invalid type for field `useSourceFields`: null, expected a sequence"},
      {"merge_contacts", R"({"input":["c1","c2",null,true]})",
       "invalid type for field `useSourceFields`: null, expected a sequence"},
      {"save_occasion", R"({"input":{)" + rule + R"(,"audience":null}})",
       "invalid type: null, expected struct OccasionAudienceInput"},
      {"save_occasion", R"({"input":{)" + rule + R"(,"schedule":null}})",
       "invalid type: null, expected struct OccasionScheduleInput"},
      {"save_occasion", R"({"input":{)" + rule + "}}", nullptr},
      {"preview_occasion", R"({"input":{"draft":{)" + rule + R"(,"schedule":null},"days":7}})",
       "invalid type: null, expected struct OccasionScheduleInput"},
      {"preview_occasion", R"({"input":{"draft":{)" + rule + R"(},"days":7}})", nullptr},
      {"test_occasion", R"({"input":{"draft":{)" + rule + R"(,"audience":null},"contactId":"c1","confirmed":true}})",
       "invalid type: null, expected struct OccasionAudienceInput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    CommandOutcome o = app.call(c.command, c.args);
    if (c.plain) {
      ASSERT_EQ(o.kind, CommandOutcome::Kind::PlainError) << kind_name(o);
      // The prefix names `input` directly because every case here puts its record under that key.
      EXPECT_EQ(o.text, std::string("invalid args `input` for command `") + c.command + "`: " + c.plain);
    } else {
      EXPECT_NE(o.kind, CommandOutcome::Kind::PlainError) << kind_name(o);
    }
  }
  // Nothing was merged away or saved.
  EXPECT_EQ(app.count("SELECT count(*) FROM contacts WHERE id IN ('c1','c2') AND deleted_at IS NULL"), 2);
  // No occasion rule exists, even after the case whose arguments the reader accepted.
  EXPECT_EQ(app.count("SELECT count(*) FROM occasion_rules"), 0);
  // Left out, the list takes its default and the merge goes ahead.
  app.ok("merge_contacts", ojson::parse(R"({"input":{"targetContactId":"c1","sourceContactId":"c2","confirmed":true}})"));
}
