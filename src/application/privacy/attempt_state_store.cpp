/*
 * Writes or removes the stored failed-attempt record under its own write mutex, and drops any
 * write whose sequence number is not newer than the last one stored.
 */
#include "application/privacy/attempt_state_store.h"

std::optional<std::string> store_attempt_state(AppState& state, uint64_t seq, const std::optional<std::string>& text) {
  SecuritySessionSlot& slot = state.security;
  std::lock_guard<std::mutex> write_lock(slot.attempt_write_mutex);
  if (seq <= slot.attempt_state_written) return std::nullopt;  // a newer record is already stored
  PortResult<PortOk> r = text ? state.secrets->set_secret(kAppLockAttemptStateKey, *text)
                              : state.secrets->delete_secret(kAppLockAttemptStateKey);
  if (auto* e = std::get_if<PortError>(&r)) return e->text;
  // Advanced only after the store succeeded, so a failed write does not block older pending writes
  // from landing.
  slot.attempt_state_written = seq;
  return std::nullopt;
}
