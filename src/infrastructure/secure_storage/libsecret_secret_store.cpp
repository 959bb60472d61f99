/*
 * Stores, reads and removes secrets in the Secret Service through libsecret's synchronous calls.
 * Each item is found by two attributes: "service", fixed to kSecretServiceName, and "account",
 * which holds the key. All three methods share one static schema. Each keeps an ErrorHolder that
 * frees the GError on every return path. Failures become fixed error texts, and the GError message
 * is never passed on.
 */
#include "infrastructure/secure_storage/libsecret_secret_store.h"

#include <libsecret/secret.h>

namespace {

// The schema is built once, on the first call, as a function-local static and then reused. The
// nullptr-named entry ends the attribute list, and the trailing nulls fill libsecret's reserved
// fields.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.tolvane.parlivo.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Owns a GError and drops its text: the store's own detail is never shown.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
};

}  // namespace

PortResult<PortOk> LibsecretSecretStore::set_secret(const std::string& key, const std::string& value) {
  ErrorHolder err;
  std::string label = std::string(kSecretServiceName) + ": " + key;
  // Keyring tools show the label as the service name, a colon and the key. The varargs list of
  // attribute name/value pairs must end with nullptr, as in the lookup and clear calls.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                           nullptr, &err.error, "service", kSecretServiceName, "account",
                                           key.c_str(), nullptr);
  if (!ok || err.error) return PortError{kSecretSetFailed};
  return PortOk{};
}

PortResult<std::optional<std::string>> LibsecretSecretStore::get_secret(const std::string& key) {
  ErrorHolder err;
  gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err.error, "service", kSecretServiceName, "account",
                                          key.c_str(), nullptr);
  if (err.error) {
    // pw is freed on the error path as well, because a value may come back together with an error.
    if (pw) secret_password_free(pw);
    // A D-Bus or I/O error means the Secret Service itself could not be reached, so it is reported
    // as unavailable. Any other error is a read failure.
    if (err.error->domain == G_DBUS_ERROR || err.error->domain == G_IO_ERROR) return PortError{kSecretUnavailable};
    return PortError{kSecretReadFailed};
  }
  // No error and no password means the key has no entry. That gives an empty optional, not an
  // error.
  if (!pw) return std::optional<std::string>{};
  std::optional<std::string> out{std::string(pw)};
  secret_password_free(pw);  // wipes the buffer
  return out;
}

PortResult<PortOk> LibsecretSecretStore::delete_secret(const std::string& key) {
  ErrorHolder err;
  // The boolean result is ignored, so only a GError fails the call. A key with no entry therefore
  // still returns PortOk.
  secret_password_clear_sync(schema(), nullptr, &err.error, "service", kSecretServiceName, "account", key.c_str(),
                             nullptr);
  if (err.error) {
    if (err.error->domain == G_DBUS_ERROR || err.error->domain == G_IO_ERROR) return PortError{kSecretUnavailable};
    return PortError{kSecretRemoveFailed};
  }
  return PortOk{};
}
