/*
 * Implements the placeholder transport: connect, disconnect, recover and send_text all fail with
 * one transport-unavailable error, and diagnostics reports the adapter as unavailable.
 */
#include "domain/messaging/unconfigured_transport.h"

namespace {
AppError not_selected() {
  return AppError::transport_unavailable("a production WhatsApp transport has not been selected");
}
}  // namespace

Result<ConnectionOutcome> UnconfiguredTransport::connect(const std::string&) const { return not_selected(); }
Result<ConnectionOutcome> UnconfiguredTransport::disconnect(const std::string&) const { return not_selected(); }
Result<ConnectionOutcome> UnconfiguredTransport::recover(const std::string&) const { return not_selected(); }
Result<SendReceipt> UnconfiguredTransport::send_text(const SendTextRequest&) const { return not_selected(); }

AdapterDiagnostics UnconfiguredTransport::diagnostics(const std::string&) const {
  // Status unconfigured with a fixed detail code describes this case without an error result.
  return AdapterDiagnostics{false, "unconfigured", std::string("TRANSPORT_NOT_SELECTED")};
}
