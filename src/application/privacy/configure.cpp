/*
 * Turns the app lock on or changes its PIN, and turns it off. Both check a PIN against the stored
 * verifier, then change secure storage, the attempt record and the saved settings, in that order.
 * When a later step fails, the previous verifier is put back. The in-memory session changes last,
 * under its mutex, once everything is stored.
 */
#include "application/privacy/attempt_state_store.h"
#include "application/privacy/privacy_service.h"

namespace {

// Six to twelve ASCII digits and nothing else.
bool is_pin_format(const std::string& pin) {
  if (pin.size() < 6 || pin.size() > 12) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_auto_lock_interval(int64_t minutes) {
  // Only these five minute values are accepted.
  return minutes == 0 || minutes == 5 || minutes == 15 || minutes == 30 || minutes == 60;
}

Result<std::optional<std::string>> read_verifier(AppState& state) {
  auto stored = state.secrets->get_secret(kAppLockVerifierKey);
  // A store error becomes an internal failure; an absent verifier comes back as nullopt.
  if (auto* e = std::get_if<PortError>(&stored)) return AppError::internal(e->text);
  return std::get<0>(std::move(stored));
}

// Removes the attempt record, ordered after any unlock attempt already counted.
std::optional<std::string> clear_attempt_state(AppState& state) {
  uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(state.security.mutex);
    // The number is taken under the session mutex so that it orders after any attempt already
    // counted. The write happens after the mutex is released, as store_attempt_state requires.
    seq = next_attempt_state_seq(state.security);
  }
  return store_attempt_state(state, seq, std::nullopt);
}

void restore_verifier(AppState& state, const std::optional<std::string>& previous) {
  // Store errors are ignored, since this runs only on a path that already returns another error.
  if (previous)
    (void)state.secrets->set_secret(kAppLockVerifierKey, *previous);
  else
    (void)state.secrets->delete_secret(kAppLockVerifierKey);
}

}  // namespace

Result<SecurityStatusDto> PrivacyService::configure_app_lock(AppState& state, const ConfigureAppLockInput& in) {
  const std::string& pin = in.pin.str();
  if (!is_pin_format(pin)) return AppError::validation("PIN must contain 6 to 12 digits");
  if (in.confirm_pin.str() != pin) return AppError::validation("PIN confirmation does not match");
  if (!is_auto_lock_interval(in.auto_lock_minutes)) return AppError::validation("unsupported auto-lock interval");

  // Read before anything is written, so that it can be restored if a later step fails.
  std::optional<std::string> previous = PV_TRY(read_verifier(state));
  bool enabled;
  {
    std::lock_guard<std::mutex> lock(state.security.mutex);
    // The enabled flag is read under the mutex. When the lock is already enabled, the current PIN
    // must match before the PIN may change; first-time setup needs no current PIN.
    enabled = state.security.session.enabled;
  }
  if (enabled) {
    if (!in.current_pin) return AppError::auth_required("current PIN is required");
    PV_TRY_VOID(verify_pin_value(previous, in.current_pin->str()));
  }

  std::optional<std::string> verifier = derive_pin_verifier(pin);
  if (!verifier) return AppError::internal("PIN derivation failed");
  auto written = state.secrets->set_secret(kAppLockVerifierKey, *verifier);
  if (auto* e = std::get_if<PortError>(&written)) return AppError::internal(e->text);
  // The failed-attempt record is cleared along with the new PIN, so an earlier count or block does
  // not carry over.
  if (auto e = clear_attempt_state(state)) return AppError::internal(*e);

  int64_t now = state.now_ms();
  if (auto saved = configure_app_lock(state, in.auto_lock_minutes, in.lock_on_minimize, now); !saved.ok()) {
    restore_verifier(state, previous);
    return saved.error();
  }
  {
    std::lock_guard<std::mutex> lock(state.security.mutex);
    SecuritySession& s = state.security.session;
    s.enabled = true;
    s.locked = false;
    s.auto_lock_minutes = in.auto_lock_minutes;
    s.lock_on_minimize = in.lock_on_minimize;
    // Failed attempts and any block are reset in memory to match the cleared record.
    s.failed_attempts = 0;
    s.blocked_until.reset();
    s.last_activity = now;
  }
  return security_status(state);
}

Result<SecurityStatusDto> PrivacyService::disable_app_lock(AppState& state, const PinInput& in) {
  std::optional<std::string> previous = PV_TRY(read_verifier(state));
  // The PIN must match before anything is removed.
  PV_TRY_VOID(verify_pin_value(previous, in.pin.str()));

  auto removed = state.secrets->delete_secret(kAppLockVerifierKey);
  if (auto* e = std::get_if<PortError>(&removed)) return AppError::internal(e->text);
  // If the attempt record cannot be cleared, the verifier is written back so the lock stays as it
  // was.
  if (auto e = clear_attempt_state(state)) {
    restore_verifier(state, previous);
    return AppError::internal(*e);
  }
  int64_t now = state.now_ms();
  if (auto saved = write_app_lock_disabled(state, now); !saved.ok()) {
    restore_verifier(state, previous);
    return saved.error();
  }
  {
    std::lock_guard<std::mutex> lock(state.security.mutex);
    SecuritySession& s = state.security.session;
    s.enabled = false;
    s.locked = false;
    s.failed_attempts = 0;
    s.blocked_until.reset();
    s.last_activity = now;
  }
  return security_status(state);
}
