#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

class AppState;

// What the start snapshot takes from the messaging-accounts subsystem. The
// subsystem fills these at start-up; until then the snapshot shows no
// accounts, the stored account context and the "unconfigured" transport.
struct StartSnapshotSources {
  // Every unarchived account as MessagingAccountDto JSON, oldest first.
  std::function<Result<nlohmann::ordered_json>(AppState&)> list_accounts;
  // The AccountContextDto JSON {activeAccountId, accountScope}.
  std::function<Result<nlohmann::ordered_json>(AppState&)> account_context;
  // The transport registry's default transport type.
  std::function<std::string()> default_transport_type;
};
