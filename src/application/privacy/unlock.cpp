/*
 * Unlocks the app with a PIN while bounding concurrent guesses. unlock_app checks the block and
 * the remaining attempts under the session mutex and reserves a place with AttemptPlace. It
 * releases the mutex for the verifier read and PIN check, then retakes it to return the place and
 * update the count. The attempt record gets its sequence number under the mutex and is written
 * after the mutex is released. touch_security_session refreshes the activity time and refuses once
 * the idle lock has engaged.
 */
#include "application/privacy/attempt_state_store.h"
#include "application/privacy/privacy_service.h"

namespace {

constexpr const char* kBlocked = "app lock temporarily blocked";

// Holds one place among the attempts left before the block while a PIN check
// runs outside the session mutex; gives it back under the mutex.
class AttemptPlace {
 public:
  // Increments without locking, so it must be constructed while slot.mutex is held, as unlock_app
  // does.
  explicit AttemptPlace(SecuritySessionSlot& slot) : slot_(slot) { ++slot_.in_flight_attempts; }
  // Covers early returns such as a secret store error by retaking the mutex; held_ prevents a
  // second decrement after release_locked.
  ~AttemptPlace() {
    if (held_) {
      std::lock_guard<std::mutex> lock(slot_.mutex);
      --slot_.in_flight_attempts;
    }
  }
  // The caller holds the session mutex.
  void release_locked() {
    if (held_) --slot_.in_flight_attempts;
    held_ = false;
  }

 private:
  SecuritySessionSlot& slot_;
  bool held_ = true;
};

}  // namespace

Result<SecurityStatusDto> PrivacyService::unlock_app(AppState& state, const PinInput& input) {
  int64_t now = state.now_ms();
  SecuritySessionSlot& slot = state.security;
  std::optional<AttemptPlace> place;
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    SecuritySession& s = slot.session;
    if (s.is_locked()) {
      if (s.blocked_until && *s.blocked_until > now) return AppError::rate_limited(kBlocked);
      // Checks already running count against the attempts left, so parallel
      // calls cannot try more PINs than the block allows.
      if (s.failed_attempts + slot.in_flight_attempts >= kAppLockMaxAttempts) return AppError::rate_limited(kBlocked);
      place.emplace(slot);
    }
  }
  // Not locked: there is nothing to verify.
  if (!place) return security_status(state);

  auto stored = state.secrets->get_secret(kAppLockVerifierKey);
  if (auto* e = std::get_if<PortError>(&stored)) return AppError::internal(e->text);
  bool right = verify_pin_value(std::get<0>(stored), input.pin.str()).ok();

  std::unique_lock<std::mutex> lock(slot.mutex);
  place->release_locked();
  SecuritySession& s = slot.session;
  if (right) {
    // The stored record is cleared before the session is unlocked, so a failed write leaves the
    // app locked.
    if (auto e = store_attempt_state(state, next_attempt_state_seq(slot), std::nullopt)) return AppError::internal(*e);
    s.locked = false;
    s.last_activity = now;
    s.failed_attempts = 0;
    s.blocked_until.reset();
    // Released before security_status, which takes the same non-recursive mutex itself.
    lock.unlock();
    PV_TRY_VOID(record_security_event(state, "security.app_lock.unlocked", now));
    return security_status(state);
  }

  // Saturates at 255 to stay within uint8_t.
  s.failed_attempts = s.failed_attempts == 255 ? 255 : s.failed_attempts + 1;
  // The fifth failure resets the count and blocks for kAppLockBlockMs: a failure at 100,000 blocks
  // until 130,000.
  if (s.failed_attempts >= kAppLockMaxAttempts) {
    s.failed_attempts = 0;
    s.blocked_until = sat_add(now, kAppLockBlockMs);
  }
  std::string record = encode_attempt_state({s.failed_attempts, s.blocked_until});
  uint64_t seq = next_attempt_state_seq(slot);
  // The write happens outside the mutex; the sequence taken above keeps an older record from
  // replacing a newer one.
  lock.unlock();
  if (auto e = store_attempt_state(state, seq, record)) return AppError::internal(*e);
  PV_TRY_VOID(record_security_event(state, "security.app_lock.failed", now));
  return AppError::auth_required(kPinNotAccepted);
}

Result<SecurityStatusDto> PrivacyService::touch_security_session(AppState& state) {
  int64_t now = state.now_ms();
  {
    std::lock_guard<std::mutex> lock(state.security.mutex);
    SecuritySession& s = state.security.session;
    apply_idle_lock(s, now);
    if (s.is_locked()) return AppError::auth_required("app is locked");
    s.last_activity = now;
  }
  // Called after the scope ends, because security_status locks the mutex again.
  return security_status(state);
}
