#pragma once
#include <string>
#include <vector>

#include "common/result.h"
#include "domain/messaging/messaging_types.h"

// The port through which the rest of the system reaches a messaging network.
// Implementations are shared between command threads and the queue worker:
// every operation must be safe to call concurrently.
//
// Callers: accounts (capabilities, connect, disconnect, recover, diagnostics,
// configure_account, delete_account_credentials); template synchronisation
// (list/submit/delete_meta_template); campaign finalisation (capabilities);
// campaign delivery (send_campaign, once per recipient). send_text and
// send_media are reached only through send_campaign.
class MessagingTransport {
 public:
  virtual ~MessagingTransport() = default;

  virtual std::string transport_type() const = 0;
  virtual bool is_configured() const = 0;
  virtual TransportCapabilities capabilities() const = 0;
  virtual Result<ConnectionOutcome> connect(const std::string& account_id) const = 0;
  virtual Result<ConnectionOutcome> disconnect(const std::string& account_id) const = 0;
  virtual Result<ConnectionOutcome> recover(const std::string& account_id) const = 0;
  // Never fails: an unusable transport says so in the record.
  virtual AdapterDiagnostics diagnostics(const std::string& account_id) const = 0;

  // The operations below have defaults for transports that do not offer them.
  virtual Result<void> configure_account(const std::string& account_id, const TransportCredentials& credentials) const;
  virtual Result<void> delete_account_credentials(const std::string& account_id) const;
  virtual Result<std::vector<MetaTemplateRemote>> list_meta_templates(const std::string& account_id) const;
  virtual Result<MetaTemplateMutationResult> submit_meta_template(const SubmitMetaTemplateRequest& request) const;
  virtual Result<void> delete_meta_template(const std::string& account_id, const std::string& meta_template_id,
                                            const std::string& name) const;
  virtual Result<SendReceipt> send_text(const SendTextRequest& request) const = 0;
  virtual Result<SendReceipt> send_media(const SendMediaRequest& request) const;
  // Default: template mode and attachments are refused; plain text goes
  // through this transport's send_text.
  virtual Result<SendReceipt> send_campaign(const SendCampaignRequest& request) const;
};
