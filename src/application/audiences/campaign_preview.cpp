/*
 * Condenses an evaluated audience into a preview and serialises it to camelCase JSON.
 * build_preview makes one pass in input order. It counts each exclusion reason and the included
 * recipients, assigns included recipients to plan variants and keeps the first kPreviewRows rows.
 * It then derives the excluded total and the block reasons that decide can_finalize. The
 * CampaignService functions chain source resolution, evaluation and this condensing, and return
 * the first error unchanged.
 */
#include "application/audiences/campaign_preview.h"

#include <unordered_map>

ojson to_json(const EligibilitySummary& s) {
  return ojson{{"total", s.total},         {"eligible", s.eligible},     {"unknownConsent", s.unknown_consent},
               {"optedOut", s.opted_out},  {"suppressed", s.suppressed}, {"invalid", s.invalid},
               {"duplicates", s.duplicates}};
}

ojson to_json(const CampaignPreview& p) {
  ojson variants = ojson::array();
  // Variants are written in plan order, each with the number of included recipients assigned to
  // it.
  for (const auto& v : p.variants) variants.push_back(ojson{{"id", v.id}, {"name", v.name}, {"assigned", v.assigned}});
  ojson rows = ojson::array();
  for (const auto& r : p.recipients)
    rows.push_back(ojson{{"destination", r.destination},
                         {"displayName", r.display_name},
                         {"consent", r.consent},
                         {"exclusionReason", or_null(r.exclusion_reason)},
                         {"variantId", or_null(r.variant_id)},
                         {"variantName", or_null(r.variant_name)},
                         {"renderedBody", r.rendered_body}});
  return ojson{{"summary", to_json(p.summary)},
               {"included", p.included},
               {"excluded", p.excluded},
               {"canFinalize", p.can_finalize},
               {"blockReasons", p.block_reasons},
               {"unassigned", p.unassigned},
               {"variants", std::move(variants)},
               {"recipients", std::move(rows)}};
}

namespace campaigns {

CampaignPreview build_preview(const std::vector<EvaluatedRecipient>& evaluated,
                              const std::string& unknown_consent_policy,
                              const std::vector<PreparedVariant>& variants) {
  CampaignPreview p;
  // Keys are views of the ids in `variants`, which outlive this call. Variants that share an id
  // share one counter.
  std::unordered_map<std::string_view, int64_t> assigned;
  for (const auto& v : variants) assigned.emplace(v.id, 0);
  for (const auto& e : evaluated) {
    // Each excluded recipient is counted under its reason. VariantUnassigned goes to p.unassigned
    // rather than the summary. MissingValue has no counter of its own and shows only in
    // `excluded`.
    if (e.exclusion_reason) {
      switch (*e.exclusion_reason) {
        case ExclusionWord::Invalid: ++p.summary.invalid; break;
        case ExclusionWord::Duplicate: ++p.summary.duplicates; break;
        case ExclusionWord::OptedOut: ++p.summary.opted_out; break;
        case ExclusionWord::Suppressed: ++p.summary.suppressed; break;
        case ExclusionWord::UnknownConsent: ++p.summary.unknown_consent; break;
        case ExclusionWord::VariantUnassigned: ++p.unassigned; break;
        case ExclusionWord::MissingValue: break;
      }
    } else {
      ++p.included;
      if (e.variant_id) {
        auto it = assigned.find(*e.variant_id);
        // A variant id that is not in `variants` is not counted.
        if (it != assigned.end()) ++it->second;
      }
      // Only opted-in recipients count as eligible. Unknown-consent recipients let through by the
      // "warn" policy are added to unknown_consent, so that field can mix included and excluded
      // recipients.
      if (e.recipient.consent == ConsentWord::OptedIn) ++p.summary.eligible;
      else ++p.summary.unknown_consent;
    }
    // Rows stop after the first 100 candidates in input order, but all counts still cover every
    // candidate.
    if (p.recipients.size() < kPreviewRows) {
      p.recipients.push_back(CampaignRecipientPreview{
          e.recipient.destination, e.recipient.display_name, consent_word(e.recipient.consent),
          e.exclusion_reason ? std::optional<std::string>(exclusion_word(*e.exclusion_reason)) : std::nullopt,
          e.variant_id, e.variant_name, e.rendered_body});
    }
  }
  p.summary.total = static_cast<int64_t>(evaluated.size());
  // Worked example: 120 evaluated with 95 included gives 25 excluded, including any MissingValue
  // exclusions that no summary counter holds.
  p.excluded = p.summary.total - p.included;
  if (p.included == 0) p.block_reasons.emplace_back("no_eligible_recipients");
  // Only "warn" lets unknown consent through evaluation. Under "block", those recipients are
  // excluded and counted above, and any one of them blocks the whole campaign. Under "exclude",
  // they are simply left out.
  if (unknown_consent_policy == "block" && p.summary.unknown_consent > 0)
    p.block_reasons.emplace_back("unknown_consent");
  if (p.unassigned > 0) p.block_reasons.emplace_back("variant_unassigned");
  // Finalising is allowed only when no block reason was added.
  p.can_finalize = p.block_reasons.empty();
  for (const auto& v : variants) p.variants.push_back(CampaignVariantPreview{v.id, v.name, assigned[v.id]});
  return p;
}

}  // namespace campaigns

namespace CampaignService {

Result<std::vector<campaigns::EvaluatedRecipient>> evaluate_audience(AppState& state, const std::string& account_id,
                                                                     const CampaignSourceInput& source,
                                                                     const campaigns::AudienceMessage& message,
                                                                     const VariantPlan& plan) {
  // Resolution errors are returned as they are, before any evaluation runs.
  auto candidates = resolve_source(state, account_id, source);
  if (!candidates.ok()) return candidates.error();
  return campaigns::evaluate(std::move(candidates).value(), message, plan);
}

Result<CampaignPreview> preview_audience(AppState& state, const std::string& account_id,
                                         const CampaignSourceInput& source,
                                         const campaigns::AudienceMessage& message, const VariantPlan& plan) {
  auto evaluated = evaluate_audience(state, account_id, source, message, plan);
  if (!evaluated.ok()) return evaluated.error();
  // The preview reports the plan's variants with their assigned counts.
  return campaigns::build_preview(*evaluated, message.unknown_consent_policy, plan.variants);
}

}  // namespace CampaignService
