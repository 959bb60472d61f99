#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "domain/platform/secure_secret_store.h"

class Database;

inline constexpr const char* kAppLockVerifierKey = "app-lock-verifier";
inline constexpr const char* kAppLockAttemptStateKey = "app-lock-attempt-state";
inline constexpr int64_t kAppLockBlockMs = 30'000;
inline constexpr int kAppLockMaxAttempts = 5;

// The app-lock state of this process. Only read or changed under
// SecuritySessionSlot::mutex.
struct SecuritySession {
  bool enabled = false;
  bool locked = false;  // meaningful only while enabled
  int64_t auto_lock_minutes = 15;
  bool lock_on_minimize = true;
  uint8_t failed_attempts = 0;
  std::optional<int64_t> blocked_until;
  int64_t last_activity = 0;

  bool is_locked() const { return enabled && locked; }

  // Reads the settings row and, when the lock is enabled, the stored attempt
  // state. The app starts locked whenever the lock is enabled.
  static Result<SecuritySession> load(Database& db, SecureSecretStore& secrets, int64_t now);
};

// Engages the lock when the idle interval has passed since the last activity.
// The caller holds the session mutex.
void apply_idle_lock(SecuritySession& s, int64_t now);

// The session with its mutex, as AppState holds it. Lock order: this mutex
// before the connection mutex.
struct SecuritySessionSlot {
  std::mutex mutex;
  SecuritySession session;
  // Unlock attempts whose PIN check is running right now; they hold a place
  // among the attempts left before the block.
  int in_flight_attempts = 0;
  // Orders the writes of the attempt state so that a slower writer never
  // replaces a newer state with an older one.
  uint64_t attempt_state_seq = 0;
  std::mutex attempt_write_mutex;  // taken after `mutex`, never before it
  uint64_t attempt_state_written = 0;
};

// The stored form of the failed-attempt record.
struct PersistedAttemptState {
  int failed_attempts = 0;
  std::optional<int64_t> blocked_until;
};
std::optional<PersistedAttemptState> parse_attempt_state(const std::string& text);
std::string encode_attempt_state(const PersistedAttemptState& s);

// Saturating signed 64-bit arithmetic for time spans.
int64_t sat_sub(int64_t a, int64_t b);
int64_t sat_add(int64_t a, int64_t b);
int64_t sat_mul(int64_t a, int64_t b);
