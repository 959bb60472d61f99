/*
 * Runs one shared contract against each secret store: a key never set reads back as an empty
 * optional rather than an error, a second set replaces the first, keys stay apart, and deleting
 * twice succeeds. The in-memory store is also switched to unavailable to check the error text each
 * call reports. The libsecret store runs the same contract only when the variable named below is
 * set.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "infrastructure/secure_storage/libsecret_secret_store.h"
#include "infrastructure/secure_storage/memory_secret_store.h"

namespace {
// The same contract for every store implementation.
void exercise(SecureSecretStore& s) {
  // get_secret returns a variant holding either an optional string or a PortError, so a missing
  // key must arrive as the optional alternative with no value, not as an error.
  auto missing = s.get_secret("never-set");
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(missing));
  EXPECT_FALSE(std::get<std::optional<std::string>>(missing).has_value());

  ASSERT_TRUE(std::holds_alternative<PortOk>(s.set_secret("messaging-meta-cloud-a", "first")));
  ASSERT_TRUE(std::holds_alternative<PortOk>(s.set_secret("messaging-meta-cloud-a", "second")));
  ASSERT_TRUE(std::holds_alternative<PortOk>(s.set_secret("messaging-meta-cloud-b", "other")));
  EXPECT_EQ(std::get<std::optional<std::string>>(s.get_secret("messaging-meta-cloud-a")).value(), "second");
  EXPECT_EQ(std::get<std::optional<std::string>>(s.get_secret("messaging-meta-cloud-b")).value(), "other");

  EXPECT_TRUE(std::holds_alternative<PortOk>(s.delete_secret("messaging-meta-cloud-a")));
  EXPECT_TRUE(std::holds_alternative<PortOk>(s.delete_secret("messaging-meta-cloud-a")));  // absent: still fine
  EXPECT_FALSE(std::get<std::optional<std::string>>(s.get_secret("messaging-meta-cloud-a")).has_value());
  EXPECT_TRUE(std::get<std::optional<std::string>>(s.get_secret("messaging-meta-cloud-b")).has_value());
  (void)s.delete_secret("messaging-meta-cloud-b");
}
}  // namespace

TEST(SecretStore, MemoryStoreKeepsTheContract) {
  MemorySecretStore s;
  exercise(s);
  // Once unavailable, a write and a read fail with different texts: kSecretSetFailed for
  // set_secret and kSecretUnavailable for get_secret.
  s.set_unavailable(true);
  EXPECT_EQ(std::get<PortError>(s.set_secret("k", "v")).text, kSecretSetFailed);
  EXPECT_EQ(std::get<PortError>(s.get_secret("k")).text, kSecretUnavailable);
}

// Runs against a real Secret Service: tests/shell/secret_service.sh starts a
// private D-Bus session with gnome-keyring-daemon and sets this variable.
TEST(SecretStore, LibsecretStoreKeepsTheContractAgainstARealSecretService) {
  // Without the variable the test is skipped rather than failed, so ordinary runs need no running
  // secret service.
  if (!std::getenv("PARLIVO_TEST_SECRET_SERVICE")) GTEST_SKIP() << "runs inside tests/shell/secret_service.sh";
  LibsecretSecretStore s;
  exercise(s);
}
