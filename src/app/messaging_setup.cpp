/*
 * Installs the transports and the start-snapshot sources into the application state; the registry
 * is shared between state.transports and the default-transport lambda, which keeps it alive
 * through its capture.
 */
#include "app/messaging_setup.h"

#include "application/account_context/account_context_service.h"
#include "application/accounts/account_service.h"
#include "domain/messaging/unconfigured_transport.h"

Result<void> install_messaging(AppState& state, GraphBase base, GraphLimits limits) {
  // If the cloud transport cannot be created, the error returns before any part of the state is
  // changed.
  auto meta = PV_TRY(MetaCloudTransport::create(state.secrets, state.paths.attachments_dir(), std::move(base), limits));
  std::vector<std::shared_ptr<const MessagingTransport>> list{meta, std::make_shared<UnconfiguredTransport>()};
  auto registry = std::make_shared<const TransportRegistry>(list);
  state.transports = registry;
  state.snapshot_sources.list_accounts = [](AppState& s) -> Result<nlohmann::ordered_json> {
    return to_json(PV_TRY(AccountService::list_accounts(s)));
  };
  state.snapshot_sources.account_context = [](AppState& s) -> Result<nlohmann::ordered_json> {
    return to_json(PV_TRY(AccountContextService::get(s)));
  };
  state.snapshot_sources.default_transport_type = [registry] { return registry->default_transport_type(); };
  return {};
}
