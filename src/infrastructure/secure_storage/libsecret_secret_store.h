#pragma once
#include "domain/platform/secure_secret_store.h"

// The Secret Service (GNOME Keyring, KWallet) through libsecret: one generic
// entry per key name under the service "com.tolvane.parlivo".
class LibsecretSecretStore final : public SecureSecretStore {
 public:
  PortResult<PortOk> set_secret(const std::string& key, const std::string& value) override;
  PortResult<std::optional<std::string>> get_secret(const std::string& key) override;
  PortResult<PortOk> delete_secret(const std::string& key) override;
};
