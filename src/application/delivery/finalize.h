#pragma once
#include <string_view>

#include "application/campaigns/campaign_dto.h"
#include "application/campaigns/command_inputs.h"
#include "application/core/app_state.h"
#include "common/result.h"

namespace CampaignService {

// The start of the refusal when the audience checks block finalisation; the
// block reasons follow it, separated by commas.
inline constexpr std::string_view kSafetyChecksBlocked = "campaign safety checks blocked finalization: ";

// Turns a draft into a send: the safety acknowledgement, the draft checks, the
// account's sending-health admission, its connection and transport, the
// audience (refused when its checks block), the start time; then the draft is
// saved and, in one write transaction, the recipient snapshot and its
// exclusions are replaced, the "campaign_send" job created (or re-armed for a
// scheduled campaign), and the campaign set "running", "scheduled" or
// "paused". On any error the snapshot, the job and the status stay as they were.
Result<campaigns::CampaignDto> finalize(AppState& state, const campaigns::FinalizeCampaignInput& input);

}  // namespace CampaignService
