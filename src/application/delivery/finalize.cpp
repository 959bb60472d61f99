/*
 * Turns a draft into a live campaign. finalize validates the draft and its variants, asks the
 * sending-health policy, checks the account and transport through check_account, evaluates the
 * audience and refuses when the preview blocks it. It then builds every snapshot row and its id in
 * memory and saves the draft. In one immediate transaction it replaces the campaign's recipient
 * and exclusion rows, re-arms the campaign's send job or enqueues a new one, and sets the status.
 * After that commit the job wake is rung and the campaign is read back.
 */
#include "application/delivery/finalize.h"

#include "application/audiences/campaign_preview.h"
#include "application/audiences/campaign_preview_service.h"
#include "application/audiences/variant_plan.h"
#include "application/campaigns/campaign_service.h"
#include "application/campaigns/draft_validation.h"
#include "application/delivery/campaign_records.h"
#include "application/delivery/snapshot_writer.h"
#include "application/jobs/job_rows.h"
#include "application/jobs/job_transition.h"
#include "application/sending_health/sending_health_service.h"
#include "common/strict_json.h"
#include "common/uuid.h"

namespace CampaignService {

namespace {

// The account's connection, its transport and what the transport can carry.
Result<void> check_account(AppState& state, const campaigns::CampaignDraftInput& draft) {
  // The rows are read in one database call; the capability checks then run outside it, on the
  // adapter looked up again by transport type.
  struct Account {
    std::string transport_type, connection_state;
    std::optional<std::pair<std::string, std::string>> attachment;  // kind, mime type
  };
  auto read = PV_TRY(state.db.with([&](Connection& c) -> Result<Account> {
    Account a;
    {
      auto st = c.prepare(
          "SELECT transport_type,connection_state FROM messaging_accounts WHERE id=?1 AND workspace_id='local'");
      st.bind(1, draft.account_id);
      if (!st.step()) return AppError::not_found();
      a.transport_type = st.text(0);
      a.connection_state = st.text(1);
    }
    // Refusals come in this order: missing account, not connected, no adapter, no text support,
    // then attachment problems.
    if (a.connection_state != "connected") return AppError::auth_required("messaging account must be connected");
    if (state.transports->adapter(a.transport_type) == nullptr)
      return AppError::transport_unavailable("transport adapter unavailable");
    if (draft.attachment_id) {
      auto st = c.prepare("SELECT kind,mime_type FROM reusable_attachments WHERE id=?1 AND archived_at IS NULL");
      st.bind(1, *draft.attachment_id);
      // A missing or archived attachment is not an error yet, so that a transport without text is
      // reported first; it becomes not_found below.
      if (!st.step()) return a;  // checked below, after the transport's text capability
      a.attachment = std::make_pair(st.text(0), st.text(1));
    }
    return a;
  }));
  auto transport = state.transports->adapter(read.transport_type);
  TransportCapabilities caps = transport->capabilities();
  if (!caps.supports_text) return AppError::transport_unavailable("transport does not support text");
  if (!draft.attachment_id) return {};
  if (!read.attachment) return AppError::not_found();
  const auto& [kind, mime] = *read.attachment;
  // Each kind needs its own capability, and any other kind is unsupported.
  bool supported = (kind == "image" && caps.supports_images) || (kind == "video" && caps.supports_video) ||
                   (kind == "document" && caps.supports_documents) || (kind == "voice" && caps.supports_voice);
  if (!supported) return AppError::transport_unavailable("transport does not support the selected attachment");
  // Meta template headers also exclude voice attachments and WebP images, and the kind must equal
  // the header type: a "video" attachment under an "image" header is refused.
  if (draft.delivery_mode == "meta_template") {
    if ((kind != "image" && kind != "video" && kind != "document") || mime == "image/webp")
      return AppError::validation("Meta template headers support image, video, or document attachments only");
    if (kind != draft.meta_template_config.header.type)
      return AppError::validation("the reusable attachment must match the approved Meta header type");
  }
  return {};
}

// The snapshot's rows, all computed before the lock: the writes are all that
// is left to do while the writer is held.
struct Snapshot {
  std::vector<delivery::SnapshotRecipient> recipients;
  std::vector<delivery::SnapshotExclusion> exclusions;
  std::vector<bool> excluded;  // per evaluated row, in evaluation order
};

// Each evaluated row goes to exactly one of the two lists, in order, and excluded records which
// list it went to. The first row that snapshot_recipient rejects fails the whole snapshot.
Result<Snapshot> snapshot_rows(const std::vector<campaigns::EvaluatedRecipient>& evaluated) {
  Snapshot s;
  s.excluded.reserve(evaluated.size());
  for (const auto& e : evaluated) {
    s.excluded.push_back(e.exclusion_reason.has_value());
    if (e.exclusion_reason) {
      s.exclusions.push_back(delivery::snapshot_exclusion(e));
      continue;
    }
    auto r = delivery::snapshot_recipient(e);
    if (!r.ok()) return r.error();
    s.recipients.push_back(std::move(r).value());
  }
  return s;
}

// New ids at the finalisation time, in evaluation order across both tables.
void assign_ids(Snapshot& s, int64_t now) {
  // r and x step through the two lists. For flags [false, true, false], ids are made for
  // recipients[0], then exclusions[0], then recipients[1].
  size_t r = 0, x = 0;
  for (bool excluded : s.excluded) {
    if (excluded)
      s.exclusions[x++].id = new_uuid_v7_at(now);
    else
      s.recipients[r++].id = new_uuid_v7_at(now);
  }
}

}  // namespace

Result<campaigns::CampaignDto> finalize(AppState& state, const campaigns::FinalizeCampaignInput& input) {
  if (!input.safety_acknowledged) return AppError::validation("campaign safety acknowledgement is required");
  const campaigns::CampaignDraftInput& draft = input.draft;
  PV_TRY_VOID(campaigns::validate_draft(draft));
  VariantPlan plan = PV_TRY(VariantPlan::prepare(draft.variant_mode, draft.variants));
  const bool health_paused = PV_TRY(SendingHealthService::campaign_admission(state, draft.account_id));
  PV_TRY_VOID(check_account(state, draft));

  auto evaluated = PV_TRY(
      evaluate_audience(state, draft.account_id, draft.source, campaigns::audience_message(draft), plan));
  CampaignPreview preview = campaigns::build_preview(evaluated, draft.unknown_consent_policy, plan.variants);
  if (!preview.can_finalize) {
    std::string reasons;
    // The block reasons are joined with commas after the kSafetyChecksBlocked prefix.
    for (const auto& r : preview.block_reasons) reasons += (reasons.empty() ? "" : ",") + r;
    return AppError::conflict(std::string(kSafetyChecksBlocked) + reasons);
  }
  Snapshot rows = PV_TRY(snapshot_rows(evaluated));
  // The rows now live in the snapshot, so the evaluated ones are destroyed before the writes.
  evaluated.clear();

  const int64_t now = state.now_ms();
  const int64_t scheduled = input.scheduled_at.value_or(now);
  // An absent time means now, and a time up to 60 seconds in the past is accepted. With now at
  // 1,000,000, a time of 970,000 passes and 939,000 is refused.
  if (scheduled < now - 60'000) return AppError::validation("scheduled time cannot be in the past");
  assign_ids(rows, now);

  std::optional<std::string> reused_job;
  if (draft.id) {
    // Only a campaign that is currently scheduled hands over its job for reuse; any other status,
    // or a missing row, gets a new job.
    reused_job = PV_TRY(state.db.with([&](Connection& c) -> std::optional<std::string> {
      auto st = c.prepare(
          "SELECT status,job_id FROM campaigns WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL");
      st.bind(1, *draft.id);
      if (!st.step() || st.text(0) != "scheduled") return std::nullopt;
      return st.opt_text(1);
    }));
  }
  // The draft is saved first, in its own step; campaign_id comes from this save, so a new draft
  // gets its id here.
  campaigns::CampaignDto saved = PV_TRY(save_draft_inner(state, draft, false));
  const std::string campaign_id = saved.id;

  PV_TRY_VOID(state.db.with([&](Connection& c) -> Result<void> {
    // An immediate transaction takes the write lock from the start. The deletes make a repeated
    // finalize replace the earlier snapshot instead of adding to it.
    Transaction tx(c, TxMode::Immediate);
    c.execute("DELETE FROM campaign_recipients WHERE campaign_id=?1", campaign_id);
    c.execute("DELETE FROM campaign_snapshot_exclusions WHERE campaign_id=?1", campaign_id);
    delivery::insert_recipients(c, campaign_id, now, rows.recipients);
    delivery::insert_exclusions(c, campaign_id, now, rows.exclusions);
    // eligible counts the recipient rows just written and becomes the job's progress total.
    const int64_t eligible = c.scalar("SELECT count(*) FROM campaign_recipients WHERE campaign_id=?1", campaign_id);
    const std::string payload = ojson{{"campaignId", campaign_id}}.dump();
    std::optional<std::string> job_id;
    // A reused job must still exist; when its row is gone, a new job is enqueued instead.
    if (reused_job && c.scalar("SELECT count(*) FROM jobs WHERE id=?1", *reused_job) > 0) {
      auto type = c.scalar_text("SELECT job_type FROM jobs WHERE id=?1", *reused_job);
      jobs::JobTransition t;
      t.move = jobs::JobMove::Rearm;
      t.job_id = *reused_job;
      t.job_type = type.value_or(jobs::kCampaignSend);
      t.payload_json = payload;
      t.new_payload = payload;
      t.now = now;
      t.cause = jobs::JobChangeCause::Control;
      // hold is set from the same health verdict that makes a new job "paused".
      t.hold = health_paused;
      t.progress_total = eligible;
      t.next_run_at = scheduled;
      // A job the worker has just claimed is not taken from under it.
      if (jobs::transition_job(c, state.jobs, t) == 0)
        return AppError::conflict("only a draft or scheduled campaign can be edited");
      job_id = *reused_job;
    } else {
      jobs::NewJob job;
      job.job_type = jobs::kCampaignSend;
      job.payload_json = payload;
      job.status = health_paused ? "paused" : "pending";
      job.progress_total = eligible;
      job.scheduled_at = scheduled;
      job_id = jobs::enqueue(c, state.jobs, job, now);
    }
    // A health pause wins over the schedule. Otherwise a time after now is scheduled, and now or a
    // tolerated past time runs at once: now minus 30,000 gives running.
    const std::string status = health_paused ? "paused" : scheduled > now ? "scheduled" : "running";
    // started_at is set only for running. The CASE has no ELSE, so any other status leaves it
    // NULL.
    c.execute(
        "UPDATE campaigns SET status=?1,scheduled_at=?2,job_id=?3,safety_acknowledged_at=?4,finalized_at=?4,"
        "started_at=CASE WHEN ?1='running' THEN ?4 END,completed_at=NULL,next_restart_at=NULL,updated_at=?4 "
        "WHERE id=?5",
        status, scheduled, job_id, now, campaign_id);
    // excluded comes from the preview, while eligible counts the rows actually written.
    ojson summary{{"eligible", eligible}, {"excluded", preview.excluded}, {"healthPaused", health_paused}};
    delivery::insert_campaign_event(c, campaign_id, "campaign.finalized", summary.dump(), now);
    audit(c, "campaign.finalized", campaign_id, now);
    tx.commit();
    return {};
  }));
  // The wake follows the commit, so the worker finds the job written, and get reads the finished
  // campaign back.
  state.job_wake.ring();
  return get(state, campaign_id);
}

}  // namespace CampaignService
