#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/audiences/audience_evaluation.h"

// The condensed view of an evaluated audience: counts, block reasons, the
// split over variants and the first 100 rows.

struct EligibilitySummary {
  int64_t total = 0;
  int64_t eligible = 0;
  int64_t unknown_consent = 0;
  int64_t opted_out = 0;
  int64_t suppressed = 0;
  int64_t invalid = 0;
  int64_t duplicates = 0;
};

struct CampaignRecipientPreview {
  std::string destination;  // as resolution produced it (a pasted number as typed)
  std::string display_name;
  std::string consent;
  std::optional<std::string> exclusion_reason;
  std::optional<std::string> variant_id;
  std::optional<std::string> variant_name;
  std::string rendered_body;
};

struct CampaignVariantPreview {
  std::string id;
  std::string name;
  int64_t assigned = 0;
};

struct CampaignPreview {
  EligibilitySummary summary;
  int64_t included = 0;
  int64_t excluded = 0;
  bool can_finalize = false;
  std::vector<std::string> block_reasons;
  int64_t unassigned = 0;
  std::vector<CampaignVariantPreview> variants;
  std::vector<CampaignRecipientPreview> recipients;
};

ojson to_json(const EligibilitySummary& s);
ojson to_json(const CampaignPreview& p);

// The rows shown by a preview.
constexpr size_t kPreviewRows = 100;

namespace campaigns {
// Condenses an evaluated list; the same gate serves finalisation.
CampaignPreview build_preview(const std::vector<EvaluatedRecipient>& evaluated,
                              const std::string& unknown_consent_policy,
                              const std::vector<PreparedVariant>& variants);
}  // namespace campaigns

namespace CampaignService {
// The audience pipeline after the draft's own validation: resolve the source,
// evaluate the candidates, condense them. The caller must not hold a
// connection.
Result<std::vector<campaigns::EvaluatedRecipient>> evaluate_audience(AppState& state, const std::string& account_id,
                                                                     const CampaignSourceInput& source,
                                                                     const campaigns::AudienceMessage& message,
                                                                     const VariantPlan& plan);
Result<CampaignPreview> preview_audience(AppState& state, const std::string& account_id,
                                         const CampaignSourceInput& source,
                                         const campaigns::AudienceMessage& message, const VariantPlan& plan);
}  // namespace CampaignService
