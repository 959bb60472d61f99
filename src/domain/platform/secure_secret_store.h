#pragma once
#include <optional>
#include <string>
#include <variant>

// Outcome of a secret-store or platform call: success, or the store's fixed error text.
struct PortError {
  std::string text;
};
template <class T>
using PortResult = std::variant<T, PortError>;
struct PortOk {};

// Keeps secrets in the operating system's secure store, and nowhere else.
class SecureSecretStore {
 public:
  virtual ~SecureSecretStore() = default;
  virtual PortResult<PortOk> set_secret(const std::string& key, const std::string& value) = 0;
  // No value when the key was never set.
  virtual PortResult<std::optional<std::string>> get_secret(const std::string& key) = 0;
  // Deleting an absent secret succeeds.
  virtual PortResult<PortOk> delete_secret(const std::string& key) = 0;
};

inline constexpr const char* kSecretServiceName = "com.tolvane.parlivo";
inline constexpr const char* kSecretSetFailed = "the operating system secure store rejected the secret";
inline constexpr const char* kSecretUnavailable = "the operating system secure store is unavailable";
inline constexpr const char* kSecretReadFailed = "the operating system secure store could not read the secret";
inline constexpr const char* kSecretRemoveFailed = "the operating system secure store could not remove the secret";
