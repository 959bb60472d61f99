// AI provider settings and template drafting through the commands, with the
// real HTTP client talking to the fake providers on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "application/ai_drafting/ai_drafting.h"
#include "application/ai_drafting/ai_provider_requests.h"
#include "fake_ai_provider.h"
#include "test_app.h"

using nlohmann::json;

namespace {

const std::string kKey = "sk-test-0123456789abcdefghij";  // 28 bytes

// Points the three providers at one fake for the test's lifetime.
class AiEnv {
 public:
  // Sets all three base-URL variables with overwrite on, so a value left by an earlier test or by
  // the shell never wins over this fixture's fake.
  explicit AiEnv(const std::string& base) {
    for (const char* v : kVars) setenv(v, base.c_str(), 1);
  }
  // Unsets the variables rather than restoring earlier values, so it also clears a variable a test
  // changed itself, as AnUnreachableProviderIsAConnectionFailure does with setenv.
  ~AiEnv() {
    for (const char* v : kVars) unsetenv(v);
  }

 private:
  // One variable per provider; the fixture points all of them at the same fake, so every
  // provider's request lands on one server whose requests() list the tests read.
  static constexpr const char* kVars[] = {"PARLIVO_AI_BASE_URL_OPENAI", "PARLIVO_AI_BASE_URL_ANTHROPIC",
                                          "PARLIVO_AI_BASE_URL_GEMINI"};
};

// Declaration order of ai, env and app below is load-bearing: the fake must exist before env reads
// ai.base(), and the variables must be set before app is built; destruction runs in reverse, so
// app goes first and the fake last.
class AiDraftingTest : public ::testing::Test {
 protected:
  // accept_key registers kKey with the fake; the tests that expect a rejected key script a 401 or
  // 403 reply instead of sending another key.
  AiDraftingTest() : env(ai.base()) { ai.accept_key(kKey); }

  // Always sends "model", as null unless given, and adds "apiKey" only when a key is passed, so a
  // call without a key differs from one with a blank key; app.ok expects the command to succeed.
  ojson save(const std::string& provider, bool enabled, std::optional<std::string> key = std::nullopt,
             ojson model = nullptr) {
    ojson in{{"provider", provider}, {"enabled", enabled}, {"model", model}};
    if (key) in["apiKey"] = *key;
    return app.ok("save_ai_provider_settings", {{"input", in}});
  }
  // Takes the raw input object so a case can omit fields such as "model" that save() always fills
  // in.
  ojson save_err(const ojson& in) { return app.err("save_ai_provider_settings", {{"input", in}}); }
  // Saving an enabled provider with the accepted key is the precondition for a
  // generate_ai_template call that reaches the fake.
  void use(const std::string& provider) { save(provider, true, kKey); }

  // The default description is 38 characters, inside the 10 to 2000 range checked in
  // RequestChecksComeBeforeTheProvider, and the category goes in lower case.
  static ojson draft_input(const std::string& description = "A spring offer for returning customers",
                           const std::string& language = "en_US", const std::string& category = "marketing") {
    return ojson{{"input", {{"description", description}, {"language", language}, {"category", category}}}};
  }
  ojson generate() { return app.ok("generate_ai_template", draft_input()); }
  ojson generate_err() { return app.err("generate_ai_template", draft_input()); }
  // Reads the raw row rather than going through the command; an empty optional means no row was
  // written, which SettingsStartAsTheDefaultsAndReadingWritesNothing relies on.
  std::optional<std::string> stored_settings() {
    return app.db([](Connection& c) {
      return c.scalar_text("SELECT value_json FROM app_settings WHERE workspace_id='local' AND key='ai_provider'");
    });
  }
  // get_secret returns a variant; anything other than a present string, whether an absent secret
  // or the other alternative, comes back as "", so "" cannot tell a missing secret from a store
  // failure.
  std::string stored_secret() {
    auto v = app.secrets->get_secret("ai-provider-credential-v1");
    auto* s = std::get_if<std::optional<std::string>>(&v);
    return s && *s ? **s : "";
  }
  // A draft with one field replaced.
  static std::string draft_with(const std::string& key, const json& value) {
    // Starts from the fake's sample draft, which normalises to the spring_offer result checked in
    // EachProviderGetsItsOwnRequestAroundTheSameSchema, so only the replaced field can cause a
    // refusal.
    json d = FakeAiProvider::sample_draft();
    d[key] = value;
    return d.dump();
  }

  FakeAiProvider ai;
  AiEnv env;
  TestApp app;
};

// Joins code and detailSafe with one space so each expectation reads as a single string such as
// "VALIDATION_ERROR unsupported AI provider".
std::string error_line(const ojson& e) { return e["code"].get<std::string>() + " " + e["detailSafe"].get<std::string>(); }

}  // namespace

// ---------------------------------------------------------------- settings

TEST_F(AiDraftingTest, SettingsStartAsTheDefaultsAndReadingWritesNothing) {
  // The defaults name the openai provider, disabled and unconfigured, with its default model.
  EXPECT_EQ(app.ok("get_ai_provider_settings").dump(),
            R"({"provider":"openai","enabled":false,"configured":false,"model":"gpt-6-astra"})");
  // The get call must not have inserted a settings row.
  EXPECT_FALSE(stored_settings());
}

TEST_F(AiDraftingTest, SaveTrimsTheProviderAndStoresTheResolvedModel) {
  // Leading space and tab and trailing spaces are trimmed before the provider name is matched, and
  // a null model resolves to that provider's default.
  auto r = save(" \tgemini  ", false);
  EXPECT_EQ(r.dump(), R"({"provider":"gemini","enabled":false,"configured":false,"model":"gemini-3.8-flash"})");
  // The stored row has no "configured" field; that value is worked out from the secret store on
  // each read.
  EXPECT_EQ(*stored_settings(), R"({"provider":"gemini","enabled":false,"model":"gemini-3.8-flash"})");
  EXPECT_EQ(app.ok("get_ai_provider_settings"), r);
  // A given model is trimmed the same way; an empty string falls back to the default, just like
  // null.
  EXPECT_EQ(save("openai", false, std::nullopt, "  gpt-5.6-sol ")["model"], "gpt-5.6-sol");
  EXPECT_EQ(save("openai", false, std::nullopt, "")["model"], "gpt-6-astra");
}

TEST_F(AiDraftingTest, SaveRefusesEachFaultWithItsMessageAndWritesNothing) {
  // A stored claude row gives each refused case something to compare against, so any partial write
  // would show up in the final check.
  save("claude", false);
  std::string before = *stored_settings();
  struct Case {
    ojson input;
    std::string error;
  };
  // Provider names are case-sensitive ("OpenAI" fails), a model from another provider fails, the
  // 19-byte key padded with spaces fails because trimming happens before the 20-byte minimum is
  // checked, 8193 bytes is one over the maximum, and a tab or newline inside a key fails while a
  // space inside one is accepted.
  const Case cases[] = {
      {{{"provider", "OpenAI"}, {"enabled", false}}, "unsupported AI provider"},
      {{{"provider", "mistral"}, {"enabled", false}}, "unsupported AI provider"},
      {{{"provider", "openai"}, {"enabled", false}, {"model", "claude-opus-5"}},
       "unsupported model for the selected AI provider"},
      {{{"provider", "openai"}, {"enabled", false}, {"apiKey", "  " + std::string(19, 'k') + "  "}},
       "the AI provider API key is invalid"},
      {{{"provider", "openai"}, {"enabled", false}, {"apiKey", std::string(8193, 'k')}},
       "the AI provider API key is invalid"},
      {{{"provider", "openai"}, {"enabled", false}, {"apiKey", "sk-0123456789\tabcdefghij"}},
       "the AI provider API key is invalid"},
      {{{"provider", "openai"}, {"enabled", false}, {"apiKey", "sk-0123456789\nabcdefghij"}},
       "the AI provider API key is invalid"},
      {{{"provider", "openai"}, {"enabled", true}}, "an API key for the selected AI provider is required before enabling it"},
  };
  for (const auto& c : cases) {
    auto e = save_err(c.input);
    EXPECT_EQ(error_line(e), "VALIDATION_ERROR " + c.error) << c.input.dump();
  }
  // None of the refusals touched the settings row or the secret store.
  EXPECT_EQ(*stored_settings(), before);
  EXPECT_EQ(stored_secret(), "");
}

TEST_F(AiDraftingTest, TheKeyGoesOnlyToTheSecretStoreBoundToItsProvider) {
  // key is len bytes in total: len-3 letters, one space and a two-byte letter, so 17+1+2 = 20 and
  // 8189+1+2 = 8192 hit both byte limits exactly.
  for (size_t len : {20u, 8192u}) {
    std::string key = std::string(len - 3, 'k') + " \xC3\xA9";  // a space and a two-byte letter inside
    // The two leading spaces and the trailing newline are trimmed off, and the stored secret holds
    // only the trimmed key.
    auto r = save("openai", true, "  " + key + "\n");
    EXPECT_EQ(r["configured"], true) << len;
    EXPECT_EQ(r["enabled"], true);
    EXPECT_EQ(stored_secret(), ojson({{"provider", "openai"}, {"apiKey", key}}).dump());
    // No response leaks the key.
    EXPECT_EQ(r.dump().find("kkkk"), std::string::npos);
  }
  // The settings table never holds the key; only the secret store does.
  EXPECT_EQ(app.count("SELECT count(*) FROM app_settings WHERE value_json LIKE '%kkkk%'"), 0);
  // A blank key keeps the stored one.
  EXPECT_EQ(save("openai", true, "   ")["configured"], true);
  // Another provider: the key stays bound to openai.
  auto claude = save("claude", false);
  // Switching to claude shows unconfigured because the stored secret is bound to openai.
  EXPECT_EQ(claude["configured"], false);
  EXPECT_EQ(error_line(save_err({{"provider", "claude"}, {"enabled", true}})),
            "VALIDATION_ERROR an API key for the selected AI provider is required before enabling it");
  // Back on openai with no key given, the secret bound to openai still counts, so configured is
  // true again.
  EXPECT_EQ(save("openai", true)["configured"], true);
}

TEST_F(AiDraftingTest, RemovingTheKeyLeavesDraftingOff) {
  // Removal on a fresh database still writes the default settings row, disabled.
  EXPECT_EQ(app.ok("remove_ai_provider_credentials").dump(),
            R"({"provider":"openai","enabled":false,"configured":false,"model":"gpt-6-astra"})");
  EXPECT_EQ(*stored_settings(), R"({"provider":"openai","enabled":false,"model":"gpt-6-astra"})");
  use("claude");
  // With claude enabled, removal turns drafting off and clears the secret but keeps the provider
  // and its model.
  auto r = app.ok("remove_ai_provider_credentials");
  EXPECT_EQ(r.dump(), R"({"provider":"claude","enabled":false,"configured":false,"model":"claude-sonnet-5"})");
  EXPECT_EQ(stored_secret(), "");
  EXPECT_EQ(app.ok("get_ai_provider_settings"), r);
}

TEST_F(AiDraftingTest, StoredSettingsThatCannotBeReadOrResolved) {
  // Upserts raw JSON into the settings row so a test can store values the save command would never
  // write.
  auto put = [&](const std::string& v) {
    app.db([&](Connection& c) {
      c.execute("INSERT INTO app_settings(workspace_id,key,value_json,updated_at) VALUES('local','ai_provider',?1,1) "
                "ON CONFLICT(workspace_id,key) DO UPDATE SET value_json=excluded.value_json",
                v);
    });
  };
  use("claude");
  // A model name that does not belong to claude.
  put(R"({"provider":"claude","enabled":true,"model":"claude-99"})");
  // The read reports the openai default model instead of the stored one, while generating refuses
  // with the model error.
  EXPECT_EQ(app.ok("get_ai_provider_settings")["model"], "gpt-6-astra");
  EXPECT_EQ(error_line(generate_err()), "VALIDATION_ERROR unsupported model for the selected AI provider");
  // Each of these rows is refused on read: not an object, no "enabled", a non-boolean "enabled", a
  // duplicated key, and a non-string model.
  for (const char* bad : {R"([1])", R"({"provider":"claude"})", R"({"provider":"claude","enabled":1})",
                          R"({"provider":"claude","enabled":true,"enabled":false})",
                          R"({"provider":"claude","enabled":true,"model":5})"}) {
    put(bad);
    EXPECT_EQ(error_line(app.err("get_ai_provider_settings")), "INTERNAL_ERROR stored AI provider settings are invalid")
        << bad;
  }
  // Removal fails on the unreadable row too, yet the check below finds the claude secret gone, so
  // the secret is deleted before the row stops the command.
  EXPECT_EQ(error_line(app.err("remove_ai_provider_credentials")),
            "INTERNAL_ERROR stored AI provider settings are invalid");
  EXPECT_EQ(stored_secret(), "");
  // A save overwrites the unreadable row.
  EXPECT_EQ(save("gemini", false)["provider"], "gemini");
}

TEST_F(AiDraftingTest, SecretStoreFailuresCarryTheStoresText) {
  use("openai");
  app.secrets->set_unavailable(true);
  // While the store is out of service, even a read fails, carrying the store's own message.
  EXPECT_EQ(error_line(app.err("get_ai_provider_settings")),
            "INTERNAL_ERROR the operating system secure store is unavailable");
  EXPECT_EQ(app.err("save_ai_provider_settings", {{"input", {{"provider", "openai"}, {"enabled", false}, {"apiKey", kKey}}}})
                ["code"],
            "INTERNAL_ERROR");
  EXPECT_EQ(app.err("remove_ai_provider_credentials")["code"], "INTERNAL_ERROR");
  app.secrets->set_unavailable(false);
  // A stored credential without "apiKey" makes the read fail with its own message, different from
  // the unavailable-store one.
  app.secrets->set_secret("ai-provider-credential-v1", R"({"provider":"openai"})");
  EXPECT_EQ(error_line(app.err("get_ai_provider_settings")), "INTERNAL_ERROR stored AI credentials are invalid");
}

// ---------------------------------------------------------------- drafting

TEST_F(AiDraftingTest, EachProviderGetsItsOwnRequestAroundTheSameSchema) {
  struct Case {
    std::string provider, path, key_header, key_value, model;
  };
  // Each provider has its own endpoint path and key header; openai is the only one with a "Bearer
  // " prefix.
  const Case cases[] = {
      {"openai", "/v1/responses", "Authorization", "Bearer " + kKey, "gpt-6-astra"},
      {"claude", "/v1/messages", "x-api-key", kKey, "claude-sonnet-5"},
      {"gemini", "/v1beta/interactions", "x-goog-api-key", kKey, "gemini-3.8-flash"},
  };
  // The request body must contain the schema serialised exactly like provider_schema().dump(), so
  // a different key order inside the schema would fail the find below.
  std::string schema_text = provider_schema().dump();
  for (const auto& c : cases) {
    use(c.provider);
    // Requests pile up on the fake across loop iterations, so the count is compared against the
    // value before this call.
    size_t before = ai.requests().size();
    auto r = generate();
    auto reqs = ai.requests();
    ASSERT_EQ(reqs.size(), before + 1) << c.provider;
    const auto& req = reqs.back();
    EXPECT_EQ(req.path, c.path);
    EXPECT_EQ(req.header(c.key_header), c.key_value);
    EXPECT_EQ(req.header("User-Agent"), "Parlivo/1.0 AI Template Assistant");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_NE(req.body.find("\"schema\":" + schema_text), std::string::npos) << c.provider;
    auto body = ojson::parse(req.body);
    std::string prompt = generation_prompt({"A spring offer for returning customers", "en_US", "marketing"});
    if (c.provider == "openai") {
      // nlohmann::json sorts object keys, so this byte-for-byte match pins both the openai body's
      // content and its alphabetical key order.
      EXPECT_EQ(req.body, json({{"input", prompt}, {"max_output_tokens", 2000}, {"model", c.model}, {"store", false},
                                {"text", {{"format", {{"name", "whatsapp_message_template"}, {"schema", provider_schema()},
                                                      {"strict", true}, {"type", "json_schema"}}}}}})
                              .dump());
      EXPECT_EQ(req.body.rfind("{\"input\":", 0), 0u);
    } else if (c.provider == "claude") {
      EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
      EXPECT_EQ(body["system"], "You create conservative, reviewable WhatsApp Business message-template drafts.");
      EXPECT_EQ(body["messages"].dump(), ojson::array({{{"content", prompt}, {"role", "user"}}}).dump());
      EXPECT_EQ(body["max_tokens"], 2000);
    } else {
      // The gemini body caps output at 2000 tokens under generation_config, while the other two
      // carry the same limit in their own fields.
      EXPECT_EQ(body["generation_config"].dump(), R"({"max_output_tokens":2000})");
      EXPECT_EQ(body["response_format"]["mime_type"], "application/json");
      EXPECT_EQ(body["store"], false);
    }
    EXPECT_EQ(body["model"], c.model);
    // The normalised draft.
    EXPECT_EQ(r["name"], "spring_offer");
    EXPECT_EQ(r["category"], "MARKETING");
    EXPECT_EQ(r["language"], "en_US");
    EXPECT_EQ(r["body"], "Hi {{first_name}}, our spring offer is here. Reply to learn more.");
    EXPECT_EQ(r["metaTemplateConfig"].dump(),
              R"({"bodyParameters":[{"key":"first_name","value":"{{first_name}}"}],)"
              R"("buttons":[{"text":"Tell me more","type":"quick_reply","value":"more"}],"footer":"Acme Store",)"
              R"("header":{"latitude":"","locationAddress":"","locationName":"","longitude":"","text":"Spring offer",)"
              R"("type":"text"},"parameterFormat":"named"})");
    EXPECT_EQ(r["warnings"], ojson::array());
    EXPECT_EQ(r["provider"], c.provider);
    EXPECT_EQ(r["model"], c.model);
  }
}

TEST_F(AiDraftingTest, ThePromptListsTheRulesAndTheContactVariables) {
  // Description, language and category arrive padded; the prompt holds them trimmed, with the
  // category upper-cased and the newline inside the description kept.
  std::string p = generation_prompt({"  Line one\nline two  ", " en_US ", " utility "});
  EXPECT_EQ(p.rfind("Create one WhatsApp Business message template from the user's description.\n"
                    "Required Meta language code: en_US. Required category: UTILITY.\nUser description:\n"
                    "Line one\nline two\n\nFollow these rules exactly:\n",
                    0),
            0u);
  EXPECT_NE(p.find("- Use WhatsApp formatting only when helpful: *bold*, _italic_, ~strikethrough~, or ```monospace```.\n"),
            std::string::npos);
  EXPECT_NE(p.find("first_name, last_name, display_name, email, phone, address, postal_code, company, job_title, "
                   "country_name, preferred_language, birthday, customer_type, currency_code, tax_number, "
                   "consent_state, source_name, notes. Format them like {{first_name}}.\n"),
            std::string::npos);
  // The prompt ends with this rule and no trailing newline.
  EXPECT_EQ(p.substr(p.rfind('\n') + 1),
            "- If the request is incomplete, create conservative editable copy without fabricating facts.");
  // 19 newlines means exactly 20 lines, so any added or dropped rule line fails here.
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 19);
}

TEST_F(AiDraftingTest, RequestChecksComeBeforeTheProvider) {
  struct Case {
    ojson input;
    std::string error;
  };
  const Case cases[] = {
      {draft_input("  123456789  "), "VALIDATION_ERROR the template description must contain 10 to 2000 characters"},
      {draft_input(std::string(2001, 'x')), "VALIDATION_ERROR the template description must contain 10 to 2000 characters"},
      {draft_input("A valid description", "en_us"), "VALIDATION_ERROR invalid Meta template language code"},
      {draft_input("A valid description", "en_US", "promo"),
       "VALIDATION_ERROR Meta template category must be Marketing, Utility, or Authentication"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_line(app.err("generate_ai_template", c.input)), c.error);
  // Not enabled (no settings at all), then a key of another provider.
  EXPECT_EQ(error_line(generate_err()), "CONFLICT AI_TEMPLATE_PROVIDER_DISABLED");
  use("claude");
  // The key is bound to claude, but the row now names openai enabled, so generation finds no key
  // for openai.
  app.db([](Connection& c) {
    c.execute("UPDATE app_settings SET value_json='{\"provider\":\"openai\",\"enabled\":true,\"model\":null}' "
              "WHERE key='ai_provider'");
  });
  EXPECT_EQ(error_line(generate_err()), "AUTHENTICATION_REQUIRED AI_TEMPLATE_API_KEY_MISSING");
  // None of the refusals above reached the fake.
  EXPECT_TRUE(ai.requests().empty());
  // The bounds themselves pass.
  use("openai");
  // The fake replies with its sample draft whatever the description, so exactly 10 and exactly
  // 2000 characters both get through.
  EXPECT_EQ(app.ok("generate_ai_template", draft_input(std::string(10, 'x')))["name"], "spring_offer");
  EXPECT_EQ(app.ok("generate_ai_template", draft_input(std::string(2000, 'x')))["name"], "spring_offer");
}

TEST_F(AiDraftingTest, ProviderFailuresComeBackCoded) {
  use("openai");
  struct Case {
    FakeAiProvider::Script script;
    std::string error;
  };
  // Two bytes of prefix, 1048572 letters and two bytes of suffix make exactly 1048576 bytes, a
  // valid JSON array but not a reply envelope.
  std::string mib_json = "[\"" + std::string(1'048'576 - 4, 'a') + "\"]";
  // 401 and 403 map to a rejected key and 429 to rate limiting; every other non-success status,
  // including a 302 without Location, becomes REJECTED_ followed by the status number.
  const Case cases[] = {
      {{.status = 401, .body = "{\"error\":\"bad key sk-live\"}"}, "AUTHENTICATION_REQUIRED AI_TEMPLATE_API_KEY_REJECTED"},
      {{.status = 403}, "AUTHENTICATION_REQUIRED AI_TEMPLATE_API_KEY_REJECTED"},
      {{.status = 429}, "RATE_LIMITED AI_TEMPLATE_PROVIDER_RATE_LIMITED"},
      {{.status = 400}, "NETWORK_ERROR AI_TEMPLATE_PROVIDER_REJECTED_400"},
      {{.status = 404}, "NETWORK_ERROR AI_TEMPLATE_PROVIDER_REJECTED_404"},
      {{.status = 500, .body = "oops"}, "NETWORK_ERROR AI_TEMPLATE_PROVIDER_REJECTED_500"},
      {{.status = 503}, "NETWORK_ERROR AI_TEMPLATE_PROVIDER_REJECTED_503"},
      {{.status = 302}, "NETWORK_ERROR AI_TEMPLATE_PROVIDER_REJECTED_302"},  // a redirect without a target
      {{.body = "not json"}, "VALIDATION_ERROR AI_TEMPLATE_INVALID_RESPONSE"},
      {{.body = R"({"output":[{"content":[{"type":"refusal","refusal":"no"}]}]})"},
       "VALIDATION_ERROR AI_TEMPLATE_INVALID_RESPONSE"},
      {{.body = mib_json}, "VALIDATION_ERROR AI_TEMPLATE_INVALID_RESPONSE"},  // exactly 1 MiB is read and parsed
      {{.body = mib_json + " "}, "VALIDATION_ERROR AI_TEMPLATE_RESPONSE_TOO_LARGE"},
      {{.body = "{}", .declared_length = 1'048'577}, "VALIDATION_ERROR AI_TEMPLATE_RESPONSE_TOO_LARGE"},
  };
  for (const auto& c : cases) {
    // Clearing first makes each case's script the only one queued.
    ai.clear_scripts();
    ai.script(c.script);
    auto e = generate_err();
    EXPECT_EQ(error_line(e), c.error) << c.script.status << " " << c.script.body.size();
    // The 401 body echoes an "sk-" string; no error may carry it or any other key text.
    EXPECT_EQ(e.dump().find("sk-"), std::string::npos);
  }
  ai.clear_scripts();
  // With no script, the fake's default reply succeeds again, so the earlier failures left no state
  // behind.
  EXPECT_EQ(generate()["name"], "spring_offer");
}

TEST_F(AiDraftingTest, AnUnreachableProviderIsAConnectionFailure) {
  use("gemini");
  // The base URL changes after the settings were saved, so generation reads it at call time;
  // nothing is expected to accept connections at this address.
  setenv("PARLIVO_AI_BASE_URL_GEMINI", "http://127.0.0.1:9", 1);
  EXPECT_EQ(error_line(generate_err()), "NETWORK_ERROR AI_TEMPLATE_CONNECTION_FAILED");
}

TEST_F(AiDraftingTest, TimeOutsBeforeTheAnswerAndInsideTheBodyDiffer) {
  use("openai");
  // A 300 ms request timeout against 5000 ms stalls makes both cases time out quickly.
  AiClientLimits quick{.connect_timeout_ms = 2'000, .request_timeout_ms = 300};
  GenerateAiTemplateInput in{"A spring offer for returning customers", "en_US", "MARKETING"};
  // A stall before any response counts as a failed connection, while the same stall after the
  // headers, inside the body, counts as a failed response of network kind.
  ai.script({.stall_before_ms = 5'000, .once = true});
  auto r = AiTemplateService::generate(*app.state, in, quick);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "AI_TEMPLATE_CONNECTION_FAILED");
  ai.script({.stall_body_ms = 5'000, .once = true});
  r = AiTemplateService::generate(*app.state, in, quick);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().detail, "AI_TEMPLATE_RESPONSE_FAILED");
  EXPECT_EQ(r.error().kind, ErrorKind::Network);
}

TEST_F(AiDraftingTest, RedirectsStayOnTheProvidersOwnOrigin) {
  use("claude");
  // Within the provider's origin: followed, with the key.
  ai.script({.path_suffix = "/v1/messages", .status = 307, .location = "/v1/messages/retry", .once = true});
  // json(text).dump() turns the draft text into a JSON string literal, so the retry returns a
  // claude envelope holding the draft as text.
  ai.script({.path_suffix = "/retry", .body = R"({"content":[{"type":"text","text":)" +
                                               json(FakeAiProvider::sample_draft().dump()).dump() + "}]}",
             .once = true});
  EXPECT_EQ(generate()["name"], "spring_offer");
  auto reqs = ai.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/v1/messages/retry");
  EXPECT_EQ(reqs[1].header("x-api-key"), kKey);
  EXPECT_EQ(reqs[1].body, reqs[0].body);

  // Another host, another port or plain http elsewhere: never followed.
  FakeAiProvider elsewhere;
  elsewhere.accept_key(kKey);
  for (std::string target : {elsewhere.base() + "/v1/messages", "http://localhost:" + std::to_string(ai.port()) + "/v1/messages",
                             "https://127.0.0.1:" + std::to_string(ai.port()) + "/v1/messages"}) {
    ai.script({.status = 308, .location = target, .once = true});
    EXPECT_EQ(error_line(generate_err()), "NETWORK_ERROR AI_TEMPLATE_CONNECTION_FAILED") << target;
  }
  // Because no redirect left the origin, the second fake saw no request, and the key never reached
  // it.
  EXPECT_TRUE(elsewhere.requests().empty());

  // Ten redirects in a row are followed; the eleventh ends the request.
  ai.clear_scripts();
  // Ten queued 302s to the same path are followed, and the fake's default reply then finishes the
  // request.
  for (int i = 0; i < 10; ++i)
    ai.script({.path_suffix = "/v1/messages", .status = 302, .location = "/v1/messages", .once = true});
  EXPECT_EQ(generate()["name"], "spring_offer");
  // One more redirect than allowed ends the request as a connection failure.
  for (int i = 0; i < 11; ++i)
    ai.script({.path_suffix = "/v1/messages", .status = 302, .location = "/v1/messages", .once = true});
  EXPECT_EQ(error_line(generate_err()), "NETWORK_ERROR AI_TEMPLATE_CONNECTION_FAILED");
}

TEST_F(AiDraftingTest, ReplyEnvelopesGiveTheirDraftText) {
  auto text = [](Result<std::string> r) { return r.ok() ? r.value() : "ERR " + r.error().detail; };
  // The openai envelope's top-level output_text wins over the text inside output.
  EXPECT_EQ(text(openai_draft_text(ojson::parse(R"({"output_text":"top","output":[{"content":[{"type":"output_text","text":"inner"}]}]})"))),
            "top");
  // Without it, items that carry no output_text content, such as reasoning, are skipped.
  EXPECT_EQ(text(openai_draft_text(ojson::parse(
                R"({"output":[{"type":"reasoning","summary":[]},{"content":[{"type":"output_text","text":"second"}]}]})"))),
            "second");
  // For claude, the first block of type "text" wins; thinking and tool_use blocks are skipped.
  EXPECT_EQ(text(claude_draft_text(
                ojson::parse(R"({"content":[{"type":"thinking","text":"x"},{"type":"text","text":"answer"}]})"))),
            "answer");
  EXPECT_EQ(text(claude_draft_text(ojson::parse(R"({"content":[{"type":"tool_use"},{"type":"text","text":"answer"}]})"))),
            "answer");
  // For gemini, the last text of the last model_output step is taken: "c", not "a" or "b".
  EXPECT_EQ(text(gemini_draft_text(ojson::parse(
                R"({"steps":[{"type":"model_output","content":[{"type":"text","text":"a"}]},)"
                R"({"type":"model_output","content":[{"type":"text","text":"b"},{"type":"text","text":"c"}]}]})"))),
            "c");
  // Steps from user_input and model_output steps without text are passed over, leaving "a".
  EXPECT_EQ(text(gemini_draft_text(ojson::parse(
                R"({"steps":[{"type":"model_output","content":[{"type":"text","text":"a"}]},)"
                R"({"type":"model_output","content":[{"type":"image"}]},{"type":"user_input","content":[{"type":"text","text":"u"}]}]})"))),
            "a");
  // No usable step at all gives the invalid-response code.
  EXPECT_EQ(text(gemini_draft_text(ojson::parse(R"({"steps":[]})"))), "ERR AI_TEMPLATE_INVALID_RESPONSE");
}

TEST_F(AiDraftingTest, DraftsAreNormalisedOrRefused) {
  use("openai");
  // Swaps one field of the sample draft, runs generation, and returns the raw outcome.
  auto with = [&](const std::string& key, const json& value) {
    ai.set_draft_text(draft_with(key, value));
    return app.call("generate_ai_template", draft_input());
  };
  auto refused = [&](const std::string& key, const json& value) {
    auto o = with(key, value);
    return !o.is_ok() && o.value["detailSafe"] == "AI_TEMPLATE_INVALID_RESPONSE";
  };
  auto result = [&](const std::string& key, const json& value) {
    auto o = with(key, value);
    EXPECT_TRUE(o.is_ok()) << key << " " << value.dump() << " " << o.value.dump();
    return o.is_ok() ? o.value : ojson();
  };
  // Names.
  EXPECT_EQ(result("name", " __welcome_offer__ ")["name"], "welcome_offer");
  // Refused names: capitals, a hyphen, 513 characters, underscores only (empty once stripped), and
  // empty.
  for (json bad : {json("Welcome"), json("welcome-offer"), json(std::string(513, 'a')), json("___"), json("")})
    EXPECT_TRUE(refused("name", bad)) << bad;
  // Bodies.
  auto twice = result("body", "Hi {{first_name}}, and again {{first_name}} here.");
  // A variable used twice in the body is listed once among the body parameters.
  EXPECT_EQ(twice["metaTemplateConfig"]["bodyParameters"].dump(), R"([{"key":"first_name","value":"{{first_name}}"}])");
  // Refused bodies: numbered placeholders, spaces inside the braces, capital letters, a name
  // outside the contact variables, a stray closing pair, and a variable at the very start or very
  // end.
  for (const char* bad : {"Code {{1}} here.", "Hi {{ first_name }} there.", "Hi {{First_name}} there.",
                          "Hi {{nickname}} there.", "Hi there }} now.", "{{first_name}}, welcome back.",
                          "Welcome back, {{first_name}}"})
    EXPECT_TRUE(refused("body", bad)) << bad;
  // Headers and footers.
  auto text_header = [&](const std::string& type, const std::string& htext) {
    json d = FakeAiProvider::sample_draft();
    d["header_type"] = type;
    d["header_text"] = htext;
    ai.set_draft_text(d.dump());
    return app.call("generate_ai_template", draft_input());
  };
  // The header type is trimmed and matched regardless of case, and header text is cut to 60
  // characters.
  auto h = text_header(" TEXT ", std::string(70, 'h')).value;
  EXPECT_EQ(h["metaTemplateConfig"]["header"]["text"], std::string(60, 'h'));
  EXPECT_EQ(h["metaTemplateConfig"]["header"]["type"], "text");
  // An image header drops its text, so the unbalanced braces in it do not matter, and adds the
  // media_sample_required warning.
  auto img = text_header("image", "ignored {{").value;
  EXPECT_EQ(img["metaTemplateConfig"]["header"]["text"], "");
  EXPECT_EQ(img["warnings"], ojson::array({"media_sample_required"}));
  // Location and empty header types are refused, and so is a variable inside a text header.
  EXPECT_FALSE(text_header("location", "").is_ok());
  EXPECT_FALSE(text_header("", "").is_ok());
  EXPECT_FALSE(text_header("text", "Hi {{first_name}}").is_ok());
  // 59 letters plus "{{x" are cut to 60 characters before the brace check, leaving a single "{",
  // which is accepted.
  EXPECT_EQ(text_header("text", std::string(59, 'h') + "{{x").value["metaTemplateConfig"]["header"]["text"],
            std::string(59, 'h') + "{");
  EXPECT_EQ(result("footer", std::string(80, 'f'))["metaTemplateConfig"]["footer"], std::string(60, 'f'));
  // 58 letters plus "{{" is exactly 60 characters, so nothing is cut and the "{{" is refused; with
  // 59 letters, the cut leaves one "{", which passes.
  EXPECT_TRUE(refused("footer", std::string(58, 'f') + "{{"));
  EXPECT_EQ(result("footer", std::string(59, 'f') + "{{")["metaTemplateConfig"]["footer"], std::string(59, 'f') + "{");
  // Buttons.
  json qr{{"type", "quick_reply"}, {"text", "Yes"}, {"value", "yes"}, {"url", ""}};
  // Five quick replies are cut down to three.
  EXPECT_EQ(result("buttons", json::array({qr, qr, qr, qr, qr}))["metaTemplateConfig"]["buttons"].size(), 3u);
  // The type matches regardless of case, the text is cut to 25 characters, and the trimmed URL
  // replaces the given value and becomes a static URL.
  json url{{"type", "URL"}, {"text", std::string(40, 't')}, {"value", "x"}, {"url", " https://acme.example/spring "}};
  EXPECT_EQ(result("buttons", json::array({url}))["metaTemplateConfig"]["buttons"].dump(),
            R"([{"text":")" + std::string(25, 't') +
                R"(","type":"url","url":"https://acme.example/spring","urlType":"static","value":"https://acme.example/spring"}])");
  // Refused buttons: an unknown type, a non-http scheme, a URL without a scheme, a blank
  // quick-reply value, and a button without a "url" field.
  for (json bad : {json{{"type", "voice_call"}, {"text", "Call"}, {"value", "x"}, {"url", ""}},
                   json{{"type", "url"}, {"text", "Go"}, {"value", "x"}, {"url", "ftp://acme.example/a"}},
                   json{{"type", "url"}, {"text", "Go"}, {"value", "x"}, {"url", "acme.example/a"}},
                   json{{"type", "quick_reply"}, {"text", "Yes"}, {"value", "  "}, {"url", ""}},
                   json{{"type", "quick_reply"}, {"text", "Yes"}, {"value", "yes"}}})
    EXPECT_TRUE(refused("buttons", json::array({bad}))) << bad;
  // Text that is not one draft object.
  for (std::string bad : {"```json\n" + FakeAiProvider::sample_draft().dump() + "\n```",
                          FakeAiProvider::sample_draft().dump() + " Hope this helps!"}) {
    ai.set_draft_text(bad);
    EXPECT_EQ(error_line(generate_err()), "VALIDATION_ERROR AI_TEMPLATE_INVALID_RESPONSE");
  }
  // Every draft field is required; without "footer" the draft is refused.
  json no_footer = FakeAiProvider::sample_draft();
  no_footer.erase("footer");
  ai.set_draft_text(no_footer.dump());
  EXPECT_EQ(error_line(generate_err()), "VALIDATION_ERROR AI_TEMPLATE_INVALID_RESPONSE");
  // Whitespace around the object is accepted.
  ai.set_draft_text("  \n" + FakeAiProvider::sample_draft().dump() + "\n ");
  EXPECT_EQ(generate()["name"], "spring_offer");
}
