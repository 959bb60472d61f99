#pragma once
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"
#include "common/strict_json.h"

// The campaign as the campaign detail returns it, for the report header:
// NotFound for a campaign that is missing, archived or of another workspace.
Result<ojson> campaign_detail_json(AppState& state, const std::string& campaign_id);
