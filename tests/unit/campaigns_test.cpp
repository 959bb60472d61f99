// Campaign authoring through the command surface: saving and loading drafts,
// the validation messages, the campaign list, cloning and deleting.
#include <gtest/gtest.h>

#include "fakes/test_app.h"

namespace {

// A template-mode draft that exercises most of the normalisation. The name and template name carry
// surrounding spaces, and the body's numbered variables are mapped by bodyParameters in body
// order. The second button carries a flowId key that the stored configuration drops. Recurrence is
// on with interval 2, unit month and day 15.
const char* kTemplateDraft = R"({
  "accountId": "acc",
  "name": "  Raya promo  ",
  "messageBody": "Hi {{1}}, your code is {{2}}",
  "deliveryMode": "meta_template",
  "metaTemplateName": " raya_promo ",
  "metaTemplateLanguage": "en_US",
  "metaTemplateConfig": {
    "parameterFormat": "numbered",
    "bodyParameters": [{"key": "1", "value": "{{first_name}}"}, {"key": "2", "value": "RAYA"}],
    "header": {"type": "text", "text": "Hello {{1}}", "parameter": {"key": "1", "value": "{{first_name}}"}},
    "footer": "Reply STOP to opt out",
    "buttons": [
      {"type": "quick_reply", "text": "Yes", "value": "yes"},
      {"type": "url", "text": "Shop", "value": "https://shop.example.com/raya", "flowId": "ignored"},
      {"type": "url", "text": "Track", "value": "{{order}}", "urlType": "dynamic"}
    ]
  },
  "unknownConsentPolicy": "exclude",
  "missingValueBehavior": "block",
  "attachmentId": null,
  "variantMode": "single",
  "source": {"sourceType": "tag", "entityId": "tag-1", "filters": {"consentStates": ["opted_in"]}},
  "recurrence": {"enabled": true, "interval": 2, "unit": "month", "monthDay": 15}
})";

// The smallest session-text draft that saves. Tests patch it through draft() so that one field at
// a time breaks a rule. It has no recurrence, no template fields and no variants key.
const char* kTextDraft = R"({
  "accountId": "acc", "name": "Plain", "messageBody": "Hello {{first_name}}", "deliveryMode": "session_text",
  "unknownConsentPolicy": "warn", "missingValueBehavior": "empty", "variantMode": "single",
  "source": {"sourceType": "all_contacts"}
})";

// Parses a base draft and applies a shallow patch to its top-level keys. Each patch key replaces
// the same key, and nested objects are replaced whole, not merged. A null under a key starting
// with '-' instead erases the key named by the rest, so {"-source", nullptr} removes source. A
// null under a plain key is kept as an explicit null.
ojson draft(const char* base, const ojson& patch = ojson::object()) {
  ojson d = ojson::parse(base);
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    // rfind from position 0 can only match at the start, so this is a prefix test for '-'.
    if (it.value().is_null() && it.key().rfind("-", 0) == 0) d.erase(it.key().substr(1));
    else d[it.key()] = it.value();
  }
  return d;
}

// gtest builds a new fixture object for each test, so every test gets its own TestApp and the two
// accounts from SetUp.
class Campaigns : public ::testing::Test {
 protected:
  // Adds two connected accounts. The display name of 'acc' comes back as accountName on saved
  // drafts, and 'acc2' exists only for the list's account filter. A draft naming any other account
  // id passes validation but fails in the database.
  void SetUp() override {
    app.db([](Connection& c) {
      c.execute(
          "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, "
          "created_at, updated_at) VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 1), "
          "('acc2', 'local', 'Other', 'meta_cloud', 'connected', 1, 1)");
      return 0;
    });
  }
  // Runs the save command with the draft under the input argument and returns its success payload.
  ojson save(const ojson& d) { return app.ok("save_campaign_draft", {{"input", d}}); }
  // Flattens an expected failure into 'CODE: detail' so each case compares one string. A missing
  // or non-string detailSafe leaves nothing after the colon.
  std::string save_error(const ojson& d) {
    ojson e = app.err("save_campaign_draft", {{"input", d}});
    return e["code"].get<std::string>() + ": " + (e["detailSafe"].is_string() ? e["detailSafe"].get<std::string>() : "");
  }
  // Writes the status column directly, so a test can place a campaign in running or scheduled
  // without any send or schedule command.
  void set_status(const std::string& id, const std::string& status) {
    app.db([&](Connection& c) { return c.execute("UPDATE campaigns SET status = ?1 WHERE id = ?2", status, id); });
  }
  // Inserts one snapshot recipient whose destination is '+6012' followed by its id, always with an
  // opted_in consent snapshot. The optional error code, final check time, snapshot time and
  // variant let the list tests steer counts, lastErrorCode ordering and variant references.
  void add_recipient(const std::string& campaign, const std::string& id, const std::string& status,
                     std::optional<std::string> code = std::nullopt, std::optional<int64_t> checked = std::nullopt,
                     int64_t snapshot = 1, std::optional<std::string> variant = std::nullopt) {
    app.db([&](Connection& c) {
      return c.execute(
          "INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status, "
          "last_error_code, final_checked_at, snapshot_at, variant_id) VALUES (?1, ?2, ?3, 'opted_in', ?4, ?5, ?6, ?7, ?8)",
          id, campaign, "+6012" + id, status, code, checked, snapshot, variant);
    });
  }
  // Holds the database and clock that the commands run against. db() runs a lambda on a connection
  // and returns the lambda's result.
  TestApp app;
};

}  // namespace

// Saves the template draft, checks what the columns and JSON texts hold, then loads the draft and
// saves it again. The save result already shows the trimmed name, draft status and source type.
TEST_F(Campaigns, DraftRoundTripKeepsTheStoredJsonAndComesBackInOrder) {
  ojson saved = save(draft(kTemplateDraft));
  std::string id = saved["id"];
  EXPECT_EQ(saved["name"], "Raya promo");
  EXPECT_EQ(saved["status"], "draft");
  EXPECT_EQ(saved["sourceType"], "tag");
  EXPECT_EQ(saved["accountName"], "Shop");
  // Comparing dumps pins key order, so recurrence comes back with its keys in this order and
  // monthDay kept for a monthly unit.
  EXPECT_EQ(saved["recurrence"].dump(), R"({"enabled":true,"interval":2,"unit":"month","monthDay":15})");

  auto stored = app.db([&](Connection& c) {
    return std::make_pair(
        *c.scalar_text("SELECT meta_template_config_json FROM campaigns WHERE id = ?1", id),
        *c.scalar_text("SELECT source_definition_json FROM campaign_recipient_sources WHERE campaign_id = ?1", id));
  });
  // The stored configuration is normalised, not copied. The header gains four empty location
  // fields, every button gains an empty flowActionData, urlType stays only on the button that gave
  // it, and the stray flowId is gone.
  EXPECT_EQ(stored.first,
            R"({"parameterFormat":"numbered","bodyParameters":[{"key":"1","value":"{{first_name}}"},{"key":"2","value":"RAYA"}],)"
            R"("header":{"type":"text","text":"Hello {{1}}","parameter":{"key":"1","value":"{{first_name}}"},"latitude":"",)"
            R"("longitude":"","locationName":"","locationAddress":""},"footer":"Reply STOP to opt out","buttons":[)"
            R"({"type":"quick_reply","text":"Yes","value":"yes","flowActionData":""},)"
            R"({"type":"url","text":"Shop","value":"https://shop.example.com/raya","flowActionData":""},)"
            R"({"type":"url","text":"Track","value":"{{order}}","urlType":"dynamic","flowActionData":""}]})");
  // The source definition is filled out in full. Lists that were not given become [],
  // single-valued filters that were not given become null, and consentStates keeps the given list.
  EXPECT_EQ(stored.second,
            R"({"sourceType":"tag","entityId":"tag-1","contactIds":[],"pastedRecipients":[],"filters":{"consentState":null,)"
            R"("consentStates":["opted_in"],"leadSourceIds":[],"tagIds":[],"preferredLanguage":null,"countryCallingCode":null,)"
            R"("customerType":null}})");
  // Reads the plain columns to confirm that ' raya_promo ' is stored trimmed and that a monthly
  // recurrence stores both its unit and its day.
  auto row = app.db([&](Connection& c) {
    Statement st = c.prepare(
        "SELECT meta_template_name, meta_template_language, recurrence_unit, recurrence_month_day FROM campaigns WHERE id = ?1");
    st.bind_all(id);
    st.step();
    return st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + std::to_string(st.i64(3));
  });
  EXPECT_EQ(row, "raya_promo|en_US|month|15");

  ojson loaded = app.ok("get_campaign_draft", {{"input", {{"campaignId", id}}}});
  std::vector<std::string> keys;
  for (auto it = loaded.begin(); it != loaded.end(); ++it) keys.push_back(it.key());
  // Loading returns keys in this fixed order and includes variants although the saved draft sent
  // no variants key.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "accountId", "name", "messageBody", "deliveryMode", "metaTemplateName",
                                            "metaTemplateLanguage", "metaTemplateConfig", "unknownConsentPolicy",
                                            "missingValueBehavior", "attachmentId", "variantMode", "variants", "source",
                                            "recurrence"}));
  EXPECT_EQ(loaded["id"], id);
  EXPECT_EQ(loaded["name"], "Raya promo");
  EXPECT_EQ(loaded["metaTemplateName"], "raya_promo");
  EXPECT_TRUE(loaded["attachmentId"].is_null());
  // The loaded configuration and source are exactly the stored texts, so a load followed by a save
  // cannot drift.
  EXPECT_EQ(loaded["metaTemplateConfig"].dump(), stored.first);
  EXPECT_EQ(loaded["source"].dump(), stored.second);

  // What was loaded saves again unchanged (the editor's round trip).
  ojson again = save(loaded);
  // The loaded draft carries its id, so saving it updates the same campaign rather than creating a
  // second one.
  EXPECT_EQ(again["id"], id);
  EXPECT_EQ(app.ok("get_campaign_draft", {{"input", {{"campaignId", id}}}}), loaded);
  // The source row is replaced, not added per save. Each save still writes its own
  // campaign.draft_saved audit event, which makes two.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipient_sources"), 1);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'campaign.draft_saved' AND entity_type = 'campaign'"), 2);
}

// With recurrence disabled, the unit is stored as NULL but the interval 5 is kept. A template name
// of only spaces is stored as NULL.
TEST_F(Campaigns, PlainTextDraftLoadsWithDefaultsAndRecurrenceOff) {
  ojson saved = save(draft(kTextDraft, {{"recurrence", {{"enabled", false}, {"interval", 5}, {"unit", "week"}}},
                                        {"metaTemplateName", "   "}}));
  std::string id = saved["id"];
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE recurrence_unit IS NULL AND recurrence_interval = 5 "
                      "AND meta_template_name IS NULL"),
            1);
  ojson loaded = app.ok("get_campaign_draft", {{"input", {{"campaignId", id}}}});
  // On load a NULL unit comes back as day and monthDay as null, and a text draft's configuration
  // loads with the numbered format.
  EXPECT_EQ(loaded["recurrence"].dump(), R"({"enabled":false,"interval":5,"unit":"day","monthDay":null})");
  EXPECT_EQ(loaded["metaTemplateConfig"]["parameterFormat"], "numbered");
  EXPECT_TRUE(loaded["metaTemplateName"].is_null());

  // A row that predates the configuration column holds '{}'.
  app.db([&](Connection& c) {
    // An empty configuration object loads with a complete header of type none, a null parameter
    // and empty location fields.
    return c.execute("UPDATE campaigns SET meta_template_config_json = '{}' WHERE id = ?1", id);
  });
  loaded = app.ok("get_campaign_draft", {{"input", {{"campaignId", id}}}});
  EXPECT_EQ(loaded["metaTemplateConfig"]["header"].dump(),
            R"({"type":"none","text":"","parameter":null,"latitude":"","longitude":"","locationName":"","locationAddress":""})");
}

// Each case changes one or two fields of a valid draft and expects exactly one VALIDATION_ERROR
// message. No failing case may write a row.
TEST_F(Campaigns, EveryValidationMessage) {
  // Builds configurations from JSON text. draft() replaces metaTemplateConfig whole, so only the
  // fields named in a case are sent.
  auto cfg = [](const char* json) { return ojson::parse(json); };
  // Two leading spaces plus 119 letters make 121 characters, or 119 after trimming. The case
  // expects the required-fields message while 120 letters pass further down, so the draft save
  // counts the name before trimming.
  std::string s119 = "  " + std::string(119, 'a');
  // One character over the 4,096 body limit.
  std::string long_body(4097, 'x');
  // Pairs one draft with the full 'CODE: detail' string its save must produce.
  struct Case {
    ojson input;
    std::string want;
  };
  // The bodyParameters case fails although keys 1 and 2 are present, because they come in the
  // wrong order. A value of one space counts as empty. A header key ' 1' is not trimmed and so
  // misses {{1}}, and {{0}} fails the numbered format.
  const std::string V = "VALIDATION_ERROR: ";
  // Where a case breaks two rules, the expected message shows which check runs first: the consent
  // policy 'Exclude' is reported ahead of the delivery mode 'sms'. Enum values are case-sensitive
  // throughout ('Day', 'Exclude', 'Named', 'Text'), and 'en_us' fails only on the case of its
  // region. A month recurrence with interval 0 and day 0 reports the interval first.
  std::vector<Case> cases = {
      {draft(kTextDraft, {{"recurrence", {{"enabled", true}, {"unit", "Day"}}}}), V + "choose a valid campaign restart interval"},
      {draft(kTextDraft, {{"recurrence", {{"enabled", true}, {"unit", "month"}, {"interval", 0}, {"monthDay", 0}}}}),
       V + "choose a valid campaign restart interval"},
      {draft(kTextDraft, {{"recurrence", {{"enabled", true}, {"unit", "month"}, {"monthDay", 32}}}}),
       V + "monthly campaign restart day must be between 1 and 31"},
      {draft(kTextDraft, {{"name", s119}}), V + "campaign account, name, and a message up to 4,096 characters are required"},
      {draft(kTextDraft, {{"messageBody", long_body}}), V + "campaign account, name, and a message up to 4,096 characters are required"},
      {draft(kTextDraft, {{"accountId", " "}}), V + "campaign account, name, and a message up to 4,096 characters are required"},
      {draft(kTextDraft, {{"unknownConsentPolicy", "Exclude"}, {"deliveryMode", "sms"}}), V + "invalid unknown consent policy"},
      {draft(kTextDraft, {{"missingValueBehavior", "skip"}}), V + "invalid missing-value behavior"},
      {draft(kTextDraft, {{"source", {{"sourceType", "tag"}, {"filters", {{"tagIds", {"t1", " "}}}}}}}),
       V + "invalid campaign recipient filters"},
      {draft(kTextDraft, {{"source", {{"sourceType", "all_contacts"},
                                      {"filters", {{"consentStates", {"opted_in", "opted_in", "unknown", "opted_out"}}}}}}}),
       V + "invalid campaign recipient filters"},
      {draft(kTextDraft, {{"deliveryMode", "sms"}}), V + "invalid campaign delivery mode"},
      {draft(kTemplateDraft, {{"variantMode", "weighted"}}), V + "Meta template campaigns currently require a single message"},
      {draft(kTemplateDraft, {{"missingValueBehavior", "empty"}}),
       V + "Meta template campaigns must exclude recipients with missing parameters"},
      {draft(kTemplateDraft, {{"-deliveryMode", nullptr}, {"metaTemplateName", nullptr}}),
       V + "the Meta template name must use lowercase letters, numbers, and underscores"},
      {draft(kTemplateDraft, {{"metaTemplateName", std::string(513, 'a')}}),
       V + "the Meta template name must use lowercase letters, numbers, and underscores"},
      {draft(kTemplateDraft, {{"metaTemplateLanguage", "en_us"}}), V + "the Meta template language code is invalid"},
      {draft(kTemplateDraft, {{"metaTemplateConfig", cfg(R"({"parameterFormat":"Named"})")}}),
       V + "the Meta template variable format must be Name or Number"},
      {draft(kTemplateDraft, {{"messageBody", "Hi {{1"}}), V + "Meta variables must use {{name}} or {{1}} syntax"},
      {draft(kTemplateDraft, {{"messageBody", "Hi {{1}} }}"}}), V + "Meta variables must use {{name}} or {{1}} syntax"},
      {draft(kTemplateDraft, {{"metaTemplateConfig", cfg(R"({"bodyParameters":[{"key":"2","value":"a"},{"key":"1","value":"b"}]})")}}),
       V + "Meta body variables and parameter mappings must match exactly"},
      {draft(kTemplateDraft, {{"messageBody", "{{First}}"}, {"metaTemplateConfig", cfg(R"({"parameterFormat":"named","bodyParameters":[{"key":"First","value":"x"}]})")}}),
       V + "Meta parameter names must match the selected Name or Number format"},
      {draft(kTemplateDraft, {{"messageBody", "{{1}}"}, {"metaTemplateConfig", cfg(R"({"bodyParameters":[{"key":"1","value":" "}]})")}}),
       V + "Meta parameter values must contain 1 to 1,024 characters"},
      {draft(kTemplateDraft, {{"messageBody", "Hi {{1}}"}, {"metaTemplateConfig", cfg("{}")}}),
       V + "campaign variables must use {{field_name}} syntax"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"footer":"{{1}}"})")}}),
       V + "Meta template footers must be static text up to 60 characters"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"Text"}})")}}),
       V + "the Meta template header type is invalid"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"attachmentId", "att"}, {"metaTemplateConfig", cfg("{}")}}),
       V + "select a media header before choosing a template attachment"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"text","text":" "}})")}}),
       V + "Meta template text headers require up to 60 characters"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"attachmentId", "att"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"text","text":"T"}})")}}),
       V + "text headers cannot include a media attachment"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"text","text":"T {{1}}"}})")}}),
       V + "the Meta text header mapping must match its single optional variable"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"text","text":"T {{1}}","parameter":{"key":" 1","value":"v"}}})")}}),
       V + "the Meta text header variable and mapping must match"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"text","text":"T {{0}}","parameter":{"key":"0","value":"v"}}})")}}),
       V + "Meta parameter names must match the selected Name or Number format"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"image"}})")}}),
       V + "the selected Meta media header requires a reusable attachment"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"attachmentId", "att"}, {"metaTemplateConfig", cfg(R"({"header":{"type":"location","latitude":"1","longitude":"2","locationName":"n","locationAddress":"a"}})")}}),
       V + "Meta location headers require coordinates, name, and address"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", {{"buttons", ojson::array({{{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}, {{"type", "nope"}}})}}}}),
       V + "Meta templates can configure at most 10 buttons"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"buttons":[{"type":"quick_reply","text":"a","value":"a"},{"type":"phone_number","text":"b","value":"1"},{"type":"quick_reply","text":"c","value":"c"}]})")}}),
       V + "the Meta template button combination is invalid"},
      {draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", cfg(R"({"buttons":[{"type":"url","text":"a","value":"https://x.com/{{1}}"}]})")}}),
       V + "the Meta template button configuration is invalid"},
  };
  // Eleven buttons of the invalid type nope report the count limit, so the count is checked before
  // any single button. A location header with all four fields still fails once an attachment is
  // set. Quick replies split by a phone button form an invalid combination.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(save_error(cases[i].input), cases[i].want) << "case " << i;
  // Not one of the failed saves left a campaign row behind.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);

  // The boundaries that pass.
  save(draft(kTextDraft, {{"name", std::string(120, 'n')}, {"messageBody", std::string(4095, 'x') + "\xF0\x9F\x98\x80"}}));
  // A monthly recurrence with no interval or day given passes, and a consentStates list of only
  // repeated opted_in passes. Duplicates alone were therefore not what failed the mixed list
  // above.
  save(draft(kTextDraft, {{"recurrence", {{"enabled", true}, {"unit", "month"}}},
                          {"source", {{"sourceType", "all_contacts"}, {"filters", {{"consentStates", {"opted_in", "opted_in", "opted_in"}}}}}}}));
}

// Saves each button list inside a template draft with the static body 'Hi'. It records only
// whether the save succeeded, not which message came back.
TEST_F(Campaigns, ButtonAndUrlRules) {
  auto button_ok = [&](const ojson& buttons) {
    ojson d = draft(kTemplateDraft, {{"messageBody", "Hi"}, {"metaTemplateConfig", {{"buttons", buttons}}}});
    auto r = app.call("save_campaign_draft", ojson{{"input", d}});
    return r.is_ok();
  };
  // Builds a one-button URL list. kind sets urlType, and when kind is absent no urlType key is
  // sent.
  auto url = [](const std::string& value, std::optional<std::string> kind = std::nullopt) {
    ojson b = {{"type", "url"}, {"text", "Go"}, {"value", value}};
    if (kind) b["urlType"] = *kind;
    return ojson::array({b});
  };
  // One button list and whether its save must succeed.
  struct Case {
    ojson buttons;
    bool ok;
  };
  // With no urlType these pass: an uppercase scheme and host, a scheme without slashes,
  // credentials, a port, a query and a fragment, a bracketed IPv6 host, IPv4 and dotted hex hosts,
  // and a bare {{1}}. With urlType static these fail: an out-of-range IPv4 host, a space in the
  // host, port 99999, ftp, an empty host, a malformed IPv6 literal and a placeholder in the path.
  std::vector<Case> cases = {
      {url("HTTPS://Example.com/a"), true},
      {url("http:example.com"), true},
      {url("https://user:pw@example.com:8080/x?y#z"), true},
      {url("https://[::1]/"), true},
      {url("https://192.168.0.1/"), true},
      {url("https://0x7f.1/"), true},
      {url("https://256.256.256.256/", "static"), false},
      {url("https://exa mple.com/", "static"), false},
      {url("https://example.com:99999/", "static"), false},
      {url("ftp://example.com/", "static"), false},
      {url("https:///", "static"), false},
      {url("https://[1::2::3]/", "static"), false},
      {url("https://example.com/{{1}}", "static"), false},
      {url("{{1}}"), true},
      {url("https://x.com/{{1}}", "dynamic"), false},
      {url("order", "Dynamic"), false},
      {ojson::array({{{"type", "quick_reply"}, {"text", "a"}, {"value", "a"}}, {{"type", "quick_reply"}, {"text", "b"}, {"value", "b"}}, {{"type", "phone_number"}, {"text", "c"}, {"value", "1"}}}), true},
      {ojson::array({{{"type", "phone_number"}, {"text", "c"}, {"value", "1"}}, {{"type", "quick_reply"}, {"text", "a"}, {"value", "a"}}, {{"type", "quick_reply"}, {"text", "b"}, {"value", "b"}}}), true},
      {ojson::array({{{"type", "voice_call"}, {"text", std::string(21, 'v')}}}), false},
      {ojson::array({{{"type", "voice_call"}, {"text", "Call"}, {"ttlMinutes", 0}}}), false},
      {ojson::array({{{"type", "voice_call"}, {"text", "Call"}, {"ttlMinutes", 43200}}}), true},
      {ojson::array({{{"type", "voice_call"}, {"text", "Call"}}}), true},
      {ojson::array({{{"type", "copy_code"}, {"text", "Copy"}, {"value", std::string(21, 'c')}}}), false},
      {ojson::array({{{"type", "flow"}, {"text", "Flow"}, {"value", "tok"}, {"flowActionData", " "}}}), true},
      {ojson::array({{{"type", "flow"}, {"text", "Flow"}, {"value", "tok"}, {"flowActionData", "[1]"}}}), false},
      {ojson::array({{{"type", "flow"}, {"text", "Flow"}, {"value", "tok"}, {"flowActionData", "{\"a\":"}}}), false},
      {ojson::array({url("https://a.com")[0], url("https://b.com")[0], url("https://c.com")[0]}), false},
  };
  // A dynamic button with {{order}} passes in the main draft, but a full URL around {{1}} fails,
  // and 'Dynamic' is not a urlType. Two quick replies with a phone button pass in either order.
  // Three URL buttons fail.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(button_ok(cases[i].buttons), cases[i].ok) << "case " << i;
}

// Voice-call text or copy-code value of 21 characters fails, as does ttlMinutes 0, while 43200 or
// no TTL passes. Blank flow action data passes, but an array or truncated JSON fails.
TEST_F(Campaigns, ArgumentErrorsAreThePlainTexts) {
  struct Case {
    const char* command;
    ojson args;
    const char* want;
  };
  // Each text names the argument and command, then gives the decoding detail. Query and input may
  // also arrive as arrays in field order, hence the length messages: a query takes three
  // positions, and a clone input takes fewer than three. A null deliveryMode is a type error,
  // while a missing source is a missing field.
  std::vector<Case> cases = {
      {"list_campaigns", ojson::object(), "invalid args `query` for command `list_campaigns`: command list_campaigns missing required key query"},
      {"list_campaigns", {{"query", {{"page", 1.5}, {"pageSize", 25}}}},
       "invalid args `query` for command `list_campaigns`: invalid type: floating point `1.5`, expected i64"},
      {"list_campaigns", {{"query", ojson::array({1, 25})}},
       "invalid args `query` for command `list_campaigns`: invalid length 2, expected struct CampaignQuery with 3 elements"},
      {"delete_campaign", {{"input", ojson::object()}}, "invalid args `input` for command `delete_campaign`: missing field `campaignId`"},
      {"get_campaign_draft", {{"input", "x"}},
       "invalid args `input` for command `get_campaign_draft`: invalid type: string \"x\", expected struct CampaignIdInput"},
      {"clone_campaign", {{"input", ojson::array({"a", "b", "c"})}},
       "invalid args `input` for command `clone_campaign`: invalid length 3, expected fewer elements in array"},
      {"save_campaign_draft", {{"input", draft(kTextDraft, {{"deliveryMode", nullptr}})}},
       "invalid args `input` for command `save_campaign_draft`: invalid type: null, expected a string"},
      {"save_campaign_draft", {{"input", draft(kTextDraft, {{"-source", nullptr}})}},
       "invalid args `input` for command `save_campaign_draft`: missing field `source`"},
  };
  // app.plain returns the whole failure text, which is compared exactly.
  for (const auto& c : cases) EXPECT_EQ(app.plain(c.command, c.args), c.want) << c.command;
  // Sent as raw text so that both campaignId keys reach the parser, which rejects the pair instead
  // of keeping either value.
  CommandOutcome dup = app.call("delete_campaign", R"({"input":{"campaignId":"a","campaignId":"b","confirmed":true}})");
  EXPECT_EQ(dup.text, "invalid args `input` for command `delete_campaign`: duplicate field `campaignId`");
}

// Only draft and scheduled campaigns are editable. A running one is refused with CONFLICT and
// keeps its name 'Plain'.
TEST_F(Campaigns, SavingRespectsTheCampaignState) {
  std::string id = save(draft(kTextDraft))["id"];
  set_status(id, "running");
  EXPECT_EQ(save_error(draft(kTextDraft, {{"id", id}, {"name", "Changed"}})),
            "CONFLICT: only a draft or scheduled campaign can be edited");
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE name = 'Plain'"), 1);

  set_status(id, "scheduled");
  // A scheduled campaign saves and stays scheduled instead of returning to draft.
  ojson saved = save(draft(kTextDraft, {{"id", id}, {"name", "Changed"}}));
  EXPECT_EQ(saved["status"], "scheduled");
  EXPECT_EQ(saved["name"], "Changed");

  // An id matching no campaign gets the same CONFLICT, not NOT_FOUND, and the save does not create
  // a campaign under that id.
  EXPECT_EQ(save_error(draft(kTextDraft, {{"id", "no-such-id"}})), "CONFLICT: only a draft or scheduled campaign can be edited");
  // 'acc ' is not trimmed and matches no account row, so it passes validation and the database
  // refuses the write.
  EXPECT_EQ(save_error(draft(kTextDraft, {{"accountId", "acc "}})).substr(0, 15), "DATABASE_ERROR:");
  // With recurrence disabled the interval escapes validation, and interval 0 is left for the
  // database to refuse.
  EXPECT_EQ(save_error(draft(kTextDraft, {{"recurrence", {{"enabled", false}, {"interval", 0}}}})).substr(0, 15),
            "DATABASE_ERROR:");
  // All of the refused saves left only the first campaign.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 1);
}

// A scheduled weighted campaign whose snapshot already points at two of its three variants must
// still accept a resave.
TEST_F(Campaigns, ResavingAScheduledWeightedCampaignKeepsItsVariantRows) {
  // Builds a weighted text draft; an empty id makes a new campaign, and any other id updates that
  // one.
  auto weighted = [&](const std::string& id, ojson variants) {
    ojson d = draft(kTextDraft, {{"variantMode", "weighted"}, {"variants", variants}});
    if (!id.empty()) d["id"] = id;
    return d;
  };
  ojson three = ojson::array({{{"id", "va"}, {"name", "A"}, {"body", "a"}, {"allocation", 40}},
                              {{"id", "vb"}, {"name", "B"}, {"body", "b"}, {"allocation", 30}},
                              {{"id", "vc"}, {"name", "C"}, {"body", "c"}, {"allocation", 30}}});
  std::string id = save(weighted("", three))["id"];
  set_status(id, "scheduled");
  // The snapshot points at two of the variants and may not be rewritten.
  add_recipient(id, "r1", "pending", std::nullopt, std::nullopt, 1, "va");
  add_recipient(id, "r2", "pending", std::nullopt, std::nullopt, 1, "vb");

  ojson reordered = ojson::array({{{"id", "vb"}, {"name", "B2"}, {"body", "b2"}, {"allocation", 50}},
                                  {{"id", "va"}, {"name", "A"}, {"body", "a"}, {"allocation", 50}}});
  // The resave keeps vb and va in the submitted order, with vb's new name, body and allocation,
  // and drops vc.
  ojson saved = save(weighted(id, reordered));
  EXPECT_EQ(saved["variantCount"], 2);
  ojson loaded = app.ok("get_campaign_draft", {{"input", {{"campaignId", id}}}});
  // Loaded variants carry segmentId null, although the saves never sent one.
  EXPECT_EQ(loaded["variants"].dump(),
            R"([{"id":"vb","name":"B2","body":"b2","allocation":50,"segmentId":null},)"
            R"({"id":"va","name":"A","body":"a","allocation":50,"segmentId":null}])");
  // Both snapshot recipients still reference a variant after the resave.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients WHERE variant_id IS NOT NULL"), 2);
}

// Saves five campaigns, then archives one and links one to an occasion run. That leaves three
// listed, newest first.
TEST_F(Campaigns, ListPagesCountsAndLastError) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    // Each save happens 1,000 clock units after the last, giving distinct times to order by.
    app.clock->advance(1000);
    ids.push_back(save(draft(kTextDraft, {{"name", "C" + std::to_string(i)}}))["id"]);
  }
  app.clock->advance(1000);
  std::string other = save(draft(kTextDraft, {{"name", "Other"}, {"accountId", "acc2"}}))["id"];
  app.clock->advance(1000);
  std::string occasion = save(draft(kTextDraft, {{"name", "From an occasion"}}))["id"];
  // An occasion run's campaign is not listed; an archived one neither.
  app.db([&](Connection& c) {
    c.execute("UPDATE campaigns SET archived_at = 5 WHERE id = ?1", ids[0]);
    // The run itself does not matter here, only the link.
    c.exec("PRAGMA foreign_keys = OFF");
    c.execute("INSERT INTO occasion_run_campaigns(id, run_id, campaign_id, language_code, draft_json, created_at, "
              "updated_at) VALUES ('orc', 'run', ?1, 'en', '{}', 1, 1)", occasion);
    c.exec("PRAGMA foreign_keys = ON");
    return 0;
  });

  // Runs list_campaigns with the given query object and returns the page.
  auto page = [&](ojson q) { return app.ok("list_campaigns", {{"query", q}}); };
  ojson p = page({{"page", 1}, {"pageSize", 50}});
  // Three of the five are listed: ids[0] is archived and the occasion campaign is hidden. The
  // newest, other, comes first, then ids[2].
  EXPECT_EQ(p["total"], 3);
  ASSERT_EQ(p["data"].size(), 3u);
  EXPECT_EQ(p["data"][0]["id"], other);
  EXPECT_EQ(p["data"][1]["id"], ids[2]);
  // The page number and size are echoed as the last keys of the result.
  EXPECT_EQ(p.dump().find("\"page\":1,\"pageSize\":50}") != std::string::npos, true);
  // The accountId filter leaves only the campaign saved against acc2.
  EXPECT_EQ(page({{"page", 1}, {"pageSize", 25}, {"accountId", "acc2"}})["total"], 1);
  // Although hidden from the list, the occasion campaign still loads as a draft.
  EXPECT_EQ(app.ok("get_campaign_draft", {{"input", {{"campaignId", occasion}}}})["name"], "From an occasion");

  // Paging saturates: a page far past the end is empty with the true total.
  for (int64_t huge : {int64_t{2}, int64_t{9223372036854775807LL}, int64_t{4611686018427387904LL}}) {
    ojson far = page({{"page", huge}, {"pageSize", 50}});
    EXPECT_TRUE(far["data"].empty()) << huge;
    EXPECT_EQ(far["total"], 3);
    EXPECT_EQ(far["page"], huge);
  }
  // page must be at least 1 and pageSize from 1 to 50, and each bound fails with the same detail.
  for (ojson bad : {ojson{{"page", 0}, {"pageSize", 1}}, ojson{{"page", 1}, {"pageSize", 0}},
                    ojson{{"page", 1}, {"pageSize", 51}}}) {
    ojson e = app.err("list_campaigns", {{"query", bad}});
    EXPECT_EQ(e["detailSafe"], "invalid campaign page bounds");
  }

  // Counts and the last error come from the snapshot tables.
  std::string c = ids[1];
  // Acknowledged counts as accepted, failed and ambiguous both count as failed, and pending counts
  // as neither. Exclusions are counted apart and stay out of totalRecipients: 5 recipients, 1
  // accepted, 2 failed and 2 excluded.
  add_recipient(c, "r1", "acknowledged");
  // Error times: r2 has 50 from its final check, r3 has 70 from its snapshot because it has no
  // final check, and r4 has 60. r3 is newest, so its code wins.
  add_recipient(c, "r2", "failed", "OLDER", 50, 1);
  add_recipient(c, "r3", "ambiguous", "NEWEST_BY_SNAPSHOT", std::nullopt, 70);
  add_recipient(c, "r4", "pending", "TIE_LOW", 60, 1);
  add_recipient(c, "r5", "pending");
  app.db([&](Connection& conn) {
    conn.execute("INSERT INTO campaign_snapshot_exclusions(id, campaign_id, destination_normalized, reason, created_at) "
                 "VALUES ('x1', ?1, '+1', 'invalid', 1), ('x2', ?1, '+2', 'duplicate', 1)", c);
    return 0;
  });
  // Finds campaign c in the first page of 50, or returns a null value if it is not listed.
  auto dto = [&] {
    ojson listed = page({{"page", 1}, {"pageSize", 50}});
    for (const auto& d : listed["data"])
      if (d["id"] == c) return d;
    return ojson();
  };
  ojson d = dto();
  EXPECT_EQ(d["totalRecipients"], 5);
  EXPECT_EQ(d["accepted"], 1);
  EXPECT_EQ(d["failed"], 2);
  EXPECT_EQ(d["excluded"], 2);
  EXPECT_EQ(d["lastErrorCode"], "NEWEST_BY_SNAPSHOT");

  app.db([&](Connection& conn) {
    // r4 becomes acknowledged at 70, tying r3, and keeps its error code. A recipient's code
    // therefore counts toward lastErrorCode whatever its status.
    conn.execute("UPDATE campaign_recipients SET status = 'acknowledged', final_checked_at = 70 WHERE id = 'r4'");
    conn.execute("DELETE FROM campaign_recipients WHERE id = 'r2'");
    conn.execute("DELETE FROM campaign_snapshot_exclusions WHERE id = 'x1'");
    return 0;
  });
  // Now there are 4 recipients: r1 and r4 accepted, r3 failed, and one exclusion left.
  d = dto();
  EXPECT_EQ(d["totalRecipients"], 4);
  EXPECT_EQ(d["accepted"], 2);
  EXPECT_EQ(d["failed"], 1);
  EXPECT_EQ(d["excluded"], 1);
  EXPECT_EQ(d["lastErrorCode"], "TIE_LOW");  // 70 ties 70: the greater recipient id wins

  // The last-error lookup is one seek in its index, not a scan of the snapshot.
  std::string plan = app.db([&](Connection& conn) {
    // Column 3 of EXPLAIN QUERY PLAN holds the detail text. Naming the index and showing no TEMP
    // B-TREE means the index serves the ORDER BY without a separate sort.
    Statement st = conn.prepare(
        "EXPLAIN QUERY PLAN SELECT r.last_error_code FROM campaign_recipients r WHERE r.campaign_id = ?1 AND "
        "r.last_error_code IS NOT NULL ORDER BY coalesce(r.final_checked_at, r.snapshot_at) DESC, r.id DESC LIMIT 1");
    st.bind_all(c);
    std::string out;
    while (st.step()) out += st.text(3) + ";";
    return out;
  });
  EXPECT_NE(plan.find("idx_campaign_recipients_last_error"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

// Clones a completed weighted campaign that has run state and a recipient. The clone keeps the
// settings and variants but starts as a fresh draft.
TEST_F(Campaigns, CloneCopiesSettingsNotHistory) {
  ojson three = ojson::array({{{"id", "v1"}, {"name", "A"}, {"body", "a"}, {"allocation", 40}},
                              {{"id", "v2"}, {"name", "B"}, {"body", "b"}, {"allocation", 30}},
                              {{"id", "v3"}, {"name", "C"}, {"body", "c"}, {"allocation", 30}}});
  std::string src = save(draft(kTextDraft, {{"variantMode", "weighted"}, {"variants", three}}))["id"];
  app.db([&](Connection& c) {
    // Leaves gaps in the sort orders. The clone still lists C last and renumbers the orders
    // densely.
    c.execute("UPDATE campaign_variants SET sort_order = 5 WHERE id = 'v3'");
    c.execute("UPDATE campaign_variants SET sort_order = 2 WHERE id = 'v2'");
    // Run state that must not follow into the clone: status, scheduled time, restart time and run
    // number.
    c.execute("UPDATE campaigns SET status = 'completed', scheduled_at = 9, next_restart_at = 10, current_run_number = 3 "
              "WHERE id = ?1", src);
    return 0;
  });
  add_recipient(src, "r1", "acknowledged");

  // 122 characters including the spaces. The clone trims before checking, so the 120 letters fit.
  std::string name = " " + std::string(120, 'k') + " ";
  ojson clone = app.ok("clone_campaign", {{"input", {{"campaignId", src}, {"name", name}}}});
  std::string id = clone["id"];
  EXPECT_NE(id, src);
  EXPECT_EQ(clone["name"], std::string(120, 'k'));
  EXPECT_EQ(clone["variants"].size(), 3u);
  EXPECT_EQ(clone["variants"][2]["name"], "C");
  // Copied variants get new ids, since the database refuses a variant id already used by another
  // campaign.
  EXPECT_NE(clone["variants"][0]["id"], "v1");
  EXPECT_EQ(clone["recurrence"]["unit"], "day");
  // The clone's result is identical to loading the new campaign.
  EXPECT_EQ(clone, app.ok("get_campaign_draft", {{"input", {{"campaignId", id}}}}));
  // The copied variants are renumbered 0, 1 and 2, and each has equal created and updated times.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_variants WHERE campaign_id = '" + id +
                      "' AND sort_order IN (0, 1, 2) AND created_at = updated_at"),
            3);
  // The source's recurrence was off, so both rows store no unit and the clone reports the default
  // day.
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns WHERE recurrence_unit IS NULL"), 2);

  ojson dto;
  ojson listed = app.ok("list_campaigns", {{"query", {{"page", 1}, {"pageSize", 10}}}});
  for (const auto& d : listed["data"])
    if (d["id"] == id) dto = d;
  EXPECT_EQ(dto["status"], "draft");
  EXPECT_EQ(dto["totalRecipients"], 0);
  EXPECT_TRUE(dto["jobId"].is_null());
  EXPECT_TRUE(dto["scheduledAt"].is_null());
  EXPECT_TRUE(dto["nextRestartAt"].is_null());
  // A clone starts at run 1 with no job, schedule, restart time or recipients.
  EXPECT_EQ(dto["currentRunNumber"], 1);
  // The clone's audit summary holds only the source campaign id.
  EXPECT_EQ(app.db([&](Connection& c) {
    return *c.scalar_text("SELECT summary_json_redacted FROM audit_events WHERE event_type = 'campaign.cloned' AND entity_id = ?1", id);
  }), R"({"sourceCampaignId":")" + src + "\"}");

  auto err = [&](ojson in) { return app.err("clone_campaign", {{"input", in}}); };
  // 121 letters fail even after trimming, and a campaign id of only spaces fails with the same
  // detail.
  EXPECT_EQ(err({{"campaignId", src}, {"name", std::string(121, 'k')}})["detailSafe"],
            "a campaign and clone name up to 120 characters are required");
  EXPECT_EQ(err({{"campaignId", " "}, {"name", "x"}})["detailSafe"],
            "a campaign and clone name up to 120 characters are required");
  EXPECT_EQ(err({{"campaignId", "nope"}, {"name", "x"}})["code"], "NOT_FOUND");
  app.db([&](Connection& c) {
    // A source definition that is an array instead of an object makes the clone fail, and loading
    // the source fails with its own message. The failed clone writes no campaign, so the count
    // stays at 2.
    return c.execute("UPDATE campaign_recipient_sources SET source_definition_json = '[]' WHERE campaign_id = ?1", src);
  });
  EXPECT_EQ(err({{"campaignId", src}, {"name", "x"}})["detailSafe"], "campaign source could not be cloned");
  EXPECT_EQ(app.err("get_campaign_draft", {{"input", {{"campaignId", src}}}})["detailSafe"],
            "campaign source could not be loaded");
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 2);
}

// A whitespace-only id is reported as required. An unknown id and an id with a trailing space are
// NOT_FOUND, because the lookup does not trim.
TEST_F(Campaigns, DraftLoadingFailures) {
  std::string id = save(draft(kTextDraft))["id"];
  auto err = [&](const std::string& cid) { return app.err("get_campaign_draft", {{"input", {{"campaignId", cid}}}}); };
  EXPECT_EQ(err("  ")["detailSafe"], "a campaign is required");
  EXPECT_EQ(err("nope")["code"], "NOT_FOUND");
  EXPECT_EQ(err(id + " ")["code"], "NOT_FOUND");
  app.db([&](Connection& c) {
    // A number where the footer text belongs makes the stored configuration unreadable.
    return c.execute("UPDATE campaigns SET meta_template_config_json = '{\"footer\":1}' WHERE id = ?1", id);
  });
  EXPECT_EQ(err(id)["detailSafe"], "Meta template configuration could not be loaded");
  app.db([&](Connection& c) {
    // The configuration is still broken here, yet the message concerns the source, so the source
    // is read before the template configuration.
    return c.execute("UPDATE campaign_recipient_sources SET source_definition_json = '{}' WHERE campaign_id = ?1", id);
  });
  EXPECT_EQ(err(id)["detailSafe"], "campaign source could not be loaded");
  // An archived campaign is NOT_FOUND even though its row remains.
  app.db([&](Connection& c) { return c.execute("UPDATE campaigns SET archived_at = 1 WHERE id = ?1", id); });
  EXPECT_EQ(err(id)["code"], "NOT_FOUND");
}

// An unconfirmed delete of an unknown id still reports confirmation, so confirmation is checked
// before the id is trimmed or looked up.
TEST_F(Campaigns, DeleteRules) {
  std::string id = save(draft(kTextDraft))["id"];
  auto del = [&](const std::string& cid, bool confirmed) {
    return app.call("delete_campaign", ojson{{"input", {{"campaignId", cid}, {"confirmed", confirmed}}}});
  };
  EXPECT_EQ(del("nope", false).value["detailSafe"], "campaign deletion requires confirmation");
  EXPECT_EQ(del(" ", true).value["detailSafe"], "a campaign is required");
  EXPECT_EQ(del("nope", true).value["code"], "NOT_FOUND");

  app.db([&](Connection& c) {
    // A running send job with a lease far in the future blocks deletion.
    c.execute("INSERT INTO jobs(id, workspace_id, job_type, status, lease_owner, lease_until, created_at, updated_at) "
              "VALUES ('job1', 'local', 'campaign_send', 'running', 'worker', 9e15, 1, 1)");
    c.execute("UPDATE campaigns SET job_id = 'job1', status = 'running' WHERE id = ?1", id);
    c.execute("INSERT INTO campaign_run_reports(id, campaign_id, run_number, status, completed_at) "
              "VALUES ('rr', ?1, 1, 'completed', 1)", id);
    return 0;
  });
  add_recipient(id, "r1", "acknowledged");
  // The refusal deletes nothing.
  EXPECT_EQ(del(id, true).value["detailSafe"], "wait for the campaign to pause before deleting it");
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 1);

  app.db([&](Connection& c) {
    // Pausing the job and clearing its lease lets the deletion go ahead.
    return c.execute("UPDATE jobs SET status = 'paused', lease_owner = NULL, lease_until = NULL WHERE id = 'job1'");
  });
  // Success returns null and removes the campaign, its job, recipients, run reports and snapshot
  // counts. It also writes one campaign.deleted audit event.
  auto r = del(id, true);
  ASSERT_TRUE(r.is_ok());
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM jobs"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_recipients"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_run_reports"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM campaign_snapshot_counts"), 0);
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'campaign.deleted' AND entity_id = '" + id + "'"), 1);
  EXPECT_EQ(app.err("get_campaign_draft", {{"input", {{"campaignId", id}}}})["code"], "NOT_FOUND");

  // A draft without a job deletes no job and still records the deletion.
  std::string other = save(draft(kTextDraft))["id"];
  ASSERT_TRUE(del(other, true).is_ok());
  EXPECT_EQ(app.count("SELECT count(*) FROM audit_events WHERE event_type = 'campaign.deleted'"), 2);
}

// Variant validation with one message per rule, followed by a clash the database refuses.
TEST_F(Campaigns, VariantMessages) {
  // Builds one variant. allocation is a JSON value so a case can pass any number.
  auto v = [](const char* id, const char* name, const std::string& body, ojson allocation) {
    return ojson{{"id", id}, {"name", name}, {"body", body}, {"allocation", allocation}};
  };
  auto with = [&](const char* mode, ojson variants) {
    return draft(kTextDraft, {{"variantMode", mode}, {"variants", variants}});
  };
  const std::string V = "VALIDATION_ERROR: ";
  struct Case {
    ojson input;
    std::string want;
  };
  // ' a ' and 'a' collide, so ids are trimmed before the uniqueness check. 'Offer' and 'offer'
  // collide, so names compare without case. 4,096 'x' plus a space fails, so the body length
  // counts the space. 'segment' and 'Weighted' are not modes, and allocations 0 or a total of 90
  // fail.
  std::vector<Case> cases = {
      {with("single", ojson::array({v("a", "A", "x", 100)})), V + "single-message campaigns cannot contain variants"},
      {with("Weighted", ojson::array()), V + "invalid campaign variant mode"},
      {with("segment", ojson::array()), V + "invalid campaign variant mode"},
      {with("weighted", ojson::array({v("a", "A", "x", 100)})), V + "variant campaigns require two or three variants"},
      {with("weighted", ojson::array({v(" a ", "A", "x", 50), v("a", "B", "y", 50)})),
       V + "variant ids must be unique and contain at most 128 characters"},
      {with("weighted", ojson::array({v("a", "Offer", "x", 50), v("b", "offer", "y", 50)})),
       V + "variant names must be unique and contain 1 to 40 characters"},
      {with("weighted", ojson::array({v("a", "A", std::string(4096, 'x') + " ", 50), v("b", "B", "y", 50)})),
       V + "variant messages must contain 1 to 4,096 characters"},
      {with("weighted", ojson::array({v("a", "A", "x", 0), v("b", "B", "y", 100)})),
       V + "weighted variants require allocations from 1 to 99 and no segment"},
      {with("weighted", ojson::array({v("a", "A", "x", 30), v("b", "B", "y", 30), v("c", "C", "z", 30)})),
       V + "weighted variant allocations must total 100 percent"},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(save_error(cases[i].input), cases[i].want) << "case " << i;
  ojson segment = with("weighted", ojson::array({v("a", "A", "x", 50), v("b", "B", "y", 50)}));
  // Any segmentId on a weighted variant is refused with the allocation message, even when the
  // allocations total 100.
  segment["variants"][0]["segmentId"] = "";
  EXPECT_EQ(save_error(segment), V + "weighted variants require allocations from 1 to 99 and no segment");

  // An id another campaign already uses is refused by the database; nothing is written.
  save(with("weighted", ojson::array({v("a", "A", "x", 1), v("b", "B", "y", 99)})));
  // Variant id 'a' already belongs to the campaign just saved, so this save fails in the database
  // and leaves a single campaign.
  EXPECT_EQ(save_error(with("weighted", ojson::array({v("a", "A", "x", 50), v("c", "C", "y", 50)}))).substr(0, 15),
            "DATABASE_ERROR:");
  EXPECT_EQ(app.count("SELECT count(*) FROM campaigns"), 1);
}
