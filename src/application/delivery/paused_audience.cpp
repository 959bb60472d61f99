/*
 * Edits the recipient snapshot of a paused campaign. refresh_paused_audience evaluates the stored
 * draft before any lock is taken. Then, in one immediate write transaction, it checks that the
 * campaign is still paused and replaces its pending and excluded recipients and all its
 * exclusions, skipping destinations already attempted. remove_paused_recipient deletes one
 * never-attempted pending row under the same status check. Both recount the snapshot through
 * update_progress, which issues a Resize transition on the campaign's job.
 */
#include "application/delivery/paused_audience.h"

#include <unordered_set>

#include "application/audiences/campaign_preview.h"
#include "application/audiences/campaign_preview_service.h"
#include "application/audiences/variant_plan.h"
#include "application/campaigns/campaign_service.h"
#include "application/delivery/campaign_records.h"
#include "application/delivery/snapshot_writer.h"
#include "application/jobs/job_transition.h"
#include "common/strict_json.h"
#include "common/uuid.h"

namespace CampaignService {

namespace {
// True for an empty string or one made only of ASCII whitespace, because find_first_not_of then
// returns npos.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// The job's progress after the snapshot changed (its status is kept).
void update_progress(AppState& state, Connection& c, const std::string& job_id, int64_t now, bool with_current,
                     const std::string& campaign_id) {
  auto st = c.prepare("SELECT job_type FROM jobs WHERE id=?1");
  st.bind(1, job_id);
  // A job id with no jobs row is skipped, and no transition is issued.
  if (!st.step()) return;
  jobs::JobTransition t;
  t.move = jobs::JobMove::Resize;
  t.job_id = job_id;
  t.job_type = st.text(0);
  t.now = now;
  t.cause = jobs::JobChangeCause::Control;
  // The total counts every recipient row of the campaign, attempted and excluded ones included.
  // For example, 3 acknowledged, 2 excluded and 5 pending give 10.
  t.progress_total = c.scalar("SELECT count(*) FROM campaign_recipients WHERE campaign_id=?1", campaign_id);
  // Current counts the rows that have left pending. Excluded rows written by a refresh count as
  // done here.
  if (with_current)
    t.progress_current =
        c.scalar("SELECT count(*) FROM campaign_recipients WHERE campaign_id=?1 AND status<>'pending'", campaign_id);
  jobs::transition_job(c, state.jobs, t);
}
}  // namespace

Result<void> refresh_paused_audience(AppState& state, const std::string& campaign_id) {
  // Draft loading, plan preparation and audience evaluation all happen before the transaction
  // opens. Any failure returns before the database is written.
  campaigns::CampaignDraftInput draft = PV_TRY(get_draft(state, campaign_id));
  VariantPlan plan = PV_TRY(VariantPlan::prepare(draft.variant_mode, draft.variants));
  auto evaluated =
      PV_TRY(evaluate_audience(state, draft.account_id, draft.source, campaigns::audience_message(draft), plan));
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<void> {
    // Immediate mode takes the write lock at the start, so the paused check and the rewrite see
    // the same campaign state.
    Transaction tx(c, TxMode::Immediate);
    std::string status;
    std::optional<std::string> job_id;
    {
      auto st = c.prepare(
          "SELECT status,job_id FROM campaigns WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL");
      st.bind(1, campaign_id);
      if (!st.step()) return AppError::not_found();
      status = st.text(0);
      job_id = st.opt_text(1);
    }
    // Any other status returns before commit, so nothing of the rewrite is kept.
    if (status != "paused") return AppError::conflict("only a paused campaign audience can be refreshed");
    // Only unsent rows go. Rows in sending, acknowledged, failed or ambiguous stay, and their
    // destinations are gathered next.
    c.execute("DELETE FROM campaign_recipients WHERE campaign_id=?1 AND status IN ('pending','excluded')", campaign_id);
    c.execute("DELETE FROM campaign_snapshot_exclusions WHERE campaign_id=?1", campaign_id);
    // This is read after the delete, so it holds exactly the destinations of the attempted rows
    // that were kept.
    std::unordered_set<std::string> attempted;
    {
      auto st = c.prepare("SELECT destination_normalized FROM campaign_recipients WHERE campaign_id=?1");
      st.bind(1, campaign_id);
      while (st.step()) attempted.insert(st.text(0));
    }
    std::vector<delivery::SnapshotRecipient> recipients;
    std::vector<delivery::SnapshotExclusion> exclusions;
    for (const auto& e : evaluated) {
      // An attempted destination is skipped whether it would now be a recipient or an exclusion,
      // so it never gets a second row.
      if (attempted.count(e.destination_normalized)) continue;
      if (e.exclusion_reason) {
        delivery::SnapshotExclusion x = delivery::snapshot_exclusion(e);
        x.id = new_uuid_v7_at(now);
        exclusions.push_back(std::move(x));
        continue;
      }
      auto r = delivery::snapshot_recipient(e);
      // A recipient that cannot be built aborts the whole refresh before commit.
      if (!r.ok()) return r.error();
      r.value().id = new_uuid_v7_at(now);
      recipients.push_back(std::move(r).value());
    }
    delivery::insert_recipients(c, campaign_id, now, recipients);
    delivery::insert_exclusions(c, campaign_id, now, exclusions);
    // Progress is touched only when the campaign has a job, and both the total and the current
    // count are recomputed from the rewritten snapshot.
    if (job_id) update_progress(state, c, *job_id, now, true, campaign_id);
    c.execute("UPDATE campaigns SET updated_at=?1 WHERE id=?2", now, campaign_id);
    delivery::insert_campaign_event(c, campaign_id, "campaign.audience_refreshed", "{}", now);
    audit(c, "campaign.audience_refreshed", campaign_id, now);
    tx.commit();
    return {};
  });
}

Result<void> remove_paused_recipient(AppState& state, const std::string& campaign_id, const std::string& recipient_id) {
  // Blank ids are refused before the database is opened.
  if (blank(campaign_id) || blank(recipient_id)) return AppError::validation("a campaign recipient is required");
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) -> Result<void> {
    Transaction tx(c, TxMode::Immediate);
    std::string status;
    std::optional<std::string> job_id;
    {
      auto st = c.prepare(
          "SELECT status,job_id FROM campaigns WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL");
      st.bind(1, campaign_id);
      if (!st.step()) return AppError::not_found();
      status = st.text(0);
      job_id = st.opt_text(1);
    }
    if (status != "paused") return AppError::conflict("recipients can only be removed while the campaign is paused");
    // The filter makes this a no-op for a row that is not pending, has any attempt, or belongs to
    // another campaign. Zero rows affected becomes a conflict and the transaction is not
    // committed.
    if (c.execute("DELETE FROM campaign_recipients WHERE id=?1 AND campaign_id=?2 AND status='pending' "
                  "AND attempt_count=0",
                  recipient_id, campaign_id) == 0)
      return AppError::conflict("only an unsent campaign recipient can be removed");
    // Only the total is recounted, because deleting a pending row leaves the number of non-pending
    // rows unchanged.
    if (job_id) update_progress(state, c, *job_id, now, false, campaign_id);
    // Unlike a refresh, no campaign event is written and updated_at is left as it was.
    audit(c, "campaign.recipient_removed", campaign_id, now);
    tx.commit();
    return {};
  });
}

}  // namespace CampaignService
