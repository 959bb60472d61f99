#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "application/privacy/pin_verifier.h"
#include "application/privacy/security_status.h"

struct PinInput {
  PinText pin;
};

struct ConfigureAppLockInput {
  PinText pin;
  PinText confirm_pin;
  std::optional<PinText> current_pin;
  int64_t auto_lock_minutes = 0;
  bool lock_on_minimize = false;
};

namespace PrivacyService {

// The app-lock status after the idle rule; never fails (a failing store reads
// as secureStorageAvailable false, an unreadable locale as "en").
SecurityStatusDto security_status(AppState& state);

// Engages the lock (when enabled) and records "security.app_lock.locked".
Result<SecurityStatusDto> lock(AppState& state);

// What the desktop shell calls when the main window loses focus.
void on_focus_lost(AppState& state);

// Leaves the locked state with the right PIN; counts wrong ones and blocks
// unlocking for 30 s after the fifth.
Result<SecurityStatusDto> unlock_app(AppState& state, const PinInput& input);

// Records user activity for the idle lock.
Result<SecurityStatusDto> touch_security_session(AppState& state);

// Turns the lock on, or changes the PIN and settings of an enabled lock.
Result<SecurityStatusDto> configure_app_lock(AppState& state, const ConfigureAppLockInput& input);

// Turns the lock off after the right PIN.
Result<SecurityStatusDto> disable_app_lock(AppState& state, const PinInput& input);

// Writes one "security.app_lock.*" audit row on the settings entity.
Result<void> record_security_event(AppState& state, const std::string& event_type, int64_t at,
                                   const nlohmann::json& summary = nlohmann::json::object());

// The database step of configuring: enables the lock with these settings and
// records "security.app_lock.configured", in one transaction.
Result<void> configure_app_lock(AppState& state, int64_t auto_lock_minutes, bool lock_on_minimize, int64_t now);

// The database step of disabling, with "security.app_lock.disabled".
Result<void> write_app_lock_disabled(AppState& state, int64_t now);

}  // namespace PrivacyService
