/*
 * Converts Preferences to and from JSON, reads the stored preferences row, and checks each value
 * against its allowed set. The readers leave a field at its default when its key is absent and
 * fail on the first wrongly typed value, writing the message through msg. read_preferences throws
 * through fail when the row is missing or unreadable. It does not run validate_preferences, so
 * stored values are not checked against the allowed sets.
 */
#include "application/service/preferences.h"

#include <initializer_list>

#include "common/strict_json.h"

namespace {

// Exact, case-sensitive comparison, so "EN" does not match "en".
bool one_of(const std::string& v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

// An absent key returns true and leaves out unchanged. Any non-string value, including JSON null,
// fails with a message naming the key.
bool read_text(const nlohmann::ordered_json& j, const char* key, std::string& out, std::string* msg) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_string()) {
    *msg = std::string("invalid type for field `") + key + "`: expected a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool read_bool(const nlohmann::ordered_json& j, const char* key, bool& out, std::string* msg) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) {
    *msg = std::string("invalid type for field `") + key + "`: expected a boolean";
    return false;
  }
  out = it->get<bool>();
  return true;
}

}  // namespace

nlohmann::ordered_json to_json(const Preferences& p) {
  nlohmann::ordered_json j;
  j["locale"] = p.locale;
  j["theme"] = p.theme;
  j["currency"] = p.currency;
  j["notifications"] = p.notifications;
  j["unknownConsentPolicy"] = p.unknown_consent_policy;
  j["dateFormat"] = p.date_format;
  j["attachmentDownloadPolicy"] = p.attachment_download_policy;
  j["launchAtStartup"] = p.launch_at_startup;
  j["closeBehavior"] = p.close_behavior;
  return j;
}

Result<Preferences> preferences_from_json(const nlohmann::ordered_json& j, std::string* message) {
  std::string local;
  // When the caller passes null, the message goes to a local string so the readers always have
  // somewhere to write.
  std::string* msg = message ? message : &local;
  if (!j.is_object()) {
    *msg = "invalid type: expected struct Preferences";
    return AppError::internal(*msg);
  }
  Preferences p;
  // The && chain stops at the first failing reader, so msg holds that field's message.
  bool ok = read_text(j, "locale", p.locale, msg) && read_text(j, "theme", p.theme, msg) &&
            read_text(j, "currency", p.currency, msg) && read_bool(j, "notifications", p.notifications, msg) &&
            read_text(j, "unknownConsentPolicy", p.unknown_consent_policy, msg) &&
            read_text(j, "dateFormat", p.date_format, msg) &&
            read_text(j, "attachmentDownloadPolicy", p.attachment_download_policy, msg) &&
            read_bool(j, "launchAtStartup", p.launch_at_startup, msg) &&
            read_text(j, "closeBehavior", p.close_behavior, msg);
  if (!ok) return AppError::internal(*msg);
  return p;
}

Preferences read_preferences(Connection& c) {
  auto text = c.scalar_text("SELECT value_json FROM app_settings WHERE workspace_id = 'local' AND key = 'preferences'");
  // A missing row is reported as a database error, while unparseable or wrongly typed content is
  // reported as an internal error.
  if (!text) fail(AppError::database("preferences row is missing"));
  std::string err;
  auto parsed = parse_strict(*text, &err);
  if (!parsed) fail(AppError::internal("invalid stored preferences: " + err));
  auto prefs = preferences_from_json(*parsed, &err);
  if (!prefs.ok()) fail(AppError::internal("invalid stored preferences: " + err));
  return std::move(prefs).value();
}

std::string validate_preferences(const Preferences& p) {
  if (!one_of(p.locale, {"en", "zh-CN", "ms-MY"})) return "unsupported locale";
  if (!one_of(p.theme, {"dark", "light", "system"})) return "unsupported theme";
  if (!one_of(p.unknown_consent_policy, {"warn", "block", "exclude"})) return "unsupported unknown consent policy";
  // Exactly three ASCII capital letters: "MYR" passes, while "myr", "MYRR" and an empty string
  // fail.
  bool currency_ok = p.currency.size() == 3;
  for (char ch : p.currency) currency_ok = currency_ok && ch >= 'A' && ch <= 'Z';
  if (!currency_ok) return "currency must be an ISO 4217 code";
  if (!one_of(p.date_format, {"system", "dmy", "mdy", "ymd"})) return "unsupported date format";
  if (!one_of(p.attachment_download_policy, {"manual", "always", "wifi_only"}))
    return "unsupported attachment download policy";
  if (!one_of(p.close_behavior, {"tray", "minimize", "quit"})) return "unsupported close behavior";
  // An empty result means every value is allowed.
  return {};
}
