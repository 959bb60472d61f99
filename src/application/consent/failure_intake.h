#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "application/core/app_state.h"
#include "common/result.h"

// True for the permanent failure codes that say the number itself is bad.
bool is_hard_failure_code(std::string_view failure_code);

struct TransportFailure {
  std::string account_id;
  std::optional<std::string> contact_id;
  std::string normalized_destination;
  std::string failure_code;     // stored whole
  std::string source_event_id;  // the failed delivery attempt
};

// Keeps a permanent delivery failure as history (once per delivery attempt)
// and, for a hard code, suppresses the destination for the account. Returns
// whether the code was hard. Takes the connection lock itself.
Result<bool> record_transport_failure(AppState& state, const TransportFailure& failure);
