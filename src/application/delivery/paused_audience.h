#pragma once
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"

namespace CampaignService {

// While a campaign is paused, its unsent part (recipients "pending" or
// "excluded") is evaluated again from the stored draft and rewritten, with
// every snapshot exclusion; what was attempted stays. One write transaction.
Result<void> refresh_paused_audience(AppState& state, const std::string& campaign_id);

// Deletes one recipient of a paused campaign that was never attempted.
Result<void> remove_paused_recipient(AppState& state, const std::string& campaign_id, const std::string& recipient_id);

}  // namespace CampaignService
