#pragma once
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "common/secret_text.h"
#include "domain/messaging/messaging_transport.h"
#include "domain/platform/secure_secret_store.h"
#include "infrastructure/meta_cloud/graph_client.h"

// The stored credentials of one WhatsApp Cloud account, read from the secret
// store for every remote call; the token is wiped when the record goes.
struct StoredMetaCredentials {
  std::string waba_id;
  std::string phone_number_id;
  std::string graph_api_version;
  SecretText access_token;
};

// The Graph API base: the build's address, or PARLIVO_GRAPH_BASE_URL from the
// environment when that is https or http to a loopback host (same rule as
// the update check). Only scheme, host and port are taken from the override;
// the path is always "/".
struct GraphBase {
  std::string url;          // ends with "/"
  bool plain_http = false;  // a loopback test service
};
GraphBase graph_base_from_environment();

// The WhatsApp Cloud API implementation of the messaging port.
class MetaCloudTransport final : public MessagingTransport {
 public:
  static Result<std::shared_ptr<MetaCloudTransport>> create(std::shared_ptr<SecureSecretStore> secrets,
                                                           std::filesystem::path attachment_root,
                                                           GraphBase base = graph_base_from_environment(),
                                                           GraphLimits limits = {});

  std::string transport_type() const override { return "meta_cloud"; }
  bool is_configured() const override { return true; }
  TransportCapabilities capabilities() const override;
  Result<ConnectionOutcome> connect(const std::string& account_id) const override;
  Result<ConnectionOutcome> disconnect(const std::string& account_id) const override;
  Result<ConnectionOutcome> recover(const std::string& account_id) const override;
  AdapterDiagnostics diagnostics(const std::string& account_id) const override;
  Result<void> configure_account(const std::string& account_id, const TransportCredentials& credentials) const override;
  Result<void> delete_account_credentials(const std::string& account_id) const override;
  Result<std::vector<MetaTemplateRemote>> list_meta_templates(const std::string& account_id) const override;
  Result<MetaTemplateMutationResult> submit_meta_template(const SubmitMetaTemplateRequest& request) const override;
  Result<void> delete_meta_template(const std::string& account_id, const std::string& meta_template_id,
                                    const std::string& name) const override;
  Result<SendReceipt> send_text(const SendTextRequest& request) const override;
  Result<SendReceipt> send_media(const SendMediaRequest& request) const override;
  Result<SendReceipt> send_campaign(const SendCampaignRequest& request) const override;

  Result<StoredMetaCredentials> load_credentials(const std::string& account_id) const;
  // Posts a message body to the phone number's messages endpoint.
  Result<SendReceipt> send_payload(const StoredMetaCredentials& creds, const nlohmann::ordered_json& payload) const;
  Result<std::string> upload_media(const StoredMetaCredentials& creds, const OutboundAttachment& attachment) const;
  Result<std::string> upload_template_sample(const StoredMetaCredentials& creds, const std::string& app_id,
                                             const OutboundAttachment& sample) const;
  Result<std::string> templates_url(const StoredMetaCredentials& creds,
                                    const std::optional<std::string>& cursor) const;
  Result<std::string> messages_url(const StoredMetaCredentials& creds) const;

  const std::string& base_url() const { return base_.url; }

 private:
  MetaCloudTransport(std::shared_ptr<SecureSecretStore> secrets, std::filesystem::path root, GraphBase base,
                     GraphLimits limits);
  // Resolves a relative reference against the base; nullopt when invalid.
  std::optional<std::string> resolve(const std::string& relative) const;
  GraphExchange send(GraphRequest request, const StoredMetaCredentials& creds) const;
  Result<SendReceipt> send_template(const SendCampaignRequest& request) const;

  std::shared_ptr<SecureSecretStore> secrets_;
  std::filesystem::path attachment_root_;
  GraphBase base_;
  GraphClient client_;
};

// Pieces of the adapter shared by its operations (free functions so tests can
// reach them directly).
namespace meta_cloud {

inline std::string credentials_key(const std::string& account_id) { return "messaging-meta-cloud-" + account_id; }

Result<void> validate_identifier(const std::string& id, const char* label);  // "WABA", "phone-number", "app"
Result<void> validate_graph_version(const std::string& version);
Result<void> validate_access_token(const std::string& token);
Result<std::string> normalize_destination(const std::string& destination);

struct MediaRule {
  std::string message_type;  // image, sticker, video, audio or document
  bool caption_allowed = false;
  bool voice = false;
};
Result<MediaRule> validate_outbound_media(const OutboundAttachment& attachment, const std::string& caption);
Result<std::filesystem::path> attachment_path(const std::filesystem::path& root, const OutboundAttachment& attachment);

Result<std::string> validate_template_parameter(const std::string& text);
Result<void> validate_template_parameter_name(const std::string& name);
Result<double> validate_latitude(const std::string& text);
Result<double> validate_longitude(const std::string& text);

Result<nlohmann::ordered_json> build_template_payload(const SubmitMetaTemplateRequest& request,
                                                      const std::optional<std::string>& header_handle);
Result<nlohmann::ordered_json> build_template_button(const nlohmann::json& button);
std::string sample_mapping_value(const std::string& value, const std::string& key);

// "application/x-www-form-urlencoded" query text of the pairs, in order.
std::string form_query(std::initializer_list<std::pair<std::string, std::string>> pairs);
// Whether a text is usable as a Content-Type ("type/subtype", optional parameters).
bool is_valid_content_type(const std::string& mime);

}  // namespace meta_cloud
