/*
 * Keeps secrets in a std::map guarded by one mutex. A value's bytes are zeroed with sodium_memzero
 * before they are overwritten or erased. The unavailable flag, set through set_unavailable, makes
 * set, get and delete fail before the map is touched.
 */
#include "infrastructure/secure_storage/memory_secret_store.h"

#include <sodium.h>

PortResult<PortOk> MemorySecretStore::set_secret(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> l(m_);
  if (unavailable_) return PortError{kSecretSetFailed};
  auto it = values_.find(key);
  // The old bytes are wiped before the assignment, because the assignment may reuse or free the
  // old buffer without clearing it.
  if (it != values_.end()) sodium_memzero(it->second.data(), it->second.size());
  values_[key] = value;
  return PortOk{};
}

PortResult<std::optional<std::string>> MemorySecretStore::get_secret(const std::string& key) {
  std::lock_guard<std::mutex> l(m_);
  if (unavailable_) return PortError{kSecretUnavailable};
  auto it = values_.find(key);
  // A missing key is an empty optional, not an error, as in the libsecret store.
  if (it == values_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

PortResult<PortOk> MemorySecretStore::delete_secret(const std::string& key) {
  std::lock_guard<std::mutex> l(m_);
  if (unavailable_) return PortError{kSecretUnavailable};
  auto it = values_.find(key);
  if (it != values_.end()) {
    sodium_memzero(it->second.data(), it->second.size());
    values_.erase(it);
  }
  return PortOk{};
}

void MemorySecretStore::set_unavailable(bool v) {
  std::lock_guard<std::mutex> l(m_);
  unavailable_ = v;
}
