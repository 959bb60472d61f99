/*
 * Sets a campaign to "paused" and then appends a guard-pause event that carries the code, as two
 * separate database calls.
 */
#include "application/delivery/guard_pause.h"

#include "application/delivery/campaign_records.h"
#include "common/strict_json.h"

namespace CampaignService {

void pause_campaign(AppState& state, const std::string& campaign_id, const std::string& code) {
  const int64_t now = state.now_ms();
  (void)state.db.with([&](Connection& c) {
    // There is no status condition, so any campaign row with this id is paused, and it moves only
    // status and updated_at.
    c.execute("UPDATE campaigns SET status='paused',updated_at=?1 WHERE id=?2", now, campaign_id);
  });
  (void)state.db.with([&](Connection& c) {
    delivery::insert_campaign_event(c, campaign_id, "campaign.guard_paused", ojson{{"code", code}}.dump(), now);
  });
}

}  // namespace CampaignService
