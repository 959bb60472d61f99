#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "application/core/app_state.h"
#include "common/result.h"

// The thresholds of one account (its account_sending_health_settings row).
struct AccountSendingHealthSettingsDto {
  int64_t window_hours = 24;
  int64_t minimum_attempts = 10;
  int64_t warning_failure_rate_percent = 10;
  int64_t trigger_failure_rate_percent = 25;
  std::string failure_action = "pause";
  std::string auth_expiry_action = "pause";
  static AccountSendingHealthSettingsDto defaults() { return {}; }
};

struct AccountSendingHealthMetricsDto {
  int64_t attempts = 0;
  int64_t failures = 0;
  int64_t ambiguous = 0;
  double failure_rate_percent = 0.0;
  int64_t replies = 0;
  int64_t opt_outs = 0;
  int64_t unknown_consent = 0;
  int64_t queue_pending = 0;
  int64_t queue_running = 0;
  int64_t queue_paused = 0;
};

// One account's assessment, computed on demand and never stored.
struct AccountSendingHealthDto {
  std::string account_id;
  int64_t assessed_at = 0;
  std::string level;  // healthy, attention, blocked
  int64_t local_heuristic_score = 100;
  std::string effective_action;  // none, warn, pause, prevent
  std::vector<std::string> reasons;
  AccountSendingHealthMetricsDto metrics;
  AccountSendingHealthSettingsDto settings;
};

nlohmann::ordered_json to_json(const AccountSendingHealthDto& d);

// Decides reasons, action, level and score; pure.
AccountSendingHealthDto build_assessment(const std::string& account_id, int64_t assessed_at,
                                         const AccountSendingHealthSettingsDto& settings,
                                         const AccountSendingHealthMetricsDto& metrics, bool needs_authentication);

namespace SendingHealthService {

Result<AccountSendingHealthDto> assess(AppState& state, const std::string& account_id);
// The first 20 unarchived accounts, oldest first.
Result<std::vector<AccountSendingHealthDto>> list(AppState& state);
// Pauses the account's scheduled and running campaigns (and their send jobs)
// when the effective action is "pause" or "prevent"; gives the assessment.
Result<AccountSendingHealthDto> enforce_account(AppState& state, const std::string& account_id);
// Whether a campaign of the account may start: false, true (= keep paused),
// or CONFLICT when the policy prevents it.
Result<bool> campaign_admission(AppState& state, const std::string& account_id);
// The refusal of campaign_admission when the account's policy prevents sending.
inline constexpr const char* kSendingHealthPrevents = "account sending health policy prevents campaign finalization";

}  // namespace SendingHealthService
