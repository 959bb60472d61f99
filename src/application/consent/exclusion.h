#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "application/core/app_state.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// Why a destination may not be messaged now. Campaign audience evaluation and
// the send loop both ask this one check; the codes are the recipient
// exclusion codes ("suppressed", "opted_out", "unknown_consent").
enum class ExclusionReason { Suppressed, OptedOut, UnknownConsent };
const char* exclusion_code(ExclusionReason reason);

struct ExclusionQuestion {
  std::string account_id;
  std::string destination;                // "+" and digits, compared verbatim
  std::optional<std::string> contact_id;  // absent for pasted numbers
  std::string unknown_consent_policy;     // the campaign's own policy
};

// The check on a connection the caller already holds (inside or outside a
// transaction). It keeps its prepared statements, so one instance can judge a
// whole audience. Throws DbError.
class ExclusionCheck {
 public:
  explicit ExclusionCheck(Connection& c);
  std::optional<ExclusionReason> reason(const ExclusionQuestion& q);

 private:
  Statement suppressed_;
  Statement contact_state_;
};

// One check under the connection lock, for the send loop: an active
// suppression of the account comes first, then the contact's consent state
// (a trashed or deleted contact counts as opted out; no contact counts as
// unknown, which only the policy "warn" lets through).
Result<std::optional<ExclusionReason>> destination_exclusion(AppState& state, const ExclusionQuestion& q);
