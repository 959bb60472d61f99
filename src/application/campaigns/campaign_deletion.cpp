// Deleting a campaign: hidden at once, its rows deleted in batches after.
#include <string>
#include <vector>

#include "application/campaigns/campaign_service.h"
#include "application/core/batched_writes.h"
#include "common/kill_point.h"
#include "common/text_rules.h"

using namespace campaigns;

namespace CampaignService {

namespace {

// The rows a campaign holds one per contact (its recipients, with their
// attempts and events, and its exclusions) go in batches; the campaign's own
// row goes last, and its cascade takes the few rows left and the deletion's
// mark. Each batch deletes, in one transaction, whatever rows of the campaign
// are left, so two runs over one campaign (the command's, and the worker's
// after a restart or while the command runs) each delete rows only once and
// keep the triggers' counts right; whichever deletes the campaign's row finds
// no recipient left for its cascade.
Result<BatchedEnd> delete_campaign_rows(AppState& state, const std::string& campaign_id) {
  // In the order of their status, then their id: the recipients were written
  // in id order, so the table, its key and most of its indexes are deleted
  // from page by page, where the order of destinations scatters every step.
  auto recipients = PV_TRY(delete_owned_rows_in_batches(state, "campaign_recipients", "campaign_id", "status, id",
                                                        campaign_id));
  if (recipients.end == BatchedEnd::Stopped) return BatchedEnd::Stopped;
  auto exclusions = PV_TRY(delete_owned_rows_in_batches(state, "campaign_snapshot_exclusions", "campaign_id",
                                                        "reason, id", campaign_id));
  if (exclusions.end == BatchedEnd::Stopped) return BatchedEnd::Stopped;
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    c.execute("DELETE FROM campaigns WHERE id = ?1 AND archived_at IS NOT NULL", campaign_id);
  }));
  return BatchedEnd::Done;
}

}  // namespace

Result<void> delete_campaign(AppState& state, const DeleteCampaignInput& input) {
  if (!input.confirmed) return AppError::validation("campaign deletion requires confirmation");
  if (text::trim_unicode(input.campaign_id).empty()) return AppError::validation("a campaign is required");
  const int64_t now = state.now_ms();
  // The campaign leaves every list, report, count and control at once, with
  // its job (nothing can send it any more) and its audit row; its row stays,
  // hidden and marked as being deleted, until its recipients are gone.
  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c, TxMode::Immediate);
    Statement st = c.prepare(
        "SELECT c.job_id, j.status FROM campaigns c LEFT JOIN jobs j ON j.id = c.job_id "
        "WHERE c.id = ?1 AND c.workspace_id = 'local' AND c.archived_at IS NULL");
    st.bind_all(input.campaign_id);
    if (!st.step()) return AppError::not_found();
    auto job_id = st.opt_text(0);
    auto job_status = st.opt_text(1);
    st.reset();
    if (job_status == "running") return AppError::conflict("wait for the campaign to pause before deleting it");
    if (c.execute("UPDATE campaigns SET archived_at = ?2, job_id = NULL, updated_at = ?2 "
                  "WHERE id = ?1 AND workspace_id = 'local' AND archived_at IS NULL",
                  input.campaign_id, now) == 0)
      return AppError::not_found();
    c.execute("INSERT INTO campaign_deletions(campaign_id, requested_at) VALUES (?1, ?2)", input.campaign_id, now);
    if (job_id) c.execute("DELETE FROM jobs WHERE id = ?1", *job_id);
    audit(c, "campaign.deleted", input.campaign_id, now);
    tx.commit();
    return {};
  }));
  kill_point("campaign-deletion-hidden");
  // A stop here (the application closing) leaves the rest to the worker,
  // after the next start: the campaign is gone for the user already.
  PV_TRY_VOID(delete_campaign_rows(state, input.campaign_id));
  return {};
}

Result<void> finish_deletions(AppState& state) {
  std::vector<std::string> marked;
  PV_TRY_VOID(state.db.read([&](Connection& c) {
    Statement st = c.prepare("SELECT campaign_id FROM campaign_deletions ORDER BY requested_at, campaign_id");
    while (st.step()) marked.push_back(st.text(0));
  }));
  for (const std::string& id : marked)
    if (PV_TRY(delete_campaign_rows(state, id)) == BatchedEnd::Stopped) break;
  return {};
}

}  // namespace CampaignService
