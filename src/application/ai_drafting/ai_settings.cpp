/*
 * Stores and reads the user's AI provider choice and its API key, checking both against a fixed
 * table of providers and models. The choice is kept as JSON in one app_settings row, and the key
 * as JSON in the secret store, each tagged with a provider. A key counts as configured only when
 * its provider equals the chosen one. save_settings validates first, writes any new key, re-reads
 * the credential and only then writes the choice, so enabling fails unless the stored key matches.
 */
#include "application/ai_drafting/ai_settings.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/unicode_text.h"

namespace {

struct ProviderModels {
  std::string_view provider;
  std::vector<std::string_view> models;  // the first is the default
};

// The table is built once, on first call. The first model in each row is the default that
// resolve_provider_model falls back to.
const std::array<ProviderModels, 3>& providers() {
  static const std::array<ProviderModels, 3> table = {{
      {"openai", {"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna"}},
      {"claude", {"claude-sonnet-5", "claude-opus-5", "claude-fable-5-1", "claude-haiku-4-5-20251001"}},
      {"gemini",
       {"gemini-3.8-flash", "gemini-3.7-flash", "gemini-3.6-flash", "gemini-3.5-flash", "gemini-3.5-flash-lite",
        "gemini-3.1-flash-lite", "gemini-3.1-pro-preview"}},
  }};
  return table;
}

const ProviderModels* find_provider(std::string_view name) {
  // Names match exactly and case-sensitively, so " OpenAI" is not found unless the caller has
  // already trimmed it and it matches in case.
  for (const auto& p : providers())
    if (p.provider == name) return &p;
  return nullptr;
}

AppError unsupported_provider() { return AppError::validation("unsupported AI provider"); }

bool has_control_char(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    char32_t c = decode_utf8_at(s, i, len);
    // Code points are checked after UTF-8 decoding: anything below 0x20 (tab and newlines
    // included), 0x7f, or 0x80 through 0x9f rejects the text.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    i += len;
  }
  return false;
}

std::optional<StoredAiSettings> settings_from_text(const std::string& text) {
  std::string err;
  auto v = parse_strict(text, &err);
  // Text that fails strict parsing or is not an object yields nullopt, which read_settings reports
  // as invalid stored settings.
  if (!v || !v->is_object()) return std::nullopt;
  auto p = v->find("provider");
  auto e = v->find("enabled");
  if (p == v->end() || !p->is_string() || e == v->end() || !e->is_boolean()) return std::nullopt;
  StoredAiSettings s;
  s.provider = p->get<std::string>();
  s.enabled = e->get<bool>();
  // The default holds a model, so it is cleared first. A missing or null "model" then reads back
  // as no model, which resolve_provider_model maps to the provider's first model.
  s.model.reset();
  if (auto m = v->find("model"); m != v->end() && !m->is_null()) {
    if (!m->is_string()) return std::nullopt;
    s.model = m->get<std::string>();
  }
  return s;
}

// Reads the stored credential; every copy of the key outside the result is
// wiped before it is released.
std::optional<StoredAiCredential> credential_from_text(std::string& text) {
  std::string err;
  auto v = parse_strict(text, &err);
  // The raw text is wiped right after parsing, whether or not parsing succeeded.
  wipe_string(text);
  if (!v || !v->is_object()) return std::nullopt;
  std::optional<StoredAiCredential> out;
  auto p = v->find("provider");
  auto k = v->find("apiKey");
  if (p != v->end() && p->is_string() && k != v->end() && k->is_string())
    out = StoredAiCredential{p->get<std::string>(), SecretText(k->get<std::string>())};
  // Every top-level string value in the parsed object, apiKey included, is wiped before v is
  // released; out keeps its own copy of the key.
  for (auto& [key, value] : v->items())
    if (value.is_string()) wipe_string(value.get_ref<std::string&>());
  return out;
}

}  // namespace

ojson to_json(const AiProviderSettingsDto& d) {
  return ojson{{"provider", d.provider}, {"enabled", d.enabled}, {"configured", d.configured}, {"model", d.model}};
}

Result<std::string> resolve_provider_model(const std::string& provider, const std::optional<std::string>& model) {
  const ProviderModels* p = find_provider(provider);
  if (!p) return unsupported_provider();
  // For provider "claude", no model or "  " gives its first model. " claude-opus-5 " is trimmed
  // and accepted, while a model of another provider is refused.
  if (!model || is_blank(*model)) return std::string(p->models.front());
  std::string_view m = trim_unicode_view(*model);
  if (std::find(p->models.begin(), p->models.end(), m) == p->models.end())
    return AppError::validation("unsupported model for the selected AI provider");
  return std::string(m);
}

AiProviderSettingsDto settings_dto(const StoredAiSettings& settings, bool configured) {
  AiProviderSettingsDto d;
  d.provider = settings.provider;
  d.configured = configured;
  // A setting saved as enabled reads as disabled while no matching key is stored.
  d.enabled = settings.enabled && configured;
  auto model = resolve_provider_model(settings.provider, settings.model);
  // When the stored provider or model is not in the table, the DTO still carries a model: the
  // fixed fallback string.
  d.model = model.ok() ? model.value() : std::string("gpt-6-astra");
  return d;
}

namespace AiTemplateService {

Result<StoredAiSettings> read_settings(AppState& state) {
  auto text = PV_TRY(state.db.with([](Connection& c) {
    return c.scalar_text("SELECT value_json FROM app_settings WHERE workspace_id='local' AND key=?1", kAiSettingsKey);
  }));
  // No row means nothing was ever saved, so the defaults are returned. A row that fails to parse
  // is an internal error instead.
  if (!text) return StoredAiSettings::defaults();
  auto s = settings_from_text(*text);
  if (!s) return AppError::internal("stored AI provider settings are invalid");
  return *s;
}

Result<void> write_settings(AppState& state, const StoredAiSettings& settings) {
  std::string text;
  try {
    // dump() throws on strings that are not valid UTF-8; that is caught and reported as an
    // internal error.
    text = ojson{{"provider", settings.provider}, {"enabled", settings.enabled}, {"model", or_null(settings.model)}}.dump();
  } catch (const nlohmann::json::exception&) {
    return AppError::internal("AI provider settings could not be encoded");
  }
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    // There is one row per workspace and key, so a later save updates value_json and updated_at in
    // place.
    c.execute(
        "INSERT INTO app_settings(workspace_id,key,value_json,updated_at) VALUES('local',?1,?2,?3) "
        "ON CONFLICT(workspace_id,key) DO UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at",
        kAiSettingsKey, text, now);
  });
}

Result<std::optional<StoredAiCredential>> read_credential(AppState& state) {
  auto got = state.secrets->get_secret(kAiCredentialKey);
  if (auto* e = std::get_if<PortError>(&got)) return AppError::internal(e->text);
  auto& value = std::get<std::optional<std::string>>(got);
  // A missing secret is not an error; it reads as an empty optional.
  if (!value) return std::optional<StoredAiCredential>();
  auto cred = credential_from_text(*value);
  if (!cred) return AppError::internal("stored AI credentials are invalid");
  return std::optional<StoredAiCredential>(std::move(cred));
}

Result<AiProviderSettingsDto> settings(AppState& state) {
  auto s = PV_TRY(read_settings(state));
  auto cred = PV_TRY(read_credential(state));
  return settings_dto(s, cred && cred->provider == s.provider);
}

Result<AiProviderSettingsDto> save_settings(AppState& state, SaveAiProviderSettingsInput input) {
  // Provider and model are validated before the key is touched, so a refused request stores
  // nothing.
  std::string provider(trim_unicode_view(input.provider));
  if (!find_provider(provider)) return unsupported_provider();
  std::string model = PV_TRY(resolve_provider_model(provider, input.model));
  // A missing or blank key keeps whatever credential is already stored.
  if (input.api_key && !is_blank(input.api_key->str())) {
    SecretText key(std::string(trim_unicode_view(input.api_key->str())));
    input.api_key.reset();
    // Lengths are in bytes after trimming: 19 bytes is refused, and 20 through 8192 bytes pass
    // when no control character is found.
    if (key.size() < 20 || key.size() > 8192 || has_control_char(key.str()))
      return AppError::validation("the AI provider API key is invalid");
    SecretText text;
    try {
      ojson record{{"provider", provider}, {"apiKey", key.str()}};
      text = SecretText(record.dump());
      // The plaintext key inside record is wiped once text holds its own copy.
      wipe_string(record["apiKey"].get_ref<std::string&>());
    } catch (const nlohmann::json::exception&) {
      return AppError::internal("AI credentials could not be encoded");
    }
    auto set = state.secrets->set_secret(kAiCredentialKey, text.str());
    if (auto* e = std::get_if<PortError>(&set)) return AppError::internal(e->text);
  }
  // The credential is read back instead of assumed, so a key saved earlier for another provider
  // does not count as configured.
  auto cred = PV_TRY(read_credential(state));
  bool has_key = cred && cred->provider == provider;
  if (input.enabled && !has_key)
    return AppError::validation("an API key for the selected AI provider is required before enabling it");
  StoredAiSettings s{provider, input.enabled, model};
  PV_TRY_VOID(write_settings(state, s));
  return settings_dto(s, has_key);
}

Result<AiProviderSettingsDto> remove_credentials(AppState& state) {
  // The secret is deleted first; if that fails, the settings are left as they were. Otherwise
  // enabled is then forced off.
  auto del = state.secrets->delete_secret(kAiCredentialKey);
  if (auto* e = std::get_if<PortError>(&del)) return AppError::internal(e->text);
  auto s = PV_TRY(read_settings(state));
  s.enabled = false;
  PV_TRY_VOID(write_settings(state, s));
  return settings_dto(s, false);
}

}  // namespace AiTemplateService
