#pragma once
#include <cstdint>
#include <string>

#include "application/campaigns/campaign_dto.h"
#include "application/campaigns/campaign_records.h"
#include "application/campaigns/command_inputs.h"
#include "application/core/app_state.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// Campaign authoring: saving drafts, listing, loading, cloning and deleting
// campaigns. Each operation takes the connection itself, so none may be called
// while holding it.
namespace CampaignService {

// Validates and stores a draft (insert, or update of a draft or scheduled
// campaign), then reads it back. With create_with_id a given id that names no
// editable campaign is inserted under that id (occasion runs choose the id).
Result<campaigns::CampaignDto> save_draft_inner(AppState& state, campaigns::CampaignDraftInput draft,
                                                bool create_with_id);

Result<campaigns::CampaignPage> list(AppState& state, const campaigns::CampaignQuery& query);
Result<campaigns::CampaignDto> get(AppState& state, const std::string& campaign_id);
// The same on a connection the caller holds.
Result<campaigns::CampaignDto> get_on(Connection& c, const std::string& campaign_id);
Result<campaigns::CampaignDraftInput> get_draft(AppState& state, const std::string& campaign_id);
Result<campaigns::CampaignDraftInput> clone_campaign(AppState& state, const campaigns::CloneCampaignInput& input);
// Hides the campaign and marks it as being deleted in one transaction, then
// deletes its rows in batches (a stop leaves them to finish_deletions).
Result<void> delete_campaign(AppState& state, const campaigns::DeleteCampaignInput& input);
// Finishes, oldest first, every deletion a stop or a kill cut short; ends
// early once the application is stopping. Runs on the queue worker.
Result<void> finish_deletions(AppState& state);

// One campaign audit row inside the caller's transaction ("{}" summary unless given).
void audit(Connection& c, const std::string& event_type, const std::string& campaign_id, int64_t now,
           const std::string& summary_json = "{}");

}  // namespace CampaignService
