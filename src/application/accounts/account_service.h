#pragma once
#include <optional>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "application/accounts/account_types.h"
#include "common/result.h"

// Messaging accounts: the records, their connection lifecycle through the
// account's transport, the one-step WhatsApp Cloud setup and the start-up
// repair of interrupted connection attempts. Every operation takes the
// connection lock itself and never holds it across a transport call.
namespace AccountService {

inline constexpr int64_t kAccountLimit = 20;

Result<std::vector<MessagingAccountDto>> list_accounts(AppState& state);
Result<MessagingAccountDto> account_by_id(AppState& state, const std::string& id);
Result<AccountRecord> account_record(AppState& state, const std::string& id);
Result<MessagingAccountDto> create_account(AppState& state, const CreateMessagingAccountInput& input);
Result<void> remove_account(AppState& state, const RemoveMessagingAccountInput& input);

Result<MessagingAccountDto> connect_account(AppState& state, const AccountActionInput& input);
Result<MessagingAccountDto> reconnect_account(AppState& state, const AccountActionInput& input);
Result<MessagingAccountDto> disconnect_account(AppState& state, const AccountActionInput& input);
Result<AccountDiagnosticsDto> diagnostics(AppState& state, const AccountActionInput& input);

// The one writer of connection-state changes; runs the sending-health
// enforcement for the account after committing.
Result<void> persist_state(AppState& state, const std::string& id, const std::string& connection_state,
                           const std::optional<std::string>& error_code, const std::optional<std::string>& identity);
Result<void> persist_capabilities(AppState& state, const std::string& id, const TransportCapabilities& caps);

Result<MessagingAccountDto> create_meta_cloud_account(AppState& state, CreateMetaCloudAccountInput input);

// Accounts left "connecting" or "reconnecting" by a previous run become
// "disconnected" with "INTERRUPTED"; the caller holds the connection.
uint64_t recover_interrupted_states(Connection& c, int64_t now);

// Writers shared by the operations; they run on a connection the caller holds.
void insert_audit_event(Connection& c, const std::string& event_type, const std::string& account_id, int64_t now);
void insert_connection_event(Connection& c, const std::string& account_id, const std::string& state,
                             const std::optional<std::string>& error_code, int64_t now);
void persist_capabilities(Connection& c, const std::string& account_id, const TransportCapabilities& caps,
                          int64_t now);

}  // namespace AccountService
