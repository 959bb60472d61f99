#pragma once
#include "domain/messaging/messaging_transport.h"

// The placeholder of type "unconfigured": no capabilities, refuses every
// connection and send, lets credential deletion succeed.
class UnconfiguredTransport final : public MessagingTransport {
 public:
  std::string transport_type() const override { return "unconfigured"; }
  bool is_configured() const override { return false; }
  TransportCapabilities capabilities() const override { return {}; }
  Result<ConnectionOutcome> connect(const std::string& account_id) const override;
  Result<ConnectionOutcome> disconnect(const std::string& account_id) const override;
  Result<ConnectionOutcome> recover(const std::string& account_id) const override;
  AdapterDiagnostics diagnostics(const std::string& account_id) const override;
  Result<SendReceipt> send_text(const SendTextRequest& request) const override;
};
