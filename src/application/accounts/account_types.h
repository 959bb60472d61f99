/*
 * Plain records for messaging accounts: the DTOs that callers receive and that the to_json
 * overloads serialize, the AccountRecord that the connection operations read, and the inputs that
 * the account operations take. MessagingAccountDto carries the transport's capabilities and an
 * optional Meta Cloud block. AccountDiagnosticsDto wraps one account with its adapter diagnostics
 * and a list of connection events. Defaults keep the flag false and the event timestamp zero when
 * a field is not set.
 */
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/secret_text.h"
#include "domain/messaging/messaging_types.h"

struct MetaCloudAccountDto {
  std::string waba_id;
  std::string phone_number_id;
  std::string graph_api_version;
};

struct MessagingAccountDto {
  std::string id;
  std::string display_name;
  std::string transport_type;
  std::optional<std::string> identity_display;
  std::string connection_state;
  std::optional<int64_t> last_connected_at;
  std::optional<std::string> last_error_code;
  bool adapter_available = false;
  TransportCapabilities capabilities;
  std::optional<MetaCloudAccountDto> meta_cloud;
};

struct AccountConnectionEventDto {
  std::string state;
  std::optional<std::string> error_code;
  int64_t occurred_at = 0;
};

struct AccountDiagnosticsDto {
  MessagingAccountDto account;
  AdapterDiagnostics adapter;
  std::vector<AccountConnectionEventDto> recent_events;
};

// One unarchived account as the connection operations read it.
struct AccountRecord {
  std::string id;
  std::string transport_type;
  std::string connection_state;
};

struct CreateMessagingAccountInput {
  std::string display_name;
  std::string transport_type;
};
struct RemoveMessagingAccountInput {
  std::string account_id;
  bool confirmed = false;
};
struct AccountActionInput {
  std::string account_id;
};
// The token is wiped when the input is released.
struct CreateMetaCloudAccountInput {
  std::string display_name;
  std::string waba_id;
  std::string phone_number_id;
  SecretText access_token;
};

nlohmann::ordered_json to_json(const MessagingAccountDto& a);
nlohmann::ordered_json to_json(const AccountDiagnosticsDto& d);
nlohmann::ordered_json to_json(const std::vector<MessagingAccountDto>& list);
