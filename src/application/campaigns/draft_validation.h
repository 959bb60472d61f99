#pragma once
#include <optional>
#include <string>

#include "application/campaigns/campaign_records.h"
#include "common/result.h"

namespace campaigns {

// The ordered checks of a draft before it is saved, previewed or finalised;
// the first failing check gives its Validation error.
Result<void> validate_draft(const CampaignDraftInput& draft);

// Absent stays absent; otherwise trimmed of Unicode white space, and absent
// when nothing is left.
std::optional<std::string> trim_optional(const std::optional<std::string>& text);

}  // namespace campaigns
