/*
 * Builds the report header's campaign JSON by fetching the campaign through the campaign service
 * and serialising it with the campaign DTO writer.
 */
#include "application/campaign_reports/campaign_detail_lookup.h"

#include "application/campaigns/campaign_dto.h"
#include "application/campaigns/campaign_service.h"

Result<ojson> campaign_detail_json(AppState& state, const std::string& campaign_id) {
  auto campaign = CampaignService::get(state, campaign_id);
  if (!campaign.ok()) return campaign.error();
  return campaigns::to_json(*campaign);
}
