#pragma once

// A deleted campaign is hidden (archived_at set) in the transaction that
// deletes it, and its recipients, attempts and exclusions go in batches after,
// or on the queue worker after a restart. Until then no list, count or report
// may show them: reads that join the campaign test `archived_at IS NULL`;
// reads of the rows alone leave out the campaigns this subquery names (a
// handful at most), as in `campaign_id NOT IN ` kHiddenCampaignIds.
namespace campaigns {
inline constexpr const char* kHiddenCampaignIds =
    "(SELECT id FROM campaigns WHERE workspace_id = 'local' AND archived_at IS NOT NULL)";
}  // namespace campaigns
