// The campaign step of occasion runs and test sends: the occasion's template
// campaign as a campaign draft, saved under the chosen id, then finalised.
#include "application/occasions/occasion_campaign.h"

#include "application/campaigns/campaign_records.h"
#include "application/campaigns/campaign_service.h"
#include "application/delivery/finalize.h"

namespace occasions {
namespace {

campaigns::CampaignDraftInput campaign_draft(const OccasionCampaignDraft& d) {
  campaigns::CampaignDraftInput c;
  c.id = d.campaign_id;
  c.account_id = d.account_id;
  c.name = d.name;
  c.message_body = d.message_body;
  c.delivery_mode = "meta_template";
  c.meta_template_name = d.template_name;
  c.meta_template_language = d.template_language;
  // A stored configuration that does not read as one sends the empty configuration.
  campaigns::MetaTemplateConfig config;
  if (campaigns::read_meta_template_config_text(d.template_config_json, config)) config = campaigns::MetaTemplateConfig::defaults();
  c.meta_template_config = std::move(config);
  c.unknown_consent_policy = kUnknownConsentPolicy;
  c.missing_value_behavior = "block";
  c.variant_mode = "single";
  c.source.source_type = "selected_contacts";
  c.source.contact_ids = d.contact_ids;
  c.source.filters.consent_states = d.consent_states;
  c.recurrence = campaigns::CampaignRecurrenceInput{};
  return c;
}

}  // namespace

std::vector<std::string> campaign_consent_states(const OccasionAudienceInput& audience) {
  return audience.consent_states.empty() ? std::vector<std::string>{"opted_in"} : audience.consent_states;
}

Result<void> save_campaign_draft(AppState& state, const OccasionCampaignDraft& draft) {
  PV_TRY_VOID(CampaignService::save_draft_inner(state, campaign_draft(draft), true));
  return {};
}

Result<void> finalize_campaign_draft(AppState& state, const OccasionCampaignDraft& draft, int64_t scheduled_at) {
  campaigns::FinalizeCampaignInput input;
  input.scheduled_at = scheduled_at;
  input.safety_acknowledged = true;
  input.draft = campaign_draft(draft);
  PV_TRY_VOID(CampaignService::finalize(state, input));
  return {};
}

}  // namespace occasions
