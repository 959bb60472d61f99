#pragma once
#include <map>
#include <mutex>

#include "domain/platform/secure_secret_store.h"

// Keeps secrets in process memory only: tests and `--memory-secrets`.
class MemorySecretStore final : public SecureSecretStore {
 public:
  PortResult<PortOk> set_secret(const std::string& key, const std::string& value) override;
  PortResult<std::optional<std::string>> get_secret(const std::string& key) override;
  PortResult<PortOk> delete_secret(const std::string& key) override;
  // Test switch: every call fails with the store's error texts.
  void set_unavailable(bool v);

 private:
  std::mutex m_;
  std::map<std::string, std::string> values_;
  bool unavailable_ = false;
};
