/*
 * Builds the status answer for app-lock commands. While holding the session mutex, it first
 * applies the idle lock so the answer reflects elapsed time. It then copies the session fields,
 * computes the remaining block in whole seconds, probes the secret store, and reads the locale
 * preference. to_json maps the result to camelCase keys.
 */
#include "application/privacy/security_status.h"

#include <algorithm>

#include "application/privacy/pin_verifier.h"
#include "application/privacy/privacy_service.h"

ojson to_json(const SecurityStatusDto& s) {
  ojson o = ojson::object();
  o["appLockEnabled"] = s.app_lock_enabled;
  o["isLocked"] = s.is_locked;
  o["autoLockMinutes"] = s.auto_lock_minutes;
  o["lockOnMinimize"] = s.lock_on_minimize;
  o["failedAttempts"] = s.failed_attempts;
  o["retryAfterSeconds"] = s.retry_after_seconds;
  o["secureStorageAvailable"] = s.secure_storage_available;
  o["locale"] = s.locale;
  return o;
}

namespace {

// Rounds up: 1,500 ms left gives (1,500 + 999) / 1000 = 2, and 1 ms gives 1. A block already past
// gives a negative value, clamped to 0.
int64_t retry_after_seconds(const SecuritySession& s, int64_t now) {
  if (!s.blocked_until) return 0;
  int64_t remaining = sat_add(sat_sub(*s.blocked_until, now), 999);
  return std::max<int64_t>(0, remaining / 1000);
}

std::string read_locale(AppState& state) {
  auto locale = state.db.read([](Connection& c) -> std::string {
    Statement st = c.prepare(
        "SELECT json_extract(value_json, '$.locale'), typeof(json_extract(value_json, '$.locale')) "
        "FROM app_settings WHERE workspace_id = 'local' AND key = 'preferences'");
    // Falls back to "en" when the row is missing or the locale is not a JSON string.
    if (!st.step() || st.text(1) != "text") return "en";
    return st.text(0);
  });
  // A failed read also yields "en".
  return locale.ok() ? locale.value() : "en";
}

}  // namespace

SecurityStatusDto PrivacyService::security_status(AppState& state) {
  int64_t now = state.now_ms();
  std::lock_guard<std::mutex> session_lock(state.security.mutex);
  SecuritySession& s = state.security.session;
  apply_idle_lock(s, now);

  SecurityStatusDto dto;
  dto.app_lock_enabled = s.enabled;
  dto.is_locked = s.is_locked();
  dto.auto_lock_minutes = s.auto_lock_minutes;
  dto.lock_on_minimize = s.lock_on_minimize;
  dto.failed_attempts = s.failed_attempts;
  dto.retry_after_seconds = retry_after_seconds(s, now);
  // Only whether the store answers matters; the verifier itself is dropped.
  auto probe = state.secrets->get_secret(kAppLockVerifierKey);
  dto.secure_storage_available = !std::holds_alternative<PortError>(probe);
  if (auto* v = std::get_if<0>(&probe); v && *v) wipe_string(**v);
  // Runs with the session mutex still held, which matches the stated order of session mutex before
  // connection mutex.
  dto.locale = read_locale(state);
  return dto;
}
