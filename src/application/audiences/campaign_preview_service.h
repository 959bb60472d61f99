#pragma once
#include <vector>

#include "application/audiences/campaign_preview.h"
#include "application/campaigns/campaign_records.h"

// The audience pipeline on a whole campaign draft: what the preview shows and
// what finalisation writes into the recipient snapshot.

namespace campaigns {
// What evaluation reads of a draft: its message, policies and the template
// texts whose values each recipient must have.
AudienceMessage audience_message(const CampaignDraftInput& draft);
// Evaluation of candidates for a draft and its plan (see AudienceMessage).
std::vector<EvaluatedRecipient> evaluate(std::vector<ResolvedRecipient> candidates, const CampaignDraftInput& draft,
                                         const VariantPlan& plan);
}  // namespace campaigns

// A draft's audience, evaluated: the plan, every candidate in order (included
// or excluded with its reason, variant and filled message) and the preview
// that gates finalisation (`preview.can_finalize`).
struct PreparedAudience {
  VariantPlan plan;
  std::vector<campaigns::EvaluatedRecipient> recipients;
  CampaignPreview preview;
};

namespace CampaignService {
// validate_draft, the variant plan, source resolution, evaluation and the
// preview, in that order; the first error is returned unchanged. Writes
// nothing. The caller must not hold a connection.
Result<PreparedAudience> prepare_audience(AppState& state, const campaigns::CampaignDraftInput& draft);
// The preview of a draft that need not be saved.
Result<CampaignPreview> preview(AppState& state, campaigns::CampaignDraftInput draft);
}  // namespace CampaignService
