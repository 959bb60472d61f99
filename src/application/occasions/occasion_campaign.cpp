// The campaign step of occasion runs and test sends.
#include "application/occasions/occasion_campaign.h"

namespace occasions {

// Campaign drafts and their finalisation are not part of this build yet;
// until they are, an occasion campaign cannot be queued.
Result<void> save_campaign_draft(AppState&, const OccasionCampaignDraft&) {
  return AppError::conflict("campaign delivery is not available");
}

Result<void> finalize_campaign_draft(AppState&, const OccasionCampaignDraft&, int64_t) {
  return AppError::conflict("campaign delivery is not available");
}

}  // namespace occasions
