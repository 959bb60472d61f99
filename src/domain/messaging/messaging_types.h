#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/secret_text.h"

// The records that cross the messaging port (MessagingTransport).

struct TransportCapabilities {
  bool supports_text = false;
  bool supports_images = false;
  bool supports_video = false;
  bool supports_documents = false;
  bool supports_voice = false;
  bool supports_group_messages = false;
  bool supports_background_receive = false;
  bool supports_read_actions = false;
  bool supports_profile_lookup = false;
};
nlohmann::ordered_json to_json(const TransportCapabilities& c);

struct AdapterDiagnostics {
  bool adapter_available = false;
  std::string status;
  std::optional<std::string> detail_code;
};
nlohmann::ordered_json to_json(const AdapterDiagnostics& d);

// The result of connect, disconnect and recover. `state` is one of
// "connected", "disconnected" or "awaiting_authentication".
struct ConnectionOutcome {
  std::string state;
  std::optional<std::string> identity_display;
};

// The result of a send. `ambiguous` means the provider may or may not have
// taken the message: delivery records it and never re-sends it by itself.
struct SendReceipt {
  std::optional<std::string> message_id;
  bool ambiguous = false;
};

struct TransportCredentials {
  std::string waba_id;
  std::string phone_number_id;
  std::string graph_api_version;
  SecretText access_token;
};

struct OutboundAttachment {
  std::string id;
  std::string kind;  // "image", "video", "voice" or "document"
  std::string original_filename;
  std::string mime_type;
  int64_t byte_size = 0;
  std::string safe_relative_path;  // relative to the managed attachments directory
};
// The campaign's reusable attachment; the same members in the same order.
using CampaignAttachment = OutboundAttachment;

struct SendTextRequest {
  std::string account_id;
  std::string destination;
  std::string body;
  std::string idempotency_key;  // never sent to the provider
};

struct SendMediaRequest {
  std::string account_id;
  std::string destination;
  std::string caption;  // empty: no caption
  OutboundAttachment attachment;
  std::string idempotency_key;
};

struct CampaignTemplateParameter {
  std::string value;
  std::optional<std::string> parameter_name;  // named templates only
};

struct CampaignTemplateButton {
  std::string sub_type;  // "url", "flow", "copy_code", "voice_call" or "quick_reply"
  std::string value;
  std::optional<uint32_t> ttl_minutes;
  std::optional<nlohmann::json> flow_action_data;
  uint32_t index = 0;
};

struct TextTemplateHeader {
  std::string value;
  std::optional<std::string> parameter_name;
};
struct LocationTemplateHeader {
  std::string latitude;
  std::string longitude;
  std::string name;
  std::string address;
};
using CampaignTemplateHeader = std::variant<TextTemplateHeader, LocationTemplateHeader>;

struct SendCampaignRequest {
  std::string account_id;
  std::string destination;
  std::string body;
  std::string delivery_mode;  // "session_text" or "meta_template"
  std::optional<std::string> template_name;
  std::optional<std::string> template_language;
  std::vector<CampaignTemplateParameter> body_parameters;
  std::vector<CampaignTemplateButton> buttons;
  std::optional<CampaignTemplateHeader> header;
  std::optional<CampaignAttachment> attachment;
  std::string idempotency_key;
};

struct SubmitMetaTemplateRequest {
  std::string account_id;
  std::string name;
  std::string category;
  std::string language;
  std::string body;
  std::optional<std::string> meta_template_id;  // absent: create; present: edit
  std::optional<std::string> app_id;
  std::optional<OutboundAttachment> sample;
  nlohmann::json config = nlohmann::json::object();
};

struct MetaTemplateMutationResult {
  std::string id;
  std::string status;
  std::string category;
};

struct MetaTemplateRemote {
  std::string id;
  std::string name;
  std::string status;
  std::string category;
  std::string language;
  nlohmann::json components;  // null when absent
  nlohmann::ordered_json raw;  // {id, name, status, category, language, components}
};
