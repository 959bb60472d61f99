/*
 * Turns a campaign draft into the AudienceMessage that evaluation reads, and runs the full
 * audience pipeline on a draft. prepare_audience validates the draft, prepares the variant plan,
 * resolves and evaluates the candidates, and builds the preview. It returns the evaluated rows
 * together with the preview that gates them, so finalisation can use the same rows the preview
 * judged.
 */
#include "application/audiences/campaign_preview_service.h"

#include "application/campaigns/draft_validation.h"
#include "application/campaigns/template_config_rules.h"
#include "common/text_rules.h"

namespace campaigns {

AudienceMessage audience_message(const CampaignDraftInput& draft) {
  AudienceMessage m;
  m.message_body = draft.message_body;
  m.delivery_mode = draft.delivery_mode;
  m.unknown_consent_policy = draft.unknown_consent_policy;
  m.missing_value_behavior = draft.missing_value_behavior;
  const MetaTemplateConfig& config = draft.meta_template_config;
  for (const auto& p : config.body_parameters) m.body_parameters.emplace_back(p.key, p.value);
  // A header parameter's value is checked for any header type, whenever one is present.
  if (config.header.parameter) m.checked_texts.push_back(config.header.parameter->value);
  // A location header adds four texts in a fixed order: latitude, longitude, name, address.
  if (config.header.type == "location") {
    m.checked_texts.push_back(config.header.latitude);
    m.checked_texts.push_back(config.header.longitude);
    m.checked_texts.push_back(config.header.location_name);
    m.checked_texts.push_back(config.header.location_address);
  }
  for (const auto& b : config.buttons) {
    if (!is_runtime_template_button(b)) continue;
    // Only blank voice-call values are skipped. Other runtime buttons with a blank value are still
    // added, and evaluation treats blank text as a missing value.
    if (b.type == "voice_call" && text::trim_unicode(b.value).empty()) continue;
    m.checked_texts.push_back(b.value);
  }
  // Blank action data is sent as an empty object, so it misses no value.
  for (const auto& b : config.buttons)
    if (b.type == "flow")
      m.checked_texts.push_back(text::trim_unicode(b.flow_action_data).empty() ? "{}" : b.flow_action_data);
  return m;
}

std::vector<EvaluatedRecipient> evaluate(std::vector<ResolvedRecipient> candidates, const CampaignDraftInput& draft,
                                         const VariantPlan& plan) {
  return evaluate(std::move(candidates), audience_message(draft), plan);
}

}  // namespace campaigns

namespace CampaignService {

Result<PreparedAudience> prepare_audience(AppState& state, const campaigns::CampaignDraftInput& draft) {
  auto valid = campaigns::validate_draft(draft);
  if (!valid.ok()) return valid.error();
  auto plan = VariantPlan::prepare(draft.variant_mode, draft.variants);
  if (!plan.ok()) return plan.error();
  const campaigns::AudienceMessage message = campaigns::audience_message(draft);
  auto evaluated = evaluate_audience(state, draft.account_id, draft.source, message, *plan);
  if (!evaluated.ok()) return evaluated.error();
  // The preview reads out.plan and out.recipients, because `plan` and `evaluated` have already
  // been moved from at this point.
  PreparedAudience out{std::move(plan).value(), std::move(evaluated).value(), {}};
  out.preview = campaigns::build_preview(out.recipients, draft.unknown_consent_policy, out.plan.variants);
  return out;
}

// Any draft can be previewed; the evaluated rows and the plan are dropped, and only the preview is
// returned.
Result<CampaignPreview> preview(AppState& state, campaigns::CampaignDraftInput draft) {
  auto prepared = prepare_audience(state, draft);
  if (!prepared.ok()) return prepared.error();
  return std::move(prepared->preview);
}

}  // namespace CampaignService
