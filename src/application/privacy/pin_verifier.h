#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// Overwrites the whole buffer of a string (contents and spare capacity).
void wipe_string(std::string& s);

// A PIN received from the interface. Its bytes are overwritten when it is
// released, whatever the outcome of the command.
class PinText {
 public:
  PinText() = default;
  explicit PinText(std::string&& s);
  // Copies the bytes straight into the wiped storage (no temporary text).
  explicit PinText(std::string_view s);
  PinText(PinText&& o) noexcept;
  PinText& operator=(PinText&& o) noexcept;
  PinText(const PinText&) = delete;
  PinText& operator=(const PinText&) = delete;
  ~PinText();

  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// The PHC string of an Argon2id hash of the PIN (m=19456 KiB, t=2, p=1, 16-byte
// random salt, 32-byte output); nullopt when it cannot be computed. Slow: never
// call it while holding a mutex.
std::optional<std::string> derive_pin_verifier(const std::string& pin);

// True when the text has the shape of an Argon2 PHC string we can check.
bool is_pin_verifier(const std::string& verifier);

// Checks a PIN against the stored verifier (or its absence). Slow: never call
// it while holding a mutex.
Result<void> verify_pin_value(const std::optional<std::string>& verifier, const std::string& pin);

inline constexpr const char* kPinNotAccepted = "PIN was not accepted";
