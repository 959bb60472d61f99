#pragma once
#include <string>

#include "application/core/app_state.h"

namespace CampaignService {

// The send job's own pause ("CAMPAIGN_CONNECTION_LOST", "TRANSPORT_UNAVAILABLE",
// "AUTHENTICATION_REQUIRED"): the campaign becomes "paused" with a
// "campaign.guard_paused" event. The job is paused by the worker from the
// executor's outcome. Failures are dropped.
void pause_campaign(AppState& state, const std::string& campaign_id, const std::string& code);

}  // namespace CampaignService
