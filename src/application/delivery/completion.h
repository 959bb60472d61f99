#pragma once
#include <optional>
#include <string>

#include "application/core/app_state.h"
#include "application/notifications/notification_service.h"
#include "common/result.h"

namespace delivery {

// What closing a run hands back to the send job.
struct CompletionResult {
  bool rearmed = false;
  int64_t next_run_at = 0;           // when re-armed
  int64_t next_run_size = 0;         // recipient rows of the next run, when re-armed
  std::optional<AppNotificationDto> notification;  // newly recorded for this run
};

// The run's report row: the recipients by status and the error summary
// ([{"code":…,"count":…}], most frequent first, then by code).
std::string error_counts_json(Connection& c, const std::string& campaign_id);

}  // namespace delivery

namespace CampaignService {

// Closes the current run in one transaction: counts, the run report, the
// completion notification of this run, then the final status or, for a
// recurring campaign, the next run of the same recipients. A cancelled
// campaign is never completed (an error).
Result<delivery::CompletionResult> complete_campaign(AppState& state, const std::string& campaign_id);

}  // namespace CampaignService
