// WhatsApp template synchronisation, submission, mapping and deletion through
// the commands, with the real WhatsApp Cloud transport talking to the fake
// Graph API on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>

#include "app/messaging_setup.h"
#include "application/meta_template_sync/content_conversion.h"
#include "application/meta_template_sync/meta_template_sync_service.h"
#include "fake_graph_api.h"
#include "test_app.h"

using nlohmann::json;

namespace {

// Token that SetUp tells the fake Graph API to accept and that the account is created with; kWaba
// and kPhone are the business account and phone number ids the fake lists for it.
constexpr const char* kToken = "EAAG-secret-token-7f3a9c1d2e";
constexpr const char* kWaba = "102030405";
constexpr const char* kPhone = "506070809";

// Joins the error code and, when detailSafe is a string, a space and that detail. For example,
// {"code":"NOT_FOUND"} gives "NOT_FOUND" and {"code":"X","detailSafe":"y"} gives "X y", which is
// why some expected errors below carry no detail.
std::string error_line(const ojson& e) {
  return e["code"].get<std::string>() + (e["detailSafe"].is_string() ? " " + e["detailSafe"].get<std::string>() : "");
}

// Builds a Graph-style listing entry with Meta id 1234567890 and a lowercase category. It has a
// text header with {{1}}, a body with {{1}} and {{2}}, a footer, and three buttons: a URL whose
// address holds {{1}}, a quick reply, and a lowercase copy_code whose text the sync replaces with
// "Copy offer code". The status argument lets later runs move the same template through other
// states.
json order_template(const std::string& status = "APPROVED") {
  json t = graph_template("1234567890", "order_update", "en_US", status, "utility");
  t["components"] = json::array(
      {{{"type", "HEADER"}, {"format", "TEXT"}, {"text", "Order {{1}}"}},
       {{"type", "BODY"}, {"text", "Hi {{1}}, order {{2}} ships today."}},
       {{"type", "FOOTER"}, {"text", "Acme"}},
       {{"type", "BUTTONS"},
        {"buttons", json::array({{{"type", "URL"}, {"text", "Track"}, {"url", "https://acme.example/t/{{1}}"}},
                                 {{"type", "QUICK_REPLY"}, {"text", "Thanks"}},
                                 {{"type", "copy_code"}, {"text", "ignored"}}})}}});
  return t;
}

// Each test gets its own fake Graph API and app. SetUp points the app's messaging at the fake,
// creates a Meta Cloud account on it and leaves account holding that account's id.
class MetaTemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT inside SetUp stops the test here, so no test body runs against an app whose
    // messaging failed to install.
    ASSERT_TRUE(install_messaging(*app.state, GraphBase{api.base() + "/", true}).ok());
    api.accept_token(kToken);
    // The account creation below is given kPhone, so the fake must list that number under kWaba
    // beforehand.
    api.set_phone_numbers(kWaba, json::array({json{{"id", kPhone}, {"verified_name", "Acme Store"}}}));
    account = app.ok("create_meta_cloud_account",
                     {{"input", {{"displayName", "Acme"}, {"wabaId", kWaba}, {"phoneNumberId", kPhone}, {"accessToken", kToken}}}})
                  ["id"];
    // Drops the requests made while creating the account, so request counts and posts() in the
    // tests see only their own traffic.
    api.clear_requests();
  }

  // Runs a sync for the fixture's account and expects success; expected failures go through
  // app.err instead.
  ojson sync() { return app.ok("sync_meta_templates", {{"input", {{"accountId", account}}}}); }
  // Reads one message_templates row, chosen by a raw SQL condition, into a JSON object, or returns
  // an empty object if nothing matches. The key list must follow the SELECT's column order.
  // Columns 11 and 14 (meta_synced_at and archived_at) are read as integers, every other non-NULL
  // column as text, and NULL becomes JSON null.
  ojson row(const std::string& where) {
    return app.db([&](Connection& c) {
      auto st = c.prepare(
          "SELECT id,account_id,name,category,body,variables_json,review_status,language_code,meta_config_json,"
          "meta_template_id,meta_status,meta_synced_at,meta_source,meta_provider_json,archived_at,missing_value_behavior "
          "FROM message_templates WHERE " + where);
      ojson out;
      if (!st.step()) return out;
      const char* keys[] = {"id", "account_id", "name", "category", "body", "variables_json", "review_status",
                            "language_code", "meta_config_json", "meta_template_id", "meta_status", "meta_synced_at",
                            "meta_source", "meta_provider_json", "archived_at", "missing_value_behavior"};
      for (int i = 0; i < 16; ++i) {
        if (st.is_null(i))
          out[keys[i]] = nullptr;
        else if (i == 11 || i == 14)
          out[keys[i]] = st.i64(i);
        else
          out[keys[i]] = st.text(i);
      }
      return out;
    });
  }
  // Saves a local template through the normal command with a named {{first_name}} body. accountId
  // is only sent when given, so by default the template has no account, and a null config stays
  // unset.
  ojson local_template(const std::string& name, const std::string& language = "en_US",
                       std::optional<std::string> account_id = std::nullopt, ojson config = nullptr) {
    ojson in{{"kind", "template"}, {"name", name}, {"category", "UTILITY"}, {"body", "Hello {{first_name}}, welcome."},
             {"missingValueBehavior", "keep"}, {"isActive", true}, {"language", language}, {"metaTemplateConfig", config}};
    if (account_id) in["accountId"] = *account_id;
    return app.ok("save_reply_template", {{"input", in}});
  }
  // Turns notifications on with the given locale; sync sends status notices only while this is
  // set.
  void notifications_on(const std::string& locale) {
    app.ok("save_preferences", {{"preferences", {{"notifications", true}, {"locale", locale}}}});
  }
  // The platform's notification list is guarded by its mutex, so it is read under the lock.
  size_t notices() {
    std::lock_guard<std::mutex> l(app.platform->m);
    return app.platform->notifications.size();
  }

  // Declared before app, so the fake server is built first and destroyed last, outliving the app
  // that talks to it.
  FakeGraphApi api;
  TestApp app;
  std::string account;
};

}  // namespace

// ---------------------------------------------------------------- sync

TEST_F(MetaTemplatesTest, SyncImportsUpdatesAndMarksWhatMetaNoLongerLists) {
  // The second entry's status is lowercase with a trailing space and is stored as PENDING below,
  // so the sync trims and upper-cases statuses.
  api.set_templates({order_template(), graph_template("2234567890", "welcome_back", "ms", "pending ", "MARKETING")});
  auto r = sync();
  // The whole dump is compared, so both the key order and a syncedAt equal to the clock's start
  // are checked; total counts the templates Meta listed.
  EXPECT_EQ(r.dump(), R"({"imported":2,"updated":0,"unavailable":0,"total":2,"syncedAt":)" +
                          std::to_string(TestApp::kStart) + "}");
  auto order = row("name='order_update'");
  EXPECT_EQ(order["account_id"], account);
  EXPECT_EQ(order["category"], "UTILITY");
  EXPECT_EQ(order["body"], "Hi {{1}}, order {{2}} ships today.");
  EXPECT_EQ(order["variables_json"], R"(["1","2"])");
  // APPROVED maps to reviewed here and PENDING to pending for welcome_back; imported rows get
  // missing_value_behavior block.
  EXPECT_EQ(order["review_status"], "reviewed");
  EXPECT_EQ(order["meta_status"], "APPROVED");
  EXPECT_EQ(order["meta_source"], "meta");
  EXPECT_EQ(order["meta_synced_at"], TestApp::kStart);
  EXPECT_EQ(order["missing_value_behavior"], "block");
  // The stored config is derived from the components. The header's {{1}} becomes a header
  // parameter, the {{1}} in the URL makes that button dynamic, the copy_code text is replaced, and
  // every value starts empty.
  EXPECT_EQ(order["meta_config_json"],
            R"({"bodyParameters":[{"key":"1","value":""},{"key":"2","value":""}],)"
            R"("buttons":[{"text":"Track","type":"url","url":"https://acme.example/t/{{1}}","urlType":"dynamic","value":""},)"
            R"({"text":"Thanks","type":"quick_reply","value":""},{"text":"Copy offer code","type":"copy_code","value":""}],)"
            R"("footer":"Acme","header":{"latitude":"","locationAddress":"","locationName":"","longitude":"",)"
            R"("parameter":{"key":"1","value":""},"text":"Order {{1}}","type":"text"},"parameterFormat":"numbered"})");
  // The raw listing entry is kept as provider JSON. The prefix check shows its keys are written
  // sorted, so category comes first.
  EXPECT_EQ(json::parse(order["meta_provider_json"].get<std::string>()).dump(), json(order_template()).dump());
  EXPECT_EQ(order["meta_provider_json"].get<std::string>().rfind("{\"category\":", 0), 0u);
  auto welcome = row("name='welcome_back'");
  EXPECT_EQ(welcome["review_status"], "pending");
  EXPECT_EQ(welcome["meta_status"], "PENDING");
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_synced' AND "
                      "entity_type='messaging_account' AND entity_id='" + account + "'"),
            1);

  // Meta approves the pending one and drops the other.
  notifications_on("en");
  // Advancing the clock lets the second run's meta_synced_at (kStart + 1000) be told apart from
  // the first run's.
  app.clock->advance(1000);
  // Only welcome_back is listed now, and it is APPROVED. That counts as one update, while
  // order_update, linked but unlisted, counts as unavailable.
  api.set_templates({graph_template("2234567890", "welcome_back", "ms", "APPROVED", "MARKETING")});
  r = sync();
  EXPECT_EQ(r["imported"], 0);
  EXPECT_EQ(r["updated"], 1);
  EXPECT_EQ(r["unavailable"], 1);
  EXPECT_EQ(r["total"], 1);
  EXPECT_EQ(row("name='welcome_back'")["review_status"], "reviewed");
  auto gone = row("name='order_update'");
  // An unlisted template is marked DELETED and returned to draft, but it keeps its Meta id so a
  // later listing can find it again.
  EXPECT_EQ(gone["meta_status"], "DELETED");
  EXPECT_EQ(gone["review_status"], "draft");
  EXPECT_EQ(gone["meta_template_id"], "1234567890");
  EXPECT_EQ(gone["meta_synced_at"], TestApp::kStart + 1000);
  {
    std::lock_guard<std::mutex> l(app.platform->m);
    // There is exactly one notice, because welcome_back moved from pending to approved while
    // notifications were on.
    ASSERT_EQ(app.platform->notifications.size(), 1u);
    EXPECT_EQ(app.platform->notifications[0].first, "Meta template approved");
    EXPECT_EQ(app.platform->notifications[0].second, "Template \"welcome_back\" was approved by Meta.");
  }
  // Unchanged at Meta: updated again, still missing counted again, no second notice.
  r = sync();
  // Nothing changed at Meta, so the status is already approved and no second notice is sent. The
  // listed template still counts as updated and the missing one as unavailable again.
  EXPECT_EQ(r["updated"], 1);
  EXPECT_EQ(r["unavailable"], 1);
  EXPECT_EQ(notices(), 1u);
  // The template comes back: found by its Meta id and refreshed.
  api.set_templates({order_template("in_appeal")});
  // Meta id 1234567890 matches the DELETED row, so that row is refreshed rather than imported
  // again. IN_APPEAL maps to pending, and the row count stays at two.
  r = sync();
  EXPECT_EQ(r["imported"], 0);
  EXPECT_EQ(r["updated"], 1);
  EXPECT_EQ(row("name='order_update'")["meta_status"], "IN_APPEAL");
  EXPECT_EQ(row("name='order_update'")["review_status"], "pending");
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 2);
  // Four runs give four audit events: one per successful sync.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_synced'"), 4);
}

// The first run imports order_update. The second lists nothing, so the one linked template counts
// as unavailable, while the run still succeeds and audits.
TEST_F(MetaTemplatesTest, AnEmptyListingMarksEveryLinkedTemplateAndStillAudits) {
  api.set_templates({order_template()});
  sync();
  api.set_templates({});
  auto r = sync();
  EXPECT_EQ(r["imported"], 0);
  EXPECT_EQ(r["total"], 0);
  EXPECT_EQ(r["unavailable"], 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_synced'"), 2);
}

// Unlinked local templates are adopted when Meta lists the same name and language. The name match
// ignores letter case, and the row's name is rewritten to Meta's.
TEST_F(MetaTemplatesTest, SyncAdoptsAnUnlinkedLocalTemplateByNameAndLanguage) {
  std::string same = local_template("order_update")["id"];
  std::string other_language = local_template("order_update", "ms")["id"];
  // A name differing only in letter case (written directly: the save refuses capitals).
  std::string upper = local_template("welcome_back")["id"];
  // Written with direct SQL because the save command would refuse a capital letter.
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET name='Welcome_Back' WHERE id=?1", upper); });
  api.set_templates({order_template(), graph_template("2234567890", "welcome_back")});
  // Both listed templates land on existing rows, so nothing is imported.
  auto r = sync();
  EXPECT_EQ(r["imported"], 0);
  EXPECT_EQ(r["updated"], 2);
  auto adopted = row("id='" + same + "'");
  EXPECT_EQ(adopted["meta_template_id"], "1234567890");
  EXPECT_EQ(adopted["account_id"], account);
  // Adoption links the Meta id and the account and takes Meta's body, but meta_source stays local.
  EXPECT_EQ(adopted["meta_source"], "local");
  EXPECT_EQ(adopted["body"], "Hi {{1}}, order {{2}} ships today.");
  // Same name, but language ms against the listing's en_US, so this row is left unlinked.
  EXPECT_EQ(row("id='" + other_language + "'")["meta_template_id"], nullptr);
  EXPECT_EQ(row("id='" + upper + "'")["name"], "welcome_back");

  // A row with the Meta id wins over another that matches by name.
  std::string twin = local_template("order_update", "en_US", std::nullopt)["id"];
  (void)twin;
  // A third unlinked row now has the same name and language. On this run the already-linked row is
  // found by Meta id first, so the twin stays unlinked.
  r = sync();
  EXPECT_EQ(r["updated"], 2);
  EXPECT_EQ(row("id='" + twin + "'")["meta_template_id"], nullptr);
}

// Mapped values and archiving made between syncs must survive a refresh from Meta.
TEST_F(MetaTemplatesTest, ARefreshKeepsTheMappedValuesAndArchiving) {
  api.set_templates({order_template()});
  sync();
  std::string id = row("name='order_update'")["id"];
  // Buttons are given only values and match the stored buttons by position: track/1 goes to the
  // URL button, thanks to the quick reply.
  app.ok("update_template_mapping",
         {{"input",
           {{"id", id},
            {"metaTemplateConfig",
             {{"bodyParameters", {{{"key", "1"}, {"value", "{{first_name}}"}}, {{"key", "2"}, {"value", "A-100"}}}},
              {"header", {{"parameter", {{"value", "{{order_no}}"}}}}},
              {"buttons", {{{"value", "track/1"}}, {{"value", "thanks"}}}}}}}}});
  app.ok("archive_reply_template", {{"input", {{"id", id}, {"kind", "template"}, {"confirmed", true}}}});
  sync();
  auto r = row("id='" + id + "'");
  EXPECT_NE(r["archived_at"], nullptr);
  auto config = json::parse(r["meta_config_json"].get<std::string>());
  EXPECT_EQ(config["bodyParameters"].dump(), R"([{"key":"1","value":"{{first_name}}"},{"key":"2","value":"A-100"}])");
  EXPECT_EQ(config["header"]["parameter"]["value"], "{{order_no}}");
  EXPECT_EQ(config["buttons"][0]["value"], "track/1");
  EXPECT_EQ(config["buttons"][1]["value"], "thanks");
}

// Checks the notice texts directly, then through sync runs.
TEST_F(MetaTemplatesTest, ReviewNoticesFollowTheLocaleAndTheSwitch) {
  using meta_template_sync::review_notice_texts;
  struct Case {
    std::string locale, status, title, body;
  };
  const Case cases[] = {
      {"en", "APPROVED", "Meta template approved", "Template \"promo\" was approved by Meta."},
      {"fr-FR", "REJECTED", "Meta template rejected",
       "Template \"promo\" was rejected by Meta. Review the details in Meta Template Manager."},
      {"ms-MY", "APPROVED", "Templat Meta diluluskan", "Templat \"promo\" telah diluluskan oleh Meta."},
      {"ms-MY", "REJECTED", "Templat Meta ditolak",
       "Templat \"promo\" telah ditolak oleh Meta. Semak butiran dalam pengurus templat Meta."},
      {"zh-CN", "APPROVED", "Meta 模板已批准", "模板\u201Cpromo\u201D已通过 Meta 审核。"},
      {"zh-CN", "REJECTED", "Meta 模板已拒绝", "模板\u201Cpromo\u201D未通过 Meta 审核。请在 Meta 模板管理工具中查看详情。"},
  };
  for (const auto& c : cases) {
    // fr-FR gets the English texts, ms-MY gets Malay and zh-CN gets Chinese; the template name is
    // quoted inside the body.
    auto [title, body] = review_notice_texts(c.locale, {"promo", c.status});
    EXPECT_EQ(title, c.title) << c.locale;
    EXPECT_EQ(body, c.body) << c.locale;
  }
  // Through a run: off means silent; a direct import as approved is no review result.
  api.set_templates({graph_template("3234567890", "promo", "en_US", "PENDING")});
  // The first run imports promo as PENDING. The second turns it REJECTED and imports fresh already
  // APPROVED, but notifications are off, so nothing is sent.
  sync();
  api.set_templates({graph_template("3234567890", "promo", "en_US", "REJECTED"),
                     graph_template("4234567890", "fresh", "en_US", "APPROVED")});
  sync();
  EXPECT_EQ(notices(), 0u);
  // Setting promo back to a lowercase pending makes the next run see pending become REJECTED
  // again. fresh is unchanged, so there is only one notice, in Malay.
  app.db([](Connection& c) { c.execute("UPDATE message_templates SET meta_status='pending' WHERE name='promo'"); });
  notifications_on("ms-MY");
  sync();
  // The lock is held until the test ends, so the vector is read under the platform's mutex.
  std::lock_guard<std::mutex> l(app.platform->m);
  ASSERT_EQ(app.platform->notifications.size(), 1u);
  EXPECT_EQ(app.platform->notifications[0].first, "Templat Meta ditolak");
}

// Each case lists a valid template beside a faulty one. The run fails, and nothing from either
// template is stored or audited.
TEST_F(MetaTemplatesTest, OneFaultyTemplateFailsTheWholeRun) {
  json bad = graph_template("2234567890", "second");
  // A CATALOG button is refused at conversion, while a body of only spaces counts as missing.
  bad["components"] = json::array({{{"type", "BODY"}, {"text", "Hi"}},
                                   {{"type", "BUTTONS"}, {"buttons", {{{"type", "CATALOG"}, {"text", "x"}}}}}});
  json wrong_category = graph_template("3234567890", "third", "en_US", "APPROVED", "promotional");
  json no_body = graph_template("4234567890", "fourth");
  no_body["components"] = json::array({{{"type", "BODY"}, {"text", "  "}}});
  json bad_braces = graph_template("5234567890", "fifth");
  bad_braces["components"] = json::array({{{"type", "BODY"}, {"text", "Hi {{Name}}"}}});
  struct Case {
    json second;
    std::string error;
  };
  // Conversion faults come back as TRANSPORT_UNAVAILABLE with a detail code, while a bad category
  // or bad variable syntax is a VALIDATION_ERROR.
  const Case cases[] = {
      {bad, "TRANSPORT_UNAVAILABLE META_TEMPLATE_BUTTON_UNSUPPORTED"},
      {wrong_category, "VALIDATION_ERROR Meta template category must be Marketing, Utility, or Authentication"},
      {no_body, "TRANSPORT_UNAVAILABLE META_TEMPLATE_BODY_MISSING"},
      {bad_braces, "VALIDATION_ERROR template variables use {{name}} or {{1}} formatting"},
  };
  for (const auto& c : cases) {
    api.set_templates({order_template(), c.second});
    EXPECT_EQ(error_line(app.err("sync_meta_templates", {{"input", {{"accountId", account}}}})), c.error);
  }
  // Counts stay zero after all four runs: even order_update, valid in every run, was never
  // written.
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_synced'"), 0);
}

// The identifier is checked, then looked up, then its transport is checked; none of these failures
// reaches the fake API.
TEST_F(MetaTemplatesTest, SyncRefusesBadAccountsBeforeAnyRequest) {
  std::string plain = app.ok("create_messaging_account", {{"input", {{"displayName", "Plain"}, {"transportType", "unconfigured"}}}})["id"];
  struct Case {
    std::string account_id, error;
  };
  // A 101-character id, a blank one and one containing a tab are malformed. A leading space is not
  // trimmed, so " " + account is well formed but not found. An unconfigured account exists but
  // cannot sync.
  const Case cases[] = {
      {std::string(101, 'a'), "VALIDATION_ERROR invalid account identifier"},
      {"   ", "VALIDATION_ERROR invalid account identifier"},
      {"acc\tount", "VALIDATION_ERROR invalid account identifier"},
      {" " + account, "NOT_FOUND"},
      {"missing", "NOT_FOUND"},
      {plain, "TRANSPORT_UNAVAILABLE the active transport does not support Meta template synchronization"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_line(app.err("sync_meta_templates", {{"input", {{"accountId", c.account_id}}}})), c.error)
        << c.account_id;
  EXPECT_EQ(api.request_count(), 0u);
}

// Runs the conversion alone on remote templates, optionally merging values from an existing stored
// config.
TEST_F(MetaTemplatesTest, ContentConversionCarriesMappedValues) {
  using meta_template_sync::remote_content;
  // Wraps a body text in a one-component template. It renders either the resulting body parameters
  // followed by their format, or "ERR" followed by the error detail.
  auto convert = [](const std::string& body, const json& existing) {
    MetaTemplateRemote t;
    t.components = json::array({{{"type", "BODY"}, {"text", body}}});
    auto r = remote_content(t, existing.is_null() ? nullptr : &existing);
    return r.ok() ? r.value().config["bodyParameters"].dump() + " " + r.value().config["parameterFormat"].get<std::string>()
                  : "ERR " + r.error().detail;
  };
  // Repeats collapse in order of first use: {{1}}, {{2}}, {{1}} gives keys 1 and 2.
  EXPECT_EQ(convert("A {{1}} b {{2}} c {{1}}", nullptr), R"([{"key":"1","value":""},{"key":"2","value":""}] numbered)");
  // Named keys switch the format to named. first_name comes back pre-filled with its own
  // placeholder, while promo_code is empty.
  EXPECT_EQ(convert("A {{first_name}} b {{promo_code}}", nullptr),
            R"([{"key":"first_name","value":"{{first_name}}"},{"key":"promo_code","value":""}] named)");
  // Existing values are kept by key: key 1 keeps "kept", and the stale key 9 is dropped.
  EXPECT_EQ(convert("A {{1}} b", json{{"bodyParameters", {{{"key", "9"}, {"value", "x"}}, {{"key", "1"}, {"value", "kept"}}}}}),
            R"([{"key":"1","value":"kept"}] numbered)");
  // An existing empty value wins over the first_name pre-fill.
  EXPECT_EQ(convert("A {{first_name}} b", json{{"bodyParameters", {{{"key", "first_name"}, {"value", ""}}}}}),
            R"([{"key":"first_name","value":""}] named)");
  // When no key matches, one old parameter against one new parameter carries the value across; two
  // old against one new does not.
  EXPECT_EQ(convert("A {{renamed}} b", json{{"bodyParameters", {{{"key", "old"}, {"value", "v"}}}}}),
            R"([{"key":"renamed","value":"v"}] named)");
  EXPECT_EQ(convert("A {{renamed}} b", json{{"bodyParameters", {{{"key", "a"}, {"value", "v"}}, {{"key", "b"}, {"value", "w"}}}}}),
            R"([{"key":"renamed","value":""}] named)");
  // Capitalised names, 0, 1000 and an unmatched closing pair are all refused.
  for (const char* bad : {"A {{Name}}", "A {{0}}", "A {{1000}}", "A }} b"})
    EXPECT_EQ(convert(bad, nullptr), "ERR template variables use {{name}} or {{1}} formatting") << bad;
  // A lone brace is plain text, so there are no parameters and the format stays numbered.
  EXPECT_EQ(convert("A { b", nullptr), "[] numbered");

  // Component types are read without regard to case, and of two BODY components the last one wins.
  MetaTemplateRemote t;
  t.components = json::array({{{"type", "header"}, {"format", "image"}},
                              {{"type", "BODY"}, {"text", "first"}},
                              {{"type", "BODY"}, {"text", "second"}},
                              {{"type", "BUTTONS"},
                               {"buttons", {{{"type", "FLOW"}, {"text", "Go"}, {"flow_id", "77"}},
                                            {{"type", "FLOW"}, {"text", "Go"}, {"flow_action", ""}},
                                            {{"type", "URL"}, {"text", "Site"}, {"url", "https://acme.example"}}}}}});
  // Existing button values merge by position; the non-string 5 is ignored.
  json existing{{"buttons", {{{"value", "v0"}, {"flowActionData", "{\"a\":1}"}}, {{"value", 5}}, {{"value", "old"}}}}};
  auto r = remote_content(t, &existing);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().body, "second");
  EXPECT_EQ(r.value().config["header"].dump(),
            R"({"latitude":"","locationAddress":"","locationName":"","longitude":"","text":"","type":"image"})");
  // The first flow button has no flow_action, so it defaults to NAVIGATE and keeps v0 and its
  // action data. The second has an empty flow_action, which stays empty, with "{}" as its data. A
  // static URL's value is its own address, not the old value.
  EXPECT_EQ(r.value().config["buttons"].dump(),
            R"([{"flowAction":"NAVIGATE","flowActionData":"{\"a\":1}","flowId":"77","navigateScreen":"","text":"Go","type":"flow","value":"v0"},)"
            R"({"flowAction":"","flowActionData":"{}","flowId":"","navigateScreen":"","text":"Go","type":"flow","value":""},)"
            R"({"text":"Site","type":"url","url":"https://acme.example","urlType":"static","value":"https://acme.example"}])");
  // components must be an array; an object fails the whole conversion.
  t.components = json::object();
  EXPECT_EQ(remote_content(t, nullptr).error().detail, "META_TEMPLATE_COMPONENTS_INVALID");
}

// ---------------------------------------------------------------- submission

namespace {

// A named config with one body parameter mapped to {{first_name}} and a footer, and by default no
// header and no buttons.
ojson named_config(ojson header = {{"type", "none"}}, ojson buttons = ojson::array()) {
  return ojson{{"parameterFormat", "named"},
               {"bodyParameters", {{{"key", "first_name"}, {"value", "{{first_name}}"}}}},
               {"header", header},
               {"footer", "Acme"},
               {"buttons", buttons}};
}

// A draft with a lowercase category and no language, so both the language default and the category
// upper-casing are exercised. The default body keeps its variable away from either end.
ojson draft(const std::string& name = "order_ready", ojson config = named_config(),
            const std::string& body = "Hi {{first_name}}, your order is ready.") {
  return ojson{{"kind", "template"}, {"name", name}, {"category", "utility"}, {"body", body},
               {"missingValueBehavior", "keep"}, {"isActive", true}, {"metaTemplateConfig", config}};
}

}  // namespace

class MetaSubmitTest : public MetaTemplatesTest {
 protected:
  // appId defaults to null, so only tests that pass one send it.
  ojson submit_input(const ojson& tmpl, ojson app_id = nullptr) {
    return ojson{{"input", {{"accountId", account}, {"appId", app_id}, {"template", tmpl}}}};
  }
  // Keeps only POST requests: the media upload steps, template creation and template edits.
  std::vector<FakeGraphApi::Recorded> posts() {
    std::vector<FakeGraphApi::Recorded> out;
    for (auto& r : api.requests())
      if (r.method == "POST") out.push_back(r);
    return out;
  }
  // Returns the body of the first POST whose path ends in /message_templates (18 characters), or
  // null if there is none. An edit posts to the template's own id, so it is not matched.
  json posted_template() {
    for (auto& r : posts())
      if (r.path.size() > 18 && r.path.substr(r.path.size() - 18) == "/message_templates") return json::parse(r.body);
    return nullptr;
  }
  // Writes a 64-byte file under the attachments folder and registers it as reusable attachment
  // att-<kind>, so a submit can upload it as a header sample.
  std::string attachment(const std::string& kind, const std::string& mime, const std::string& ext) {
    std::string id = "att-" + kind;
    std::string rel = "templates/" + id + "." + ext;
    auto path = app.state->paths.attachments_dir() / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(64, 'x');
    app.db([&](Connection& c) {
      c.execute("INSERT INTO reusable_attachments(id,workspace_id,original_filename,safe_relative_path,mime_type,"
                "byte_size,kind,created_at) VALUES(?1,'local',?2,?3,?4,64,?5,1)",
                id, "sample." + ext, rel, mime, kind);
    });
    return id;
  }
};

TEST_F(MetaSubmitTest, SubmissionPostsTheTemplateAndLinksTheAnswer) {
  ojson buttons = ojson::array(
      {{{"type", "quick_reply"}, {"text", "Thanks"}, {"value", "thanks"}},
       {{"type", "url"}, {"text", "Shop"}, {"value", "https://acme.example/shop"}, {"urlType", "static"}},
       {{"type", "url"}, {"text", "Track"}, {"value", "track/1"}, {"urlType", "dynamic"},
        {"url", "https://acme.example/t/{{1}}"}},
       {{"type", "phone_number"}, {"text", "Call us"}, {"value", "+60123456789"}},
       {{"type", "copy_code"}, {"text", "Copy"}, {"value", "SPRING10"}},
       {{"type", "flow"}, {"text", "Book"}, {"value", "book"}, {"flowId", "123456"}, {"navigateScreen", "START"}},
       {{"type", "voice_call"}, {"text", "Call"}, {"value", ""}}});
  // The name padded with spaces is trimmed before it is posted.
  ojson tmpl = draft("  order_ready  ", named_config({{"type", "text"}, {"text", "Order ready"}}, buttons));
  // The app id with spaces is trimmed too and, after success, stored on the account.
  auto t = app.ok("submit_meta_template", submit_input(tmpl, " 5550001 "));
  json sent = posted_template();
  ASSERT_FALSE(sent.is_null());
  EXPECT_EQ(sent["name"], "order_ready");
  EXPECT_EQ(sent["language"], "en_US");
  EXPECT_EQ(sent["category"], "UTILITY");
  EXPECT_EQ(sent["parameter_format"], "NAMED");
  // Static URL buttons send their value as the url without an example, while dynamic ones send the
  // stored url with the value as the example. COPY_CODE sends its value as the example with no
  // text, FLOW gets NAVIGATE, and VOICE_CALL sends only its text.
  EXPECT_EQ(sent["components"].dump(),
            json::parse(R"([{"type":"HEADER","format":"TEXT","text":"Order ready"},
              {"type":"BODY","text":"Hi {{first_name}}, your order is ready.",
               "example":{"body_text_named_params":[{"param_name":"first_name","example":"First Name"}]}},
              {"type":"FOOTER","text":"Acme"},
              {"type":"BUTTONS","buttons":[{"type":"QUICK_REPLY","text":"Thanks"},
                {"type":"URL","text":"Shop","url":"https://acme.example/shop"},
                {"type":"URL","text":"Track","url":"https://acme.example/t/{{1}}","example":["track/1"]},
                {"type":"PHONE_NUMBER","text":"Call us","phone_number":"+60123456789"},
                {"type":"COPY_CODE","example":"SPRING10"},
                {"type":"FLOW","text":"Book","flow_id":"123456","flow_action":"NAVIGATE","navigate_screen":"START"},
                {"type":"VOICE_CALL","text":"Call"}]}])")
                .dump());
  EXPECT_EQ(t["name"], "order_ready");
  EXPECT_EQ(t["category"], "UTILITY");
  // A fresh submission is pending both locally and at Meta, and metaSource is local.
  EXPECT_EQ(t["reviewStatus"], "pending");
  EXPECT_EQ(t["metaStatus"], "PENDING");
  EXPECT_EQ(t["accountId"], account);
  EXPECT_EQ(t["metaSource"], "local");
  EXPECT_EQ(t["metaSyncedAt"], TestApp::kStart);
  std::string meta_id = t["metaTemplateId"];
  EXPECT_EQ(app.count("SELECT count(*) FROM meta_cloud_accounts WHERE app_id='5550001'"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_submitted' AND entity_id='" +
                      t["id"].get<std::string>() + "'"),
            1);

  // Submitting again edits the same Meta template.
  api.clear_requests();
  // The resubmission carries the saved id and no app id.
  ojson again = tmpl;
  again["id"] = t["id"];
  auto edited = app.ok("submit_meta_template", submit_input(again));
  ASSERT_EQ(posts().size(), 1u);
  // An edit is a single POST to the existing Meta template's own path, without the name, and the
  // local row is reused.
  EXPECT_EQ(posts()[0].path, "/v24.0/" + meta_id);
  EXPECT_EQ(json::parse(posts()[0].body).contains("name"), false);
  EXPECT_EQ(edited["metaTemplateId"], meta_id);
  EXPECT_EQ(edited["reviewStatus"], "pending");
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 1);
}

// Media headers need an uploaded sample before the template is posted; the none and location kinds
// need none.
TEST_F(MetaSubmitTest, EachHeaderKindReachesMetaAndMediaSamplesUploadFirst) {
  struct Case {
    std::string type, kind, mime, ext;
    std::string header_json;
  };
  const Case cases[] = {
      {"none", "", "", "", ""},
      {"location", "", "", "", R"({"type":"HEADER","format":"LOCATION"})"},
      {"image", "image", "image/jpeg", "jpg", R"({"type":"HEADER","format":"IMAGE","example":{"header_handle":["H"]}})"},
      {"video", "video", "video/mp4", "mp4", R"({"type":"HEADER","format":"VIDEO","example":{"header_handle":["H"]}})"},
      {"document", "document", "application/pdf", "pdf",
       R"({"type":"HEADER","format":"DOCUMENT","example":{"header_handle":["H"]}})"},
  };
  // Counts the cases that have a header; the none case skips the increment, so 4 of the 5 cases
  // count.
  int n = 0;
  for (const auto& c : cases) {
    api.clear_requests();
    ojson tmpl = draft("header_" + c.type, named_config({{"type", c.type}}));
    if (!c.kind.empty()) tmpl["attachmentId"] = attachment(c.kind, c.mime, c.ext);
    app.ok("submit_meta_template", submit_input(tmpl, "5550001"));
    auto p = posts();
    json components = posted_template()["components"];
    if (c.header_json.empty()) {
      EXPECT_EQ(components[0]["type"], "BODY") << c.type;
      continue;
    }
    std::string header = components[0].dump();
    if (!c.kind.empty()) {
      // Media takes three posts, in order. The first opens an upload session on the app id with
      // the file's MIME type, the second sends the 64 bytes to upload:<session>, and the third
      // posts the template.
      ASSERT_EQ(p.size(), 3u) << c.type;
      EXPECT_EQ(p[0].path, "/v24.0/5550001/uploads");
      EXPECT_EQ(p[0].params.find("file_type")->second, c.mime);
      EXPECT_EQ(p[1].path.rfind("/v24.0/upload:", 0), 0u);
      EXPECT_EQ(p[1].body, std::string(64, 'x'));
      std::string handle = components[0]["example"]["header_handle"][0];
      EXPECT_EQ(handle.rfind("handle.", 0), 0u);
      // The handle comes from the fake, so it is replaced by H before the header is compared.
      header.replace(header.find(handle), handle.size(), "H");
    }
    EXPECT_EQ(header, json::parse(c.header_json).dump()) << c.type;
    ++n;
  }
  EXPECT_EQ(n, 4);
  // A media header without a sample never reaches Meta.
  api.clear_requests();
  // The image header has no attachmentId, so submission stops before any upload or post.
  auto e = app.err("submit_meta_template", submit_input(draft("header_bare", named_config({{"type", "image"}})), "5550001"));
  EXPECT_EQ(error_line(e), "VALIDATION_ERROR a media sample is required for this Meta template header");
  EXPECT_TRUE(posts().empty());
}

// Every case breaks one local rule and must fail before any Graph request or audit event.
TEST_F(MetaSubmitTest, LocalRulesRefuseBeforeAnyRequest) {
  std::string archived = local_template("old_one", "en_US", account)["id"];
  app.ok("archive_reply_template", {{"input", {{"id", archived}, {"kind", "template"}, {"confirmed", true}}}});
  local_template("taken_name", "en_US", account);
  // Takes t by value, so each case changes its own copy of the draft.
  auto with = [](ojson t, const std::string& key, ojson value) {
    t[key] = value;
    return t;
  };
  ojson cfg = named_config();
  ojson no_map = cfg;
  // A non-string key leaves the body's first_name variable without a mapping.
  no_map["bodyParameters"] = ojson::array({{{"key", 5}, {"value", "x"}}});
  ojson cfg100 = cfg;
  cfg100["bodyParameters"].push_back({{"key", "100"}, {"value", "x"}});
  ojson map_object = cfg;
  // An object instead of an array is refused as a malformed mapping, not as a missing one.
  map_object["bodyParameters"] = ojson::object();
  struct Case {
    ojson tmpl;
    ojson app_id;
    std::string error;
  };
  const std::string name_msg = "VALIDATION_ERROR template name must use lowercase letters, numbers, and underscores";
  const std::string body_msg = "VALIDATION_ERROR Meta template body must contain 1 to 4096 characters";
  const std::string edge_msg = "VALIDATION_ERROR Meta does not allow a variable at the start or end of the template body";
  // Names allow lowercase letters, digits and underscores up to 512 characters, so 513 fails. A
  // variable counts as being at the edge even behind leading spaces or before a trailing newline.
  const Case cases[] = {
      {draft("Order"), nullptr, name_msg},
      {draft("order-ready"), nullptr, name_msg},
      {draft(""), nullptr, name_msg},
      {draft(std::string(513, 'a')), nullptr, name_msg},
      {with(draft(), "language", "en_us"), nullptr, "VALIDATION_ERROR invalid Meta template language code"},
      {draft("order_ready", cfg, std::string(4097, 'b')), nullptr, body_msg},
      {draft("order_ready", cfg, "   "), nullptr, body_msg},
      {draft("order_ready", cfg, " {{1}} is your code"), nullptr, edge_msg},
      {draft("order_ready", cfg, "Your code is {{code}}\n"), nullptr, edge_msg},
      {with(draft(), "category", "promo"), nullptr,
       "VALIDATION_ERROR Meta template category must be Marketing, Utility, or Authentication"},
      {with(draft(), "metaTemplateConfig", nullptr), nullptr, "VALIDATION_ERROR Meta template configuration is required"},
      {draft("order_ready", map_object), nullptr, "VALIDATION_ERROR Meta template mappings are invalid"},
      {draft("order_ready", no_map), nullptr,
       "VALIDATION_ERROR every Meta template variable requires a sample and CRM mapping"},
      {draft(), "1234", "VALIDATION_ERROR the Meta app ID must contain 5 to 32 digits"},
      {draft(), "12a45", "VALIDATION_ERROR the Meta app ID must contain 5 to 32 digits"},
      {with(draft(), "attachmentId", "missing"), nullptr, "NOT_FOUND"},
      // What the save after Meta's answer would refuse is refused first.
      {with(draft(), "id", archived), nullptr, "CONFLICT archived templates cannot be changed"},
      {with(draft(), "id", "no-such-template"), nullptr, "NOT_FOUND"},
      {draft("taken_name"), nullptr, "CONFLICT an active template already uses that name"},
      {with(draft(), "kind", "quick_reply"), nullptr, "VALIDATION_ERROR invalid template kind"},
      {draft("order_ready", cfg100, "Hi {{first_name}}, code {{100}} here."), nullptr,
       "VALIDATION_ERROR template variables must use {{field_name}} syntax"},
      {draft("order_ready", named_config({{"type", "none"}}, ojson::object())), nullptr,
       "VALIDATION_ERROR invalid Meta template buttons"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_line(app.err("submit_meta_template", submit_input(c.tmpl, c.app_id))), c.error) << c.tmpl.dump();
  EXPECT_EQ(error_line(app.err("submit_meta_template", {{"input", {{"accountId", std::string(101, 'a')}, {"appId", nullptr},
                                                                  {"template", draft()}}}})),
            "VALIDATION_ERROR invalid account identifier");
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_submitted'"), 0);

  // The edges of the same rules pass.
  auto ok_body = app.ok("submit_meta_template", submit_input(draft("order_ready", cfg, "Hi {{first_name}}, see {{first_name}}.")));
  // A variable used twice still passes, and the missing language becomes en_US.
  EXPECT_EQ(ok_body["language"], "en_US");
  // 512 characters is the longest name accepted, and this body is exactly 4096 characters: 4079
  // b's plus the 17 characters of " {{first_name}} x".
  EXPECT_EQ(app.ok("submit_meta_template", submit_input(draft(std::string(512, 'a'), cfg, std::string(4079, 'b') + " {{first_name}} x")))
                ["name"],
            std::string(512, 'a'));
}

// A rejected POST must leave the row, the account's app id and the audit log unchanged.
TEST_F(MetaSubmitTest, ATransportFailureLeavesTheTemplateAsItWas) {
  std::string id = local_template("order_ready", "en_US", account, named_config())["id"];
  auto before = row("id='" + id + "'");
  // The template creation POST answers with a Graph error; no media is involved, so nothing is
  // uploaded first.
  api.script({.method = "POST", .path_suffix = "/message_templates", .status = 400,
              .body = R"({"error":{"message":"Invalid parameter","type":"OAuthException","code":100}})"});
  ojson tmpl = draft();
  tmpl["id"] = id;
  auto e = app.err("submit_meta_template", submit_input(tmpl, "5550001"));
  EXPECT_TRUE(e.contains("code"));
  // The whole row equals the one read before, so no column was written.
  EXPECT_EQ(row("id='" + id + "'"), before);
  // App id 5550001 is stored only after a successful submission.
  EXPECT_EQ(app.count("SELECT count(*) FROM meta_cloud_accounts WHERE app_id IS NOT NULL"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.meta_submitted'"), 0);
}

// ---------------------------------------------------------------- mapping

TEST_F(MetaTemplatesTest, MappingFillsValuesWithoutChangingTheStructure) {
  // Mapping changes only values inside the stored config, never its header type or its set of
  // buttons. This stored header has a parameter key set to null, and that key still gets filled.
  ojson stored{{"parameterFormat", "named"},
               {"bodyParameters", {{{"key", "a"}, {"value", "1"}}, {{"key", "b"}, {"value", "2"}}}},
               {"header", {{"type", "video"}, {"text", ""}, {"parameter", nullptr}}},
               {"footer", ""},
               {"buttons", {{{"type", "phone_number"}, {"text", "Call"}, {"value", "+60"}},
                            {{"type", "quick_reply"}, {"text", "Yes"}, {"value", "y"}}}}};
  std::string id = local_template("mapped", "en_US", account)["id"];
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_config_json=?1 WHERE id=?2", stored.dump(), id); });
  // "absent" leaves attachmentId out of the input; any other value, null included, is sent.
  auto map = [&](ojson config, ojson attachment = "absent") {
    ojson in{{"id", id}, {"metaTemplateConfig", config}};
    if (attachment != "absent") in["attachmentId"] = attachment;
    return app.call("update_template_mapping", {{"input", in}});
  };
  auto config = [&] { return json::parse(row("id='" + id + "'")["meta_config_json"].get<std::string>()); };

  EXPECT_EQ(error_line(map(ojson{{"bodyParameters", ojson::object()}}).value), "VALIDATION_ERROR template mappings are invalid");
  EXPECT_EQ(error_line(map(nullptr).value), "VALIDATION_ERROR template mappings are invalid");
  // Later duplicates win (a gets "later"), the non-string 7 leaves b at "2", and the unknown key
  // zz is ignored.
  auto r = map(ojson{{"bodyParameters", {{{"key", "a"}, {"value", "x"}}, {{"key", "a"}, {"value", "later"}},
                                         {{"key", "b"}, {"value", 7}}, {{"key", "zz"}, {"value", "ignored"}}}},
                     {"header", {{"parameter", {{"value", "{{company}}"}}}}},
                     {"buttons", {{{"type", "quick_reply"}, {"value", "first"}}, {{"value", "second"}}}}});
  ASSERT_TRUE(r.is_ok()) << r.value.dump();
  EXPECT_EQ(r.value["id"], id);
  auto c = config();
  EXPECT_EQ(c["bodyParameters"].dump(), R"([{"key":"a","value":"later"},{"key":"b","value":"2"}])");
  EXPECT_EQ(c["header"]["parameter"].dump(), R"({"value":"{{company}}"})");
  // Buttons match by position, not by the input's type: the phone button keeps +60, and the quick
  // reply takes "second".
  EXPECT_EQ(c["buttons"][0]["value"], "+60");
  EXPECT_EQ(c["buttons"][1]["value"], "second");
  EXPECT_EQ(c["header"]["type"], "video");
  // One input button: the first stored one is a phone button, so nothing changes.
  ASSERT_TRUE(map(ojson{{"bodyParameters", ojson::array()}, {"buttons", {{{"value", "again"}}}}}).is_ok());
  // An empty bodyParameters leaves existing values untouched, and the one input button meets the
  // phone button, which does not take it.
  EXPECT_EQ(config()["buttons"][1]["value"], "second");
  EXPECT_EQ(config()["bodyParameters"][0]["value"], "later");

  // Attachments must match the media header.
  std::string image = "att-img", video = "att-vid", voice = "att-voice";
  // Three attachments of different kinds are registered, to check each against the stored video
  // header.
  app.db([&](Connection& cn) {
    for (auto [aid, kind] : {std::pair{image, "image"}, {video, "video"}, {voice, "voice"}})
      cn.execute("INSERT INTO reusable_attachments(id,workspace_id,original_filename,safe_relative_path,mime_type,"
                 "byte_size,kind,created_at) VALUES(?1,'local','f',?1,'x/y',1,?2,1)",
                 aid, kind);
  });
  const std::string mismatch = "VALIDATION_ERROR sending attachment must match the stored Meta media header type";
  EXPECT_EQ(error_line(map(ojson{{"bodyParameters", ojson::array()}}, image).value), mismatch);
  EXPECT_EQ(error_line(map(ojson{{"bodyParameters", ojson::array()}}, voice).value), mismatch);
  EXPECT_EQ(error_line(map(ojson{{"bodyParameters", ojson::array()}}, "missing").value), "NOT_FOUND");
  // The attachment id is trimmed and stored in the row's attachment_id column, not in the config.
  ASSERT_TRUE(map(ojson{{"bodyParameters", ojson::array()}}, " " + video + " ").is_ok());
  EXPECT_EQ(row("id='" + id + "'")["meta_config_json"].get<std::string>().find("attachment"), std::string::npos);
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates WHERE attachment_id='" + video + "'"), 1);
  // null keeps the current attachment, while a blank id clears it.
  ASSERT_TRUE(map(ojson{{"bodyParameters", ojson::array()}}, nullptr).is_ok());
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates WHERE attachment_id='" + video + "'"), 1);
  ASSERT_TRUE(map(ojson{{"bodyParameters", ojson::array()}}, "   ").is_ok());
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates WHERE attachment_id IS NOT NULL"), 0);
  // Five successful mapping calls give five audit events; refused calls write none.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.mapping_updated'"), 5);

  // A flow button takes both texts; a stored header without a parameter ignores the input's.
  ojson flow{{"parameterFormat", "named"}, {"bodyParameters", ojson::array()}, {"header", {{"type", "none"}}},
             {"footer", ""}, {"buttons", {{{"type", "flow"}, {"text", "Go"}, {"value", ""}, {"flowActionData", "{}"}}}}};
  app.db([&](Connection& cn) { cn.execute("UPDATE message_templates SET meta_config_json=?1 WHERE id=?2", flow.dump(), id); });
  // The stored header has no parameter key, so the input's header value is dropped. The flow
  // button takes both its value and flowActionData.
  ASSERT_TRUE(map(ojson{{"bodyParameters", ojson::array()}, {"header", {{"parameter", {{"value", "x"}}}}},
                        {"buttons", {{{"value", "screen"}, {"flowActionData", R"({"a":1})"}}}}})
                  .is_ok());
  EXPECT_EQ(config()["buttons"][0]["flowActionData"], R"({"a":1})");
  EXPECT_EQ(config()["buttons"][0]["value"], "screen");
  EXPECT_FALSE(config()["header"].contains("parameter"));

  // Unreadable, archived or unknown.
  app.db([&](Connection& cn) { cn.execute("UPDATE message_templates SET meta_config_json='\"text\"' WHERE id=?1", id); });
  ASSERT_TRUE(map(ojson{{"bodyParameters", ojson::array()}}).is_ok());  // JSON, just not an object: nothing to fill
  EXPECT_EQ(error_line(app.err("update_template_mapping", {{"input", {{"id", "nope"}, {"metaTemplateConfig", ojson::object()}}}})),
            "NOT_FOUND");
  // Once archived, the template is treated as not found.
  app.ok("archive_reply_template", {{"input", {{"id", id}, {"kind", "template"}, {"confirmed", true}}}});
  EXPECT_EQ(error_line(map(ojson{{"bodyParameters", ojson::array()}}).value), "NOT_FOUND");
}

// Reads a stored config, filling in parameterFormat numbered and empty bodyParameters and buttons,
// keeping header and footer, and dropping extra. Duplicate keys, a non-array buttons value and
// non-JSON text give nothing.
TEST_F(MetaTemplatesTest, AStoredConfigurationReadsWithTheCampaignDefaults) {
  using meta_template_sync::read_stored_meta_config;
  auto c = read_stored_meta_config(R"({"header":{"type":"text","text":"Hi"},"footer":"F","extra":1})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->dump(), R"({"parameterFormat":"numbered","header":{"type":"text","text":"Hi"},"bodyParameters":[],"buttons":[],"footer":"F"})");
  EXPECT_FALSE(read_stored_meta_config(R"({"footer":"a","footer":"b"})"));
  EXPECT_FALSE(read_stored_meta_config(R"({"buttons":{}})"));
  EXPECT_FALSE(read_stored_meta_config("not json"));
}

// ---------------------------------------------------------------- deletion

TEST_F(MetaSubmitTest, DeletionRemovesAtMetaThenLocally) {
  // A local-only template is deleted without any request; a linked one must be removed at Meta
  // before its row goes.
  auto del = [&](const std::string& id, ojson kind = "template", bool confirmed = true) {
    return app.call("delete_reply_template", {{"input", {{"id", id}, {"kind", kind}, {"confirmed", confirmed}}}});
  };
  std::string local = local_template("local_only")["id"];
  // Deletion needs confirmed set to true and kind set to template.
  EXPECT_EQ(error_line(del(local, "template", false).value),
            "VALIDATION_ERROR permanently deleting a template requires confirmation");
  EXPECT_EQ(error_line(del(local, "quick_reply").value), "VALIDATION_ERROR invalid template kind");
  ASSERT_TRUE(del(local).is_ok());
  EXPECT_TRUE(del(local).value["code"] == "NOT_FOUND");
  // The local-only template never caused a Graph request.
  EXPECT_EQ(api.request_count(), 0u);

  // Submitted with no app id and no media, so only the template is posted.
  auto linked = app.ok("submit_meta_template", submit_input(draft()));
  std::string id = linked["id"];
  // The template is archived first; an archived linked template can still be deleted.
  app.ok("archive_reply_template", {{"input", {{"id", id}, {"kind", "template"}, {"confirmed", true}}}});
  api.clear_requests();
  // The next DELETE answers 200 but with success false; .once makes the following DELETE succeed
  // normally.
  api.script({.method = "DELETE", .status = 200, .body = R"({"success":false})", .once = true});
  EXPECT_EQ(error_line(del(id).value), "TRANSPORT_UNAVAILABLE META_TEMPLATE_DELETE_NOT_CONFIRMED");
  // The failed deletion at Meta keeps the local row.
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates WHERE id='" + id + "'"), 1);
  ASSERT_TRUE(del(id).is_ok());
  auto reqs = api.requests();
  // Counted since clear_requests: the refused DELETE and the successful one.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].method, "DELETE");
  EXPECT_EQ(reqs[1].path, "/v24.0/102030405/message_templates");
  // Deleted by both Meta id and name, under the account's business account id.
  EXPECT_EQ(reqs[1].params.find("hsm_id")->second, linked["metaTemplateId"]);
  EXPECT_EQ(reqs[1].params.find("name")->second, "order_ready");
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 0);
  // One audit event per successful deletion: the local-only template and the linked one.
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type='message_template.deleted'"), 2);

  // A Meta id without an account cannot be deleted at Meta, so the row is kept.
  std::string orphan = local_template("orphan")["id"];
  app.db([&](Connection& c) { c.execute("UPDATE message_templates SET meta_template_id='99999' WHERE id=?1", orphan); });
  EXPECT_EQ(error_line(del(orphan).value), "CONFLICT the Meta template is not linked to an account");
  EXPECT_EQ(app.count("SELECT count(*) FROM message_templates"), 1);
}
