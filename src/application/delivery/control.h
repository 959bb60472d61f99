#pragma once
#include <string>

#include "application/campaigns/command_inputs.h"
#include "application/core/app_state.h"
#include "common/result.h"

namespace delivery {

enum class CampaignAction { Pause, Resume, Cancel, Restart };

// The exact words "pause", "resume", "cancel", "restart"; anything else is
// VALIDATION_ERROR "unsupported campaign action".
Result<CampaignAction> parse_campaign_action(const std::string& word);
const char* action_word(CampaignAction a);

}  // namespace delivery

namespace CampaignService {

// Pauses, resumes, cancels or restarts a campaign: the campaign row and its
// send job change together in one transaction, with a campaign event and an
// audit row. A job running on the worker is asked to stop through its flags.
// Answers the campaign's id (the caller reads the campaign back).
Result<std::string> control(AppState& state, const campaigns::CampaignControlInput& input);

}  // namespace CampaignService
