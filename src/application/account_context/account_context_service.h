#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"

// The workspace's active messaging account and whether lists are scoped to it.
struct AccountContextDto {
  std::optional<std::string> active_account_id;
  std::string account_scope;  // "active" or "all"
};
struct SaveAccountContextInput {
  std::optional<std::string> active_account_id;
  std::string account_scope;
};
nlohmann::ordered_json to_json(const AccountContextDto& d);

namespace AccountContextService {

// Resolves the stored context against the accounts that exist (an archived or
// deleted active account gives way to the first remaining one) and stores the
// result when it differs.
Result<AccountContextDto> get(AppState& state);
Result<AccountContextDto> save(AppState& state, const SaveAccountContextInput& input);

}  // namespace AccountContextService
