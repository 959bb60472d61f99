/*
 * Gives each test a MetaCloudTransport wired to a local FakeGraphApi, an in-memory secret store
 * and a temporary attachment directory, with account "acc-1" already configured. SetUp calls
 * rebuild with default limits. Tests call rebuild again to change the base address or limits,
 * which replaces the transport and configures "acc-1" once more against the same secret store.
 * attachment() writes files under that directory for the media paths to read.
 */
#pragma once
#include <gtest/gtest.h>

#include <fstream>

#include "fake_graph_api.h"
#include "infrastructure/meta_cloud/meta_cloud_transport.h"
#include "infrastructure/meta_cloud/meta_response.h"
#include "infrastructure/secure_storage/memory_secret_store.h"
#include "test_app.h"

// The real WhatsApp Cloud transport talking to the fake Graph API on
// 127.0.0.1, with credentials for account "acc-1" already stored.
class MetaTransportTest : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "EAAG-test-token-0123456789";
  static constexpr const char* kWaba = "1234567";
  static constexpr const char* kPhone = "7654321";

  void SetUp() override { rebuild(GraphLimits{}); }

  // An empty base selects the fake's own address with a trailing slash.
  void rebuild(GraphLimits limits, std::string base = "") {
    auto t = MetaCloudTransport::create(secrets, attachments.path(),
                                        GraphBase{base.empty() ? api.base() + "/" : base, true}, limits);
    ASSERT_TRUE(t.ok()) << t.error().display();
    transport = *t;
    api.accept_token(kToken);
    TransportCredentials creds{kWaba, kPhone, "v24.0", SecretText(kToken)};
    ASSERT_TRUE(transport->configure_account("acc-1", creds).ok());
  }

  // A managed attachment file of `size` bytes at `rel`.
  OutboundAttachment attachment(const std::string& rel, const std::string& kind, const std::string& mime,
                                int64_t size, const std::string& name = "file.bin") {
    auto p = attachments.path() / rel;
    std::filesystem::create_directories(p.parent_path());
    // Writes exactly size bytes, so a size given to OutboundAttachment that differs from the file
    // makes send_media fail.
    std::ofstream(p, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
    return OutboundAttachment{"att-1", kind, name, mime, size, rel};
  }

  FakeGraphApi api;
  TempDir attachments;
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<MetaCloudTransport> transport;
};

// Joins the error code and detail with one space, the form every expected string below uses.
inline std::string error_text(const AppError& e) { return std::string(e.code()) + " " + e.detail; }
