/*
 * Tests for the reply-template commands and `TemplateService`, covering saving, listing, previews
 * and reusable attachments. Each test gets a fresh `TestApp`. It drives commands through `app.ok`
 * (which must succeed), `app.err` (which must fail) or `app.call` (the raw outcome). Some tests
 * call `TemplateService` directly or change rows through `app.db` to reach states the commands
 * cannot produce. Every save starts from one valid base input with the case's changes laid over
 * it, so a refusal can be traced to the fields named. The preview and attachment fixtures inherit
 * these helpers, and the clock is set explicitly wherever timestamps or ordering are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "application/templates/attachment_files.h"
#include "application/templates/template_service.h"
#include "common/text_rules.h"
#include "test_app.h"

namespace fs = std::filesystem;

namespace {

// Shared detail for every name refusal. Capitals, hyphens, spaces and 513 characters all produce
// this same message, so the tests compare against one string.
const char* kNameRule =
    "template name must use lowercase letters, numbers, and underscores and contain 1 to 512 characters";

// Builds boundary inputs by plain concatenation, e.g. `repeat("é", 10000)` is 10000 characters but
// 20000 bytes in UTF-8.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Base fixture: helpers that shape command arguments, read back errors and count audit rows, all
// acting on the per-test `app`.
class TemplatesTest : public ::testing::Test {
 protected:
  // A template that passes every save check, with behaviour "block" and kind "template". The cases
  // below change one or two fields of it.
  static ojson base_input() {
    return ojson{{"kind", "template"},         {"name", "welcome"}, {"category", "Greeting"},
                 {"body", "Hi {{first_name}}"}, {"missingValueBehavior", "block"}, {"isActive", true}};
  }
  // Shallow overlay: each top-level key in changes replaces the input's value whole. A nested
  // object such as `metaTemplateConfig` is therefore substituted, not merged, and new keys are
  // added.
  static ojson with(ojson input, const ojson& changes) {
    for (auto& [k, v] : changes.items()) input[k] = v;
    return input;
  }
  // Uses `app.ok`, so a refused save fails the test here and callers get the saved template JSON
  // directly.
  ojson save(const ojson& changes = ojson::object()) {
    return app.ok("save_reply_template", {{"input", with(base_input(), changes)}});
  }
  // The error of a save: "CODE: detail".
  std::string save_error(const ojson& changes) { return error_of("save_reply_template", {{"input", with(base_input(), changes)}}); }
  // Renders a failure as "CODE: detail". When `detailSafe` is absent or not a string, only the
  // code remains, e.g. "NOT_FOUND", which is what the not-found cases compare against.
  std::string error_of(const std::string& cmd, const ojson& args) {
    ojson e = app.err(cmd, args);
    std::string detail = e.value("detailSafe", ojson(nullptr)).is_string() ? e["detailSafe"].get<std::string>() : "";
    return e.value("code", std::string()) + (detail.empty() ? "" : ": " + detail);
  }
  // Default query is the first page of up to 50 active templates of kind "template". Changes
  // replace individual query keys, and the result is wrapped under "query" as the list command
  // expects.
  static ojson query(const ojson& changes = ojson::object()) {
    ojson q{{"kind", "template"}, {"includeArchived", false}, {"page", 1}, {"pageSize", 50}};
    for (auto& [k, v] : changes.items()) q[k] = v;
    return ojson{{"query", q}};
  }
  // Keeps the names in returned order, so comparisons with an expected vector also check the sort.
  std::vector<std::string> listed_names(const ojson& changes = ojson::object()) {
    std::vector<std::string> out;
    ojson page = app.ok("list_reply_templates", query(changes));
    for (const auto& t : page["data"]) out.push_back(t["name"]);
    return out;
  }
  // Creates a messaging account with transport "unconfigured" and returns only its id.
  std::string account(const std::string& name = "Shop") {
    return app.ok("create_messaging_account", {{"input", {{"displayName", name}, {"transportType", "unconfigured"}}}})["id"];
  }
  // Registers directly through the service with fixed MIME type "image/jpeg" and size 10 under
  // "templates/". Only the kind and file name vary. On failure it records a non-fatal expectation
  // and returns an empty id, so later steps fail with their own messages.
  std::string attachment(const std::string& kind = "image", const std::string& file = "photo.jpg") {
    RegisterReusableAttachmentInput in{file, "templates/" + file, "image/jpeg", kind, 10};
    auto r = TemplateService::register_attachment(*app.state, in);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->id : std::string();
  }
  // Counts audit rows of one event type; tests use it to show refusals record nothing and
  // successes record exactly one event.
  int64_t audits(const std::string& type) {
    return app.db([&](Connection& c) { return c.scalar("SELECT count(*) FROM audit_events WHERE event_type=?1", type); });
  }

  // A new fixture, and so a new app with its own database and directory, is built for each test.
  TestApp app;
};

// ---------------------------------------------------------------- saving

TEST_F(TemplatesTest, SaveRefusesEachBadFieldWithItsOwnMessage) {
  // Fifty distinct variables, v0 to v49, is the accepted maximum; appending `{{extra}}` below
  // makes 51.
  const std::string body50 = [] {
    std::string b;
    for (int i = 0; i < 50; ++i) b += "{{v" + std::to_string(i) + "}} ";
    return b;
  }();
  struct Case {
    const char* what;
    ojson changes;
    std::string expected;
  };
  // Besides single-field limits, some cases show precedence. A capitalised kind with an empty body
  // still reports the kind, so kind is checked first. A 101-character id is a validation error,
  // while a blank or unknown id is NOT_FOUND.
  std::vector<Case> cases = {
      {"retired kind", {{"kind", "quick_reply"}}, "VALIDATION_ERROR: invalid template kind"},
      {"kind in capitals, before any other check", {{"kind", "Template"}, {"body", ""}}, "VALIDATION_ERROR: invalid template kind"},
      {"blank account", {{"accountId", "  "}}, "VALIDATION_ERROR: invalid template identifier"},
      {"behaviour with capital", {{"missingValueBehavior", "Keep"}}, "VALIDATION_ERROR: invalid missing-value behavior"},
      {"behaviour with space", {{"missingValueBehavior", "keep "}}, "VALIDATION_ERROR: invalid missing-value behavior"},
      {"category of 81", {{"category", repeat("c", 81)}}, "VALIDATION_ERROR: category must contain 1 to 80 characters"},
      {"blank category", {{"category", " \t"}}, "VALIDATION_ERROR: category must contain 1 to 80 characters"},
      {"body of spaces", {{"body", "   "}}, "VALIDATION_ERROR: body must contain 1 to 10000 characters"},
      {"body of 10,001", {{"body", repeat("a", 10001)}}, "VALIDATION_ERROR: body must contain 1 to 10000 characters"},
      {"lone closing braces", {{"body", "Hi }} there"}}, "VALIDATION_ERROR: template variables must use {{field_name}} syntax"},
      {"51 variables", {{"body", body50 + "{{extra}}"}}, "VALIDATION_ERROR: a template can reference at most 50 variables"},
      {"unknown language", {{"language", "pt"}}, "VALIDATION_ERROR: invalid template language code"},
      {"language with a hyphen", {{"language", "en-US"}}, "VALIDATION_ERROR: invalid template language code"},
      {"buttons not a list", {{"metaTemplateConfig", {{"parameterFormat", "named"}, {"buttons", ojson::object()}}}},
       "VALIDATION_ERROR: invalid Meta template buttons"},
      {"config without header", {{"metaTemplateConfig", {{"parameterFormat", "named"}, {"buttons", ojson::array()}}}},
       "VALIDATION_ERROR: invalid Meta template component configuration"},
      {"id of 101", {{"id", repeat("x", 101)}}, "VALIDATION_ERROR: invalid template identifier"},
      {"unknown attachment", {{"attachmentId", "nope"}}, "NOT_FOUND"},
      {"capital in name", {{"name", "Welcome"}}, std::string("VALIDATION_ERROR: ") + kNameRule},
      {"hyphen in name", {{"name", "wel-come"}}, std::string("VALIDATION_ERROR: ") + kNameRule},
      {"space in name", {{"name", "wel come"}}, std::string("VALIDATION_ERROR: ") + kNameRule},
      {"name of 513", {{"name", repeat("a", 513)}}, std::string("VALIDATION_ERROR: ") + kNameRule},
      {"id that names nothing", {{"id", "missing-id"}}, "NOT_FOUND"},
      {"blank id", {{"id", "  "}}, "NOT_FOUND"},
  };
  // Each case starts from the base input again. After all refusals, no row or audit event may
  // exist, so no failed save leaves partial state.
  for (const auto& c : cases) EXPECT_EQ(save_error(c.changes), c.expected) << c.what;
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 0);
  EXPECT_EQ(audits("message_template.saved"), 0);
}

TEST_F(TemplatesTest, SaveStoresADraftWithTrimmedFieldsAndTheDefaultConfiguration) {
  // A fixed clock makes `createdAt` exactly predictable.
  app.clock->set(TestApp::kStart + 5);
  // Name and category carry padding and the body mixes spellings of one variable, to show what is
  // trimmed, what is kept verbatim and how variables are normalised; the shortcut input does not
  // survive the save.
  ojson t = save({{"name", "  welcome_1  "},
                  {"category", "  Greeting  "},
                  {"body", "  Hi {{ First_Name }} and {{first_name}}  "},
                  {"reviewStatus", "reviewed"},
                  {"shortcut", "/hi"}});
  EXPECT_EQ(t["name"], "welcome_1");
  EXPECT_EQ(t["category"], "Greeting");
  // Unlike name and category, the body keeps its surrounding spaces.
  EXPECT_EQ(t["body"], "  Hi {{ First_Name }} and {{first_name}}  ");
  // `First_Name` with inner spaces and `first_name` collapse into one lowercase entry.
  EXPECT_EQ(t["variables"], ojson::array({"first_name"}));
  EXPECT_EQ(t["reviewStatus"], "draft");  // the command makes every save a draft
  EXPECT_EQ(t["language"], "en_US");
  EXPECT_EQ(t["metaSource"], "local");
  EXPECT_TRUE(t["shortcut"].is_null());
  EXPECT_EQ(t["isActive"], true);
  // On creation both timestamps come from the same clock reading.
  EXPECT_EQ(t["createdAt"], TestApp::kStart + 5);
  EXPECT_EQ(t["updatedAt"], t["createdAt"]);
  EXPECT_EQ(t["metaTemplateConfig"]["parameterFormat"], "named");
  EXPECT_EQ(t["metaTemplateConfig"]["header"]["type"], "none");
  // Stored compact, members in their declared order.
  EXPECT_EQ(app.db([&](Connection& c) {
              return *c.scalar_text("SELECT meta_config_json FROM message_templates WHERE id=?1", t["id"].get<std::string>());
            }),
            R"({"parameterFormat":"named","bodyParameters":[],"header":{"type":"none","text":"","latitude":"",)"
            R"("longitude":"","locationName":"","locationAddress":""},"footer":"","buttons":[]})");
  EXPECT_EQ(audits("message_template.saved"), 1);
  // Limits that pass: 10,000 characters (not bytes), 80-character category, 50 variables, 512-byte name.
  std::string body50;
  for (int i = 0; i < 50; ++i) body50 += "{{v" + std::to_string(i) + "}} ";
  // Each "é" is two bytes in UTF-8, so 10000 characters come back as 20000 bytes and still pass.
  EXPECT_EQ(save({{"name", "long_body"}, {"body", repeat("é", 10000)}})["body"].get<std::string>().size(), 20000u);
  // Eighty-two characters with the padding trim to exactly 80, the category limit.
  EXPECT_EQ(save({{"name", "cat80"}, {"category", " " + repeat("c", 80) + " "}})["category"], repeat("c", 80));
  EXPECT_EQ(save({{"name", "fifty"}, {"body", body50}})["variables"].size(), 50u);
  // Exactly 512 passes; the case list above refuses 513.
  EXPECT_EQ(save({{"name", repeat("a", 512)}})["name"], repeat("a", 512));
}

TEST_F(TemplatesTest, NamesAreUniquePerLanguageAndAccountAmongActiveTemplates) {
  std::string acc = account();
  // All later saves use the same name "welcome".
  save();  // welcome, en_US, no account
  // An uppercase name is refused by the name rule, not lowercased into a collision.
  EXPECT_EQ(save_error({{"name", "WELCOME"}}), std::string("VALIDATION_ERROR: ") + kNameRule);
  // Same name, language and (absent) account as the first save.
  EXPECT_EQ(save_error({}), "CONFLICT: an active template already uses that name");
  // Changing only the language avoids the conflict.
  save({{"language", "en_GB"}});
  // An account-scoped template does not collide with the unscoped one of the same name and
  // language.
  ojson with_account = save({{"accountId", acc}});
  // The account's own template blocks a second one for that account.
  EXPECT_EQ(save_error({{"accountId", acc}}), "CONFLICT: an active template already uses that name");
  // Archived templates never collide.
  ojson other = save({{"name", "other"}});
  // Archiving needs id, kind and an explicit confirmation.
  app.ok("archive_reply_template", {{"input", {{"id", other["id"]}, {"kind", "template"}, {"confirmed", true}}}});
  // The archived "other" no longer reserves its name.
  save({{"name", "other"}});
}

TEST_F(TemplatesTest, EditingWithoutAnAccountChecksNamesAgainstTheStoredAccount) {
  std::string acc = account();
  // The template that is later renamed without restating its account.
  ojson mine = save({{"name", "promo"}, {"accountId", acc}});
  save({{"name", "sale"}, {"accountId", acc}});
  save({{"name", "promo_x"}});  // a template without an account
  // Renaming the account's template to the name of another of its templates,
  // without repeating the account, collides with that one...
  EXPECT_EQ(save_error({{"id", mine["id"]}, {"name", "sale"}}), "CONFLICT: an active template already uses that name");
  // ...but not with a template that has no account.
  ojson renamed = save({{"id", mine["id"]}, {"name", "promo_x"}});
  // The omitted account is not cleared on update; the stored one is kept.
  EXPECT_EQ(renamed["accountId"], acc);
}

TEST_F(TemplatesTest, UpdateKeepsTheAccountAndWhatsAppFieldsAndClearsAnOmittedAttachment) {
  std::string acc = account();
  std::string att = attachment();
  // The padded attachment id is trimmed before lookup.
  ojson t = save({{"accountId", acc}, {"attachmentId", " " + att + " "}});
  EXPECT_EQ(t["attachment"]["id"], att);
  EXPECT_EQ(t["attachment"]["fileName"], "photo.jpg");
  // Writes the Meta sync fields straight into the row, as a synced template would hold them, to
  // see whether a local edit preserves them.
  app.db([&](Connection& c) {
    return c.execute("UPDATE message_templates SET meta_template_id='9988', meta_status='APPROVED', meta_synced_at=7, "
                     "meta_source='meta', review_status='reviewed' WHERE id=?1",
                     t["id"].get<std::string>());
  });
  app.clock->set(TestApp::kStart + 1000);
  // This update omits `accountId` and `attachmentId`. The expectations show these are handled
  // differently: the account is kept while the attachment is cleared.
  ojson u = save({{"id", t["id"]}, {"body", "Changed"}});
  EXPECT_EQ(u["accountId"], acc);
  EXPECT_TRUE(u["attachment"].is_null());
  EXPECT_EQ(u["metaTemplateId"], "9988");
  EXPECT_EQ(u["metaStatus"], "APPROVED");
  EXPECT_EQ(u["metaSyncedAt"], 7);
  EXPECT_EQ(u["metaSource"], "meta");
  EXPECT_EQ(u["reviewStatus"], "draft");
  // `createdAt` survives the update; only `updatedAt` follows the clock.
  EXPECT_EQ(u["createdAt"], t["createdAt"]);
  EXPECT_EQ(u["updatedAt"], TestApp::kStart + 1000);
}

TEST_F(TemplatesTest, ArchivedTemplatesAndAttachmentsFollowTheirRules) {
  std::string att = attachment();
  ojson t = save({{"attachmentId", att}});
  // Archives the attachment directly in the database.
  app.db([&](Connection& c) { return c.execute("UPDATE reusable_attachments SET archived_at=1 WHERE id=?1", att); });
  // A template keeps showing its archived attachment, but a save cannot choose one.
  EXPECT_EQ(app.ok("list_reply_templates", query())["data"][0]["attachment"]["id"], att);
  // Re-saving with the same, now archived, attachment is refused even though the template already
  // carries it.
  EXPECT_EQ(save_error({{"id", t["id"]}, {"attachmentId", att}}), "NOT_FOUND");
  ojson action{{"input", {{"id", t["id"]}, {"kind", "template"}, {"confirmed", true}}}};
  ojson archived = app.ok("archive_reply_template", action);
  EXPECT_FALSE(archived["archivedAt"].is_null());
  // Archiving stamps both timestamps from one clock reading.
  EXPECT_EQ(archived["updatedAt"], archived["archivedAt"]);
  EXPECT_EQ(save_error({{"id", t["id"]}}), "CONFLICT: archived templates cannot be changed");
  // A second archive of the same template is NOT_FOUND, and only one archive audit event exists.
  EXPECT_EQ(error_of("archive_reply_template", action), "NOT_FOUND");
  EXPECT_EQ(audits("message_template.archived"), 1);
}

// ---------------------------------------------------------------- listing

TEST_F(TemplatesTest, ListRefusesBadQueries) {
  struct Case {
    ojson changes;
    std::string expected;
  };
  // `pageSize` is accepted only from 1 to 50 and `page` must be at least 1. Search is limited to
  // 100 characters and category to 80.
  std::vector<Case> cases = {
      {{{"kind", "quick_reply"}}, "VALIDATION_ERROR: invalid template kind"},
      {{{"accountId", " "}}, "VALIDATION_ERROR: invalid template identifier"},
      {{{"page", 0}}, "VALIDATION_ERROR: invalid template page"},
      {{{"pageSize", 0}}, "VALIDATION_ERROR: invalid template page"},
      {{{"pageSize", 51}}, "VALIDATION_ERROR: invalid template page"},
      {{{"search", repeat("s", 101)}}, "VALIDATION_ERROR: template search is too long"},
      {{{"category", repeat("c", 81)}}, "VALIDATION_ERROR: template category is too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("list_reply_templates", query(c.changes)), c.expected) << c.changes.dump();
  // The search is trimmed before its length is checked: 103 characters with padding reduce to 100
  // and pass. The query then matches nothing, so the total is 0.
  EXPECT_EQ(app.ok("list_reply_templates", query({{"search", "  " + repeat("s", 100) + " "}}))["total"], 0);
}

TEST_F(TemplatesTest, ListSearchesFiltersAndPagesNewestFirst) {
  std::string acc = account();
  std::string other = account("Other");
  int64_t t = TestApp::kStart;
  // Each save is one millisecond later than the previous, giving newest-first ordering a strict
  // answer.
  auto at = [&](int64_t ms) { app.clock->set(t + ms); };
  at(1);
  save({{"name", "percent"}, {"body", "Save 50% today"}, {"category", "Sales"}});
  at(2);
  save({{"name", "plain_fifty"}, {"body", "Save 50 today"}, {"category", "sales"}});
  at(3);
  save({{"name", "mine"}, {"body", "HELLO there"}, {"category", "Info"}, {"accountId", acc}});
  at(4);
  save({{"name", "theirs"}, {"body", "hello"}, {"category", "Other"}, {"accountId", other}});
  at(5);
  ojson old = save({{"name", "old"}, {"body", "hello old"}, {"category", "Zeta"}});
  // "old" is archived, so it appears only when archived templates are included.
  app.ok("archive_reply_template", {{"input", {{"id", old["id"]}, {"kind", "template"}, {"confirmed", true}}}});

  struct Case {
    ojson changes;
    std::vector<std::string> names;
  };
  // Expected names are newest first. "hello" matches "HELLO there" and "hello" but not the
  // archived "hello old". Blank search and category are ignored. "SALES" matches both "Sales" and
  // "sales". The account filter drops the other account's template but keeps those with no
  // account.
  std::vector<Case> cases = {
      {{}, {"theirs", "mine", "plain_fifty", "percent"}},
      {{{"includeArchived", true}}, {"old", "theirs", "mine", "plain_fifty", "percent"}},
      {{{"search", "50%"}}, {"percent"}},  // "%" is literal
      {{{"search", "plain_"}}, {"plain_fifty"}},  // "_" is literal
      {{{"search", "  hello "}}, {"theirs", "mine"}},  // either letter case
      {{{"search", "   "}}, {"theirs", "mine", "plain_fifty", "percent"}},
      {{{"category", "SALES"}}, {"plain_fifty", "percent"}},
      {{{"category", "  "}}, {"theirs", "mine", "plain_fifty", "percent"}},
      {{{"accountId", acc}}, {"mine", "plain_fifty", "percent"}},  // with those without an account
  };
  for (const auto& c : cases) EXPECT_EQ(listed_names(c.changes), c.names) << c.changes.dump();

  // Total 4 with 3 per page leaves one template on page 2.
  ojson page2 = app.ok("list_reply_templates", query({{"page", 2}, {"pageSize", 3}}));
  EXPECT_EQ(page2["total"], 4);
  EXPECT_EQ(page2["data"].size(), 1u);
  EXPECT_EQ(page2["page"], 2);
  EXPECT_EQ(page2["pageSize"], 3);
  // A page past the end returns no data but still reports the full total.
  ojson beyond = app.ok("list_reply_templates", query({{"page", 9}, {"pageSize", 3}}));
  EXPECT_EQ(beyond["data"].size(), 0u);
  EXPECT_EQ(beyond["total"], 4);
  // Categories of active templates only, case variants kept apart (their mutual order is
  // open), in alphabetical order ignoring case, whatever the search.
  auto categories = [&](const ojson& changes) {
    std::vector<std::string> out;
    ojson page = app.ok("list_reply_templates", query(changes));
    for (const auto& c : page["categories"]) out.push_back(c);
    auto lower = out;
    for (auto& c : lower) c = text::ascii_lower(c);
    EXPECT_TRUE(std::is_sorted(lower.begin(), lower.end())) << page["categories"].dump();
    std::sort(out.begin(), out.end());
    return out;
  };
  // The search matches nothing and archived templates are included, yet the categories still come
  // from all active templates: "Zeta" belongs only to the archived one and is absent.
  EXPECT_EQ(categories({{"search", "zzz"}, {"includeArchived", true}}),
            (std::vector<std::string>{"Info", "Other", "Sales", "sales"}));
  // The account filter does apply: "Other" comes from the other account's template.
  EXPECT_EQ(categories({{"accountId", acc}}), (std::vector<std::string>{"Info", "Sales", "sales"}));
}

TEST_F(TemplatesTest, LocalDeletionRemovesArchivedTemplatesButNotOnesAnOccasionUses) {
  ojson t = save();
  app.ok("archive_reply_template", {{"input", {{"id", t["id"]}, {"kind", "template"}, {"confirmed", true}}}});
  std::string id = t["id"];
  // Calls the service directly with id, kind and confirmation, bypassing the command layer.
  auto del = [&](const std::string& which, bool confirmed) {
    return TemplateService::delete_template(*app.state, {which, "template", confirmed});
  };
  auto unconfirmed = del(id, false);
  ASSERT_FALSE(unconfirmed.ok());
  EXPECT_EQ(unconfirmed.error().detail, "permanently deleting a template requires confirmation");
  EXPECT_EQ(TemplateService::delete_template(*app.state, {id, "quick_reply", true}).error().detail,
            "invalid template kind");
  // The id is not trimmed, so a leading space makes it unknown.
  EXPECT_EQ(del(" " + id, true).error().kind, ErrorKind::NotFound);  // used as supplied
  ASSERT_TRUE(del(id, true).ok());
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 0);
  EXPECT_EQ(audits("message_template.deleted"), 1);
  // After a successful deletion the same id is NOT_FOUND.
  EXPECT_EQ(del(id, true).error().kind, ErrorKind::NotFound);
}

// ---------------------------------------------------------------- preview

class TemplatePreviewTest : public TemplatesTest {
 protected:
  // Preview input is body plus behaviour, with optional keys such as `contactId`, `accountId` or
  // `attachmentId` added from extra.
  ojson preview(const std::string& body, const std::string& behavior, const ojson& extra = ojson::object()) {
    ojson in{{"body", body}, {"missingValueBehavior", behavior}};
    for (auto& [k, v] : extra.items()) in[k] = v;
    return app.ok("preview_reply_template", {{"input", in}});
  }
  // Creates an opted-in contact whose first name varies and whose last name is "Tan"; tests read
  // both through `{{first_name}}` and `{{Last_Name}}`.
  std::string contact(const std::string& first = "Lina") {
    return app.ok("create_contact", {{"input",
                                      {{"firstName", first},
                                       {"lastName", "Tan"},
                                       {"displayName", ""},
                                       {"email", ""},
                                       {"phone", "+60123456789"},
                                       {"currencyCode", "MYR"},
                                       {"lifetimeValueMinor", 0},
                                       {"consentState", "opted_in"}}}})["id"];
  }
  // Inserts a custom value row directly with raw JSON text. It dereferences the definition lookup,
  // so `custom_field` for that key must run first.
  void custom_value(const std::string& contact_id, const std::string& key, const std::string& json) {
    app.db([&](Connection& c) {
      auto def = c.scalar_text("SELECT id FROM contact_custom_field_definitions WHERE field_key=?1", key);
      return c.execute("INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,updated_at) "
                       "VALUES(?1,?2,?3,0)",
                       contact_id, *def, json);
    });
  }
  // Defines a text custom field whose label equals its key.
  void custom_field(const std::string& key) {
    app.ok("save_contact_custom_field", {{"input", {{"fieldKey", key}, {"label", key}, {"fieldType", "text"}, {"sortOrder", 1}}}});
  }
};

TEST_F(TemplatePreviewTest, RendersEachBehaviourForAContactAndWithout) {
  std::string lina = contact();
  const std::string body = "Hello {{ first_name }}";
  // The padded contact id is trimmed, and the spaces inside the braces do not stop `first_name`
  // from resolving.
  ojson with_contact = preview(body, "block", {{"contactId", "  " + lina + " "}});
  EXPECT_EQ(with_contact["renderedText"], "Hello Lina");
  EXPECT_EQ(with_contact["canUse"], true);

  struct Case {
    const char* behavior;
    const char* rendered;
    ojson reasons;
    bool can_use;
  };
  // With no contact the variable is missing. "keep" leaves the placeholder, "empty" removes it and
  // leaves the trailing space, and "block" keeps it and also refuses use. All three list
  // `first_name` as missing.
  for (const auto& c : std::vector<Case>{{"keep", "Hello {{ first_name }}", ojson::array(), true},
                                         {"empty", "Hello ", ojson::array(), true},
                                         {"block", "Hello {{ first_name }}", ojson::array({"missing_values"}), false}}) {
    ojson p = preview(body, c.behavior, {{"contactId", "   "}});  // blank means no contact
    EXPECT_EQ(p["renderedText"], c.rendered) << c.behavior;
    EXPECT_EQ(p["missingVariables"], ojson::array({"first_name"})) << c.behavior;
    EXPECT_EQ(p["blockReasons"], c.reasons) << c.behavior;
    EXPECT_EQ(p["canUse"], c.can_use) << c.behavior;
  }
  // Numbered and unknown names stay as written under every behaviour.
  for (const char* b : {"keep", "empty", "block"}) {
    // `{{1}}` is numbered and `custom.vip` has no defined field, so both are unknown. `Last_Name`
    // resolves case-insensitively to "Tan". `unknown_variables` is the first block reason even
    // under "keep".
    ojson p = preview("Hi {{1}} {{custom.vip}} {{Last_Name}}", b, {{"contactId", lina}});
    EXPECT_EQ(p["renderedText"], "Hi {{1}} {{custom.vip}} Tan") << b;
    EXPECT_EQ(p["unknownVariables"], ojson::array({"1", "custom.vip"})) << b;
    EXPECT_EQ(p["blockReasons"][0], "unknown_variables") << b;
  }
  // An empty body is accepted here, whereas save refuses a body of spaces.
  ojson empty = preview("", "block");
  EXPECT_EQ(empty["renderedText"], "");
  EXPECT_EQ(empty["variables"], ojson::array());
  EXPECT_EQ(empty["canUse"], true);
}

TEST_F(TemplatePreviewTest, CustomFieldValuesBecomeTextOrCountAsMissing) {
  std::string lina = contact();
  // JSON values of several types, each stored for one field, to map which become text and which
  // count as missing.
  std::vector<std::pair<std::string, std::string>> values = {
      {"list", R"(["a",2,"b"])"}, {"flag", "true"}, {"num", "3"},     {"frac", "2.5"}, {"padded", R"("  x  ")"},
      {"nul", "null"},            {"obj", R"({"a":1})"}, {"arr", "[]"}, {"blank", R"("   ")"}};
  for (const auto& [key, json] : values) {
    custom_field(key);
    custom_value(lina, key, json);
  }
  ojson p = preview("{{custom.list}}|{{custom.flag}}|{{custom.num}}|{{custom.frac}}|{{custom.padded}}|"
                    "{{custom.nul}}{{custom.obj}}{{custom.arr}}{{custom.blank}}",
                    "empty", {{"contactId", lina}});
  // The list keeps only its strings, joined with ", ", so the number 2 is dropped. Booleans and
  // numbers print as JSON does, and the padded string keeps its spaces. The four missing values
  // render empty under "empty".
  EXPECT_EQ(p["renderedText"], "a, b|true|3|2.5|  x  |");
  EXPECT_EQ(p["unknownVariables"], ojson::array());
  // Every key has a definition, so none is unknown; null, an object, an empty array and a blank
  // string count as missing.
  EXPECT_EQ(p["missingVariables"], ojson::array({"custom.nul", "custom.obj", "custom.arr", "custom.blank"}));
}

TEST_F(TemplatePreviewTest, AttachmentsNeedAnAccountThatCanSendTheirKind) {
  std::string acc = account();
  std::string voice = attachment("voice", "note.ogg");
  // Turns off voice for this account so the voice attachment cannot be sent through it.
  app.db([&](Connection& c) { return c.execute("UPDATE account_capabilities SET supports_voice=0 WHERE account_id=?1", acc); });
  // Block reasons follow a fixed order: unknown variables, missing values, then the attachment's
  // need for an account.
  ojson no_account = preview("Hi {{1}} {{first_name}}", "block", {{"attachmentId", voice}});
  EXPECT_EQ(no_account["blockReasons"], ojson::array({"unknown_variables", "missing_values", "account_required"}));
  EXPECT_EQ(no_account["attachmentSupported"], false);
  ojson unsupported = preview("Hi", "block", {{"attachmentId", voice}, {"accountId", acc}});
  EXPECT_EQ(unsupported["blockReasons"], ojson::array({"attachment_unsupported"}));
  EXPECT_EQ(unsupported["attachmentSupported"], false);
  // An account without an attachment is not looked at.
  EXPECT_EQ(preview("Hi", "block", {{"accountId", "no-such-account"}})["canUse"], true);

  // An archived contact, to show that preview refuses it.
  std::string archived_contact = contact("Old");
  app.ok("archive_contact", {{"input", {{"contactId", archived_contact}, {"confirmed", true}}}});
  struct Case {
    ojson input;
    std::string expected;
  };
  // Behaviour names are case-sensitive. The preview body limit has its own message, distinct from
  // save's. An attachment paired with a nonexistent account is NOT_FOUND, unlike the account-only
  // preview above.
  std::vector<Case> cases = {
      {{{"body", "x"}, {"missingValueBehavior", "Block"}}, "VALIDATION_ERROR: invalid missing-value behavior"},
      {{{"body", repeat("é", 10001)}, {"missingValueBehavior", "keep"}}, "VALIDATION_ERROR: template body is too long"},
      {{{"body", "{{first-name}}"}, {"missingValueBehavior", "keep"}},
       "VALIDATION_ERROR: template variables must use {{field_name}} syntax"},
      {{{"body", "x"}, {"missingValueBehavior", "keep"}, {"contactId", repeat("c", 101)}},
       "VALIDATION_ERROR: invalid template identifier"},
      {{{"body", "x"}, {"missingValueBehavior", "keep"}, {"contactId", archived_contact}}, "NOT_FOUND"},
      {{{"body", "x"}, {"missingValueBehavior", "keep"}, {"attachmentId", "gone"}}, "NOT_FOUND"},
      {{{"body", "x"}, {"missingValueBehavior", "keep"}, {"attachmentId", voice}, {"accountId", "nobody"}}, "NOT_FOUND"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of("preview_reply_template", {{"input", c.input}}), c.expected) << c.input.dump();
  // Ten thousand two-byte characters are within the limit, so the limit counts characters.
  EXPECT_EQ(preview(repeat("é", 10000), "keep")["renderedText"].get<std::string>().size(), 20000u);
}

TEST_F(TemplatePreviewTest, VariableSyntaxTable) {
  struct Case {
    std::string body;
    ojson variables;  // null: refused
  };
  // Names match case-insensitively and are deduplicated. A third brace, ASCII or Unicode padding
  // and 80 characters are accepted. Numbers 1 to 99 pass; 0 and 100 do not. Single braces are
  // plain text. Empty names, hyphens, stray or unbalanced braces and 81 characters are refused.
  std::vector<Case> cases = {
      {"{{first_name}} {{FIRST_NAME}} {{first_name}}", ojson::array({"first_name"})},
      {"{{{first_name}}}", ojson::array({"first_name"})},
      {"{{ first_name }}", ojson::array({"first_name"})},
      {"{{\u3000first_name\u00a0}}", ojson::array({"first_name"})},  // Unicode white space
      {"{{" + repeat("a", 80) + "}}", ojson::array({repeat("a", 80)})},
      {"{{99}} {single}", ojson::array({"99"})},
      {"{{}}", nullptr},
      {"{{0}}", nullptr},
      {"{{100}}", nullptr},
      {"{{first-name}}", nullptr},
      {"a }} b", nullptr},
      {"{{first_name}", nullptr},
      {"{{" + repeat("a", 81) + "}}", nullptr},
      {"{{{a}}{", nullptr},  // the text left around the placeholder joins into "{{"
  };
  for (const auto& c : cases) {
    // The raw outcome is used so one loop can check both accepted and refused bodies.
    auto r = app.call("preview_reply_template", ojson{{"input", {{"body", c.body}, {"missingValueBehavior", "keep"}}}});
    if (c.variables.is_null()) {
      EXPECT_EQ(r.kind, CommandOutcome::Kind::ServiceError) << c.body;
      EXPECT_EQ(r.value.value("detailSafe", ojson("")), "template variables must use {{field_name}} syntax") << c.body;
    } else {
      ASSERT_EQ(r.kind, CommandOutcome::Kind::Ok) << c.body;
      EXPECT_EQ(r.value["variables"], c.variables) << c.body;
    }
  }
}

// ---------------------------------------------------------------- attachments

class AttachmentsTest : public TemplatesTest {
 protected:
  // Writes the requested size of 'x' bytes in 1 MiB chunks, so the 100 MB case never needs one
  // large buffer; 0 bytes yields an empty file.
  fs::path write_file(const std::string& name, size_t bytes) {
    fs::path p = app.dir.path() / "picked" / name;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    std::string chunk(1 << 20, 'x');
    for (size_t left = bytes; left > 0;) {
      size_t n = std::min(left, chunk.size());
      f.write(chunk.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    return p;
  }
  // Queues the path as the next dialog answer, then returns the command's value whether it
  // succeeded or not.
  ojson import(const fs::path& p) {
    app.dialogs.push(p);
    return app.call("import_reusable_attachment").value;
  }
  // Lists stored file names under `attachments_dir()/templates`, or none when that directory has
  // not been created yet.
  std::vector<std::string> stored_files() {
    std::vector<std::string> out;
    fs::path dir = app.state->paths.attachments_dir() / "templates";
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(AttachmentsTest, ImportCopiesIntoManagedStorageWithinTheSizeBounds) {
  // The extension is upper case, yet MIME type and kind are detected, and the stored copy ends in
  // lowercase ".jpg".
  ojson photo = import(write_file("Photo.JPG", 1));
  EXPECT_EQ(photo["fileName"], "Photo.JPG");
  EXPECT_EQ(photo["mimeType"], "image/jpeg");
  EXPECT_EQ(photo["kind"], "image");
  EXPECT_EQ(photo["byteSize"], 1);
  // The storage path stays internal and is not returned to the caller.
  EXPECT_FALSE(photo.contains("safeRelativePath"));
  auto files = stored_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".jpg");
  EXPECT_EQ(audits("reusable_attachment.imported"), 1);

  // 104857600 bytes is exactly 100 MiB, the largest accepted size.
  ojson big = import(write_file("max.pdf", 104857600));
  EXPECT_EQ(big["byteSize"], 104857600);
  EXPECT_EQ(big["kind"], "document");
  // Deletes only the picked source to free disk space; the stored copy remains.
  fs::remove(app.dir.path() / "picked" / "max.pdf");

  struct Case {
    fs::path path;
    std::string expected;
  };
  // Sizes 0 and 104857601 fall just outside the range. "clip.tar.gz" is refused by type, and
  // "README" with no extension gets its own message. A directory and a relative path each fail
  // before any copy.
  std::vector<Case> cases = {
      {write_file("empty.png", 0), "VALIDATION_ERROR: the attachment must be between 1 byte and 100 MB"},
      {write_file("over.mp3", 104857601), "VALIDATION_ERROR: the attachment must be between 1 byte and 100 MB"},
      {write_file("clip.tar.gz", 3), "VALIDATION_ERROR: the attachment type is not supported"},
      {write_file("README", 3), "VALIDATION_ERROR: the attachment requires a supported extension"},
      {app.dir.path() / "picked", "VALIDATION_ERROR: the selected attachment is not a file"},
      {fs::path("relative.png"), "VALIDATION_ERROR: the selected attachment is not a readable local file"},
  };
  for (const auto& c : cases) {
    app.dialogs.push(c.path);
    EXPECT_EQ(error_of("import_reusable_attachment", ojson::object()), c.expected) << c.path;
  }
  fs::remove(app.dir.path() / "picked" / "over.mp3");
  // Only the photo and the 100 MiB file were stored; no refused import left a copy.
  EXPECT_EQ(stored_files().size(), 2u);
  // A cancelled dialog answers null.
  EXPECT_TRUE(app.ok("import_reusable_attachment").is_null());
}

TEST_F(AttachmentsTest, AFailedRegistrationLeavesNoFileBehind) {
  // The registration's insert fails after the copy is in place.
  app.db([&](Connection& c) {
    // The temporary trigger aborts the insert that follows a successful copy.
    c.exec("CREATE TEMP TRIGGER refuse_attachment BEFORE INSERT ON main.reusable_attachments "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    return 0;
  });
  app.dialogs.push(write_file("report.pdf", 4));
  // The insert failure surfaces as DATABASE_ERROR. The copied file is removed, and no row or audit
  // event remains.
  EXPECT_EQ(app.err("import_reusable_attachment")["code"], "DATABASE_ERROR");
  EXPECT_TRUE(stored_files().empty());
  EXPECT_EQ(app.count("SELECT count(*) FROM reusable_attachments"), 0);
  EXPECT_EQ(audits("reusable_attachment.imported"), 0);
}

TEST_F(AttachmentsTest, RegistrationChecksPathSizeAndKind) {
  struct Case {
    RegisterReusableAttachmentInput in;
    std::string expected;  // empty: accepted
  };
  // A path must be relative, use forward slashes, contain no "." or ".." parts and have no drive
  // prefix.
  const std::string path_rule = "attachment path must remain inside controlled storage";
  // Size must be 1 to 104857600 bytes, and a blank MIME type or a kind of "audio" is refused as
  // metadata. A file name must be non-blank with at most 255 characters.
  std::vector<Case> cases = {
      {{"a.png", "./a.png", "image/png", "image", 1}, path_rule},
      {{"a.png", "templates/../a.png", "image/png", "image", 1}, path_rule},
      {{"a.png", "/etc/passwd", "image/png", "image", 1}, path_rule},
      {{"a.png", "templates\\a.png", "image/png", "image", 1}, path_rule},
      {{"a.png", "c:/a.png", "image/png", "image", 1}, path_rule},
      {{"a.png", "templates/a.png", "image/png", "image", 0}, "invalid attachment metadata"},
      {{"a.png", "templates/b.png", "image/png", "image", 104857601}, "invalid attachment metadata"},
      {{"a.mp3", "templates/c.mp3", "audio/mpeg", "audio", 5}, "invalid attachment metadata"},
      {{"a.png", "templates/d.png", "  ", "image", 5}, "invalid attachment metadata"},
      {{"   ", "templates/e.png", "image/png", "image", 5}, "invalid attachment file name"},
      {{repeat("n", 256), "templates/f.png", "image/png", "image", 5}, "invalid attachment file name"},
      {{repeat("n", 255), "templates/g.png", "image/png", "image", 1}, ""},
      {{"h.png", "templates/h.png", "image/png", "image", 104857600}, ""},
  };
  for (const auto& c : cases) {
    auto r = TemplateService::register_attachment(*app.state, c.in);
    if (c.expected.empty()) {
      EXPECT_TRUE(r.ok()) << c.in.safe_relative_path;
    } else {
      ASSERT_FALSE(r.ok()) << c.in.safe_relative_path;
      EXPECT_EQ(r.error().detail, c.expected) << c.in.safe_relative_path;
    }
  }
  // Only the two accepted cases were inserted.
  EXPECT_EQ(app.count("SELECT count(*) FROM reusable_attachments"), 2);
}

TEST_F(AttachmentsTest, ListShowsTheNewest100ActiveOnesNewestFirst) {
  EXPECT_EQ(app.ok("list_reusable_attachments"), ojson::array());
  std::vector<std::string> ids;
  for (int i = 0; i < 101; ++i) {
    // Integer division gives each pair of attachments the same `createdAt`, so the id tiebreak is
    // exercised.
    app.clock->set(TestApp::kStart + i / 2);  // pairs share a millisecond
    ids.push_back(attachment("image", "f" + std::to_string(i) + ".png"));
  }
  ojson list = app.ok("list_reusable_attachments");
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0]["id"], ids[100]);
  for (size_t i = 1; i < list.size(); ++i) {
    auto a = list[i - 1], b = list[i];
    // Order is `createdAt` descending, then id descending within equal times.
    EXPECT_TRUE(a["createdAt"] > b["createdAt"] || (a["createdAt"] == b["createdAt"] && a["id"] > b["id"]));
  }
  // With 101 attachments and a cap of 100, the first one registered (`ids[0]`) is the one left
  // out.
  EXPECT_EQ(list[99]["id"], ids[1]);  // the oldest is left out
}

TEST_F(AttachmentsTest, OpeningForUploadChecksTheStoredPathAgain) {
  ojson ok = import(write_file("doc.pdf", 5));
  auto opened = TemplateService::open_attachment_for_upload(*app.state, ok["id"]);
  ASSERT_TRUE(opened.ok());
  // The stored copy holds the five 'x' bytes written for the import.
  EXPECT_EQ(opened->file.read_all().value(), "xxxxx");
  EXPECT_EQ(opened->record.file_name, "doc.pdf");

  // Rows as a restored database could carry them, written past the insert trigger.
  fs::path secret = app.dir.path() / "secret.txt";
  // A file outside attachment storage that the crafted rows try to reach.
  std::ofstream(secret) << "secret";
  fs::path root = app.state->paths.attachments_dir();
  fs::create_directories(root / "templates");
  // A file symlink inside storage pointing outside, and a directory symlink that makes
  // "escape/secret.txt" resolve outside.
  fs::create_symlink(secret, root / "templates" / "link.pdf");
  fs::create_directory_symlink(app.dir.path(), root / "escape");
  app.db([&](Connection& c) {
    // Dropping the validation trigger lets rows with paths that registration would refuse be
    // inserted.
    c.exec("DROP TRIGGER reusable_attachments_phase10_validate_insert");
    // An absolute path, a ".." escape, a file symlink and a directory symlink: each must be
    // refused when opened, not only when registered.
    for (auto [id, path] : std::vector<std::pair<std::string, std::string>>{
             {"abs", secret.string()},
             {"dots", "templates/../../secret.txt"},
             {"link", "templates/link.pdf"},
             {"dir_link", "escape/secret.txt"}})
      c.execute("INSERT INTO reusable_attachments(id,workspace_id,original_filename,safe_relative_path,mime_type,"
                "byte_size,kind,created_at) VALUES(?1,'local','x.pdf',?2,'application/pdf',6,'document',1)",
                id, path);
    return 0;
  });
  const std::string outside = "attachment path must remain inside controlled storage";
  for (const char* id : {"abs", "dots", "link", "dir_link"}) {
    auto r = TemplateService::open_attachment_for_upload(*app.state, id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error().detail, outside) << id;
  }
  // A stored size that no longer matches the file.
  app.db([&](Connection& c) {
    // The file still holds 5 bytes while the row now claims 9.
    return c.execute("UPDATE reusable_attachments SET byte_size=9 WHERE id=?1", ok["id"].get<std::string>());
  });
  auto resized = TemplateService::open_attachment_for_upload(*app.state, ok["id"]);
  ASSERT_FALSE(resized.ok());
  EXPECT_EQ(resized.error().detail, "the attachment size changed after it was imported");
  // An id with no row at all is NOT_FOUND rather than a path error.
  auto missing = TemplateService::open_attachment_for_upload(*app.state, "nothing");
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

}  // namespace
