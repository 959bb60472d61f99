/*
 * Turns transport records into JSON with camelCase keys and supplies the defaults of the optional
 * MessagingTransport operations. The defaults refuse with a transport-unavailable error, except
 * credential deletion, which succeeds, and send_campaign, which passes plain-text campaigns to the
 * transport's own send_text.
 */
#include "domain/messaging/messaging_transport.h"

using ojson = nlohmann::ordered_json;

ojson to_json(const TransportCapabilities& c) {
  // ordered_json keeps the keys in the order written here.
  return ojson{{"supportsText", c.supports_text},
               {"supportsImages", c.supports_images},
               {"supportsVideo", c.supports_video},
               {"supportsDocuments", c.supports_documents},
               {"supportsVoice", c.supports_voice},
               {"supportsGroupMessages", c.supports_group_messages},
               {"supportsBackgroundReceive", c.supports_background_receive},
               {"supportsReadActions", c.supports_read_actions},
               {"supportsProfileLookup", c.supports_profile_lookup}};
}

ojson to_json(const AdapterDiagnostics& d) {
  // detailCode is put in as null first, so the key is always present and stays in third place; a
  // value replaces the null.
  ojson j{{"adapterAvailable", d.adapter_available}, {"status", d.status}, {"detailCode", nullptr}};
  if (d.detail_code) j["detailCode"] = *d.detail_code;
  return j;
}

Result<void> MessagingTransport::configure_account(const std::string&, const TransportCredentials&) const {
  return AppError::transport_unavailable("the active transport does not accept account credentials");
}

// Succeeds with no action, unlike the other defaults.
Result<void> MessagingTransport::delete_account_credentials(const std::string&) const { return {}; }

Result<std::vector<MetaTemplateRemote>> MessagingTransport::list_meta_templates(const std::string&) const {
  return AppError::transport_unavailable("the active transport does not support Meta template synchronization");
}

Result<MetaTemplateMutationResult> MessagingTransport::submit_meta_template(const SubmitMetaTemplateRequest&) const {
  return AppError::transport_unavailable("the active transport does not support Meta template submission");
}

Result<void> MessagingTransport::delete_meta_template(const std::string&, const std::string&,
                                                      const std::string&) const {
  return AppError::transport_unavailable("the active transport does not support Meta template deletion");
}

Result<SendReceipt> MessagingTransport::send_media(const SendMediaRequest&) const {
  return AppError::transport_unavailable("the active transport has not implemented media messages");
}

Result<SendReceipt> MessagingTransport::send_campaign(const SendCampaignRequest& request) const {
  // Template mode is checked first, so a template campaign that also has an attachment reports the
  // template error.
  if (request.delivery_mode == "meta_template")
    return AppError::transport_unavailable("the active transport has not implemented Meta template messages");
  if (request.attachment)
    return AppError::transport_unavailable("the active transport has not implemented campaign attachments");
  // Template name, language, parameters, buttons and header are not passed on; the virtual
  // send_text call reaches the subclass's implementation.
  return send_text(SendTextRequest{request.account_id, request.destination, request.body, request.idempotency_key});
}
