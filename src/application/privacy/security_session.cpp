/*
 * Restores the app-lock session from the privacy settings row and the stored failed-attempt
 * record, and supplies that record's JSON codec and saturating time arithmetic. load starts the
 * session locked whenever the lock is enabled, then reads the record from the secret store.
 * parse_attempt_state accepts an object or a two-element array, while encode_attempt_state writes
 * the object form. The sat_ helpers clamp to the int64 range, so extreme timestamps cannot wrap.
 */
#include "application/privacy/security_session.h"

#include <algorithm>
#include <limits>

#include "common/strict_json.h"
#include "infrastructure/database/database.h"

namespace {
// Saturation bounds for the sat_ helpers; kMax is also the largest unsigned time read_time
// accepts.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct LockSettings {
  bool enabled = false;
  int64_t auto_lock_minutes = 15;
  bool lock_on_minimize = true;
};

// Null means no block and leaves *ok untouched. A signed integer, or an unsigned one up to kMax,
// is the time. Anything else, such as a string or 2^63, clears *ok so the caller rejects the whole
// record.
std::optional<int64_t> read_time(const ojson& v, bool* ok) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(kMax))
    return static_cast<int64_t>(v.get<uint64_t>());
  *ok = false;
  return std::nullopt;
}

// Accepts only integers 0 to 255, the range the session's uint8_t count holds; -1, 256, floats and
// strings give nullopt.
std::optional<int> read_count(const ojson& v) {
  if (!v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > 255) return std::nullopt;
    return static_cast<int>(u);
  }
  int64_t n = v.get<int64_t>();
  if (n < 0 || n > 255) return std::nullopt;
  return static_cast<int>(n);
}
}  // namespace

// On overflow the sign of b tells which way the true result went: sat_sub(kMin, 1) gives kMin and
// sat_sub(kMax, -1) gives kMax.
int64_t sat_sub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

int64_t sat_add(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

// Operands of opposite sign overflow toward kMin, others toward kMax; a huge auto_lock_minutes
// times 60'000 becomes kMax.
int64_t sat_mul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return r;
}

std::optional<PersistedAttemptState> parse_attempt_state(const std::string& text) {
  std::string err;
  std::optional<ojson> doc = parse_strict(text, &err);
  if (!doc) return std::nullopt;
  PersistedAttemptState s;
  bool ok = true;
  if (doc->is_object()) {
    auto count = doc->find("failedAttempts");
    if (count == doc->end()) return std::nullopt;
    auto n = read_count(*count);
    if (!n) return std::nullopt;
    s.failed_attempts = *n;
    auto until = doc->find("blockedUntil");
    // A blockedUntil of the wrong type clears ok, and the record is rejected below.
    if (until != doc->end()) s.blocked_until = read_time(*until, &ok);
  } else if (doc->is_array() && doc->size() == 2) {
    auto n = read_count((*doc)[0]);
    if (!n) return std::nullopt;
    s.failed_attempts = *n;
    s.blocked_until = read_time((*doc)[1], &ok);
  } else {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return s;
}

// Both keys are always written, so the object branch of parse_attempt_state reads the result back.
std::string encode_attempt_state(const PersistedAttemptState& s) {
  ojson o = ojson::object();
  o["failedAttempts"] = s.failed_attempts;
  o["blockedUntil"] = or_null(s.blocked_until);
  return o.dump();
}

// Example: 15 minutes give 900,000 ms; last activity at 1,000,000 and now at 1,900,000 give an
// idle time of 900,000, so the lock engages. A clock that moved back gives a negative idle time
// and no lock.
void apply_idle_lock(SecuritySession& s, int64_t now) {
  if (s.auto_lock_minutes <= 0 || !s.enabled || s.locked) return;
  int64_t idle = sat_sub(now, s.last_activity);
  int64_t interval = sat_mul(s.auto_lock_minutes, 60'000);
  if (idle >= interval) s.locked = true;
}

Result<SecuritySession> SecuritySession::load(Database& db, SecureSecretStore& secrets, int64_t now) {
  LockSettings settings = PV_TRY(db.with([](Connection& c) {
    Statement st = c.prepare(
        "SELECT app_lock_enabled, auto_lock_minutes, lock_on_minimize FROM privacy_settings "
        "WHERE workspace_id = 'local'");
    if (!st.step()) fail(AppError::database("the privacy settings of workspace local are missing"));
    return LockSettings{st.boolean(0), st.i64(1), st.boolean(2)};
  }));

  SecuritySession s;
  s.enabled = settings.enabled;
  s.locked = settings.enabled;
  s.auto_lock_minutes = settings.auto_lock_minutes;
  s.lock_on_minimize = settings.lock_on_minimize;
  // The idle interval counts from load time.
  s.last_activity = now;
  if (!settings.enabled) return s;

  auto stored = secrets.get_secret(kAppLockAttemptStateKey);
  if (auto* e = std::get_if<PortError>(&stored)) return AppError::internal(e->text);
  const auto& text = std::get<0>(stored);
  // No record means no failures and no block.
  if (!text) return s;
  std::optional<PersistedAttemptState> state = parse_attempt_state(*text);
  if (!state) {
    // An unreadable record must not reset the count: block as if it said so.
    s.blocked_until = sat_add(now, kAppLockBlockMs);
    return s;
  }
  // Capping at kAppLockMaxAttempts - 1 leaves exactly one try: a stored 9 becomes 4, and the next
  // wrong PIN reaches 5 and blocks.
  s.failed_attempts = static_cast<uint8_t>(std::min(state->failed_attempts, kAppLockMaxAttempts - 1));
  // A block that has already ended is dropped.
  if (state->blocked_until && *state->blocked_until > now) s.blocked_until = state->blocked_until;
  return s;
}
