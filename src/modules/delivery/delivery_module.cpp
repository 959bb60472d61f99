// Campaign delivery: finalisation, the "campaign_send" job type with its
// executor and its campaign status mirror, campaign control and the changes
// to a paused campaign's audience.
#include "application/campaign_reports/campaign_reports.h"
#include "application/campaigns/campaign_service.h"
#include "application/delivery/control.h"
#include "application/delivery/finalize.h"
#include "application/delivery/paused_audience.h"
#include "application/delivery/send_job.h"
#include "application/notifications/notification_service.h"
#include "modules/campaigns/campaign_args.h"
#include "modules/module_registry.h"

namespace {

CommandOutcome campaign_answer(const Result<campaigns::CampaignDto>& r) {
  return respond(r, [](const campaigns::CampaignDto& d) { return campaigns::to_json(d); });
}

// The first page of the campaign's report, as the paused-audience changes answer.
CommandOutcome report_answer(AppState& state, const Result<void>& changed, const std::string& campaign_id) {
  if (!changed.ok()) return respond_void(changed);
  return respond(CampaignService::get_report(state, {campaign_id, 1, 100}),
                 [](const CampaignReportDetail& d) { return to_json(d); });
}

CommandOutcome finalize_campaign(CommandContext& ctx, const Invoke& inv) {
  campaigns::FinalizeCampaignInput in;
  if (auto e = read_campaign_arg(inv, "input", in, campaigns::read_finalize_campaign_input)) return *e;
  return campaign_answer(CampaignService::finalize(ctx.state, in));
}

CommandOutcome control_campaign(CommandContext& ctx, const Invoke& inv) {
  campaigns::CampaignControlInput in;
  if (auto e = read_campaign_arg(inv, "input", in, campaigns::read_campaign_control_input)) return *e;
  auto id = CampaignService::control(ctx.state, in);
  if (!id.ok()) return respond_void(id.error());
  return campaign_answer(CampaignService::get(ctx.state, id.value()));
}

CommandOutcome refresh_paused_campaign_audience(CommandContext& ctx, const Invoke& inv) {
  campaigns::CampaignIdInput in;
  if (auto e = read_campaign_arg(inv, "input", in, campaigns::read_campaign_id_input)) return *e;
  return report_answer(ctx.state, CampaignService::refresh_paused_audience(ctx.state, in.campaign_id), in.campaign_id);
}

CommandOutcome remove_paused_campaign_recipient(CommandContext& ctx, const Invoke& inv) {
  campaigns::RemoveCampaignRecipientInput in;
  if (auto e = read_campaign_arg(inv, "input", in, campaigns::read_remove_campaign_recipient_input)) return *e;
  return report_answer(ctx.state, CampaignService::remove_paused_recipient(ctx.state, in.campaign_id, in.recipient_id),
                       in.campaign_id);
}

// The campaign's status for each of the user's job actions (pause, resume,
// cancel, retry), from the jobs page or from campaign control.
const char* campaign_status_for(jobs::JobControlAction a) {
  switch (a) {
    case jobs::JobControlAction::Pause: return "paused";
    case jobs::JobControlAction::Resume: return "running";
    case jobs::JobControlAction::Cancel: return "cancelled";
    case jobs::JobControlAction::Retry: return "running";
  }
  return "running";
}

// Keeps the campaign in step with its send job, inside the job's transaction.
// Completion, guard pauses and the sending-health pause write the campaign
// themselves; this covers what the queue decides.
void mirror_campaign(Connection& c, const jobs::JobStatusChange& ch) {
  using jobs::JobChangeCause;
  if (ch.cause == JobChangeCause::Control && ch.action) {
    c.execute(
        "UPDATE campaigns SET status=?1,completed_at=CASE WHEN ?1='cancelled' THEN ?2 ELSE completed_at END,"
        "updated_at=?2 WHERE job_id=?3",
        std::string(campaign_status_for(*ch.action)), ch.at, ch.job_id);
  } else if (ch.status == "cancelled" &&
             (ch.cause == JobChangeCause::Finished || ch.cause == JobChangeCause::StoppedOutside)) {
    c.execute("UPDATE campaigns SET status='cancelled',completed_at=?1,updated_at=?1 WHERE job_id=?2", ch.at,
              ch.job_id);
  } else if ((ch.cause == JobChangeCause::Finished && ch.final_failure) ||
             (ch.cause == JobChangeCause::Interrupted && ch.status == "failed")) {
    // A campaign the user cancelled stays cancelled.
    c.execute(
        "UPDATE campaigns SET status='failed',completed_at=?1,updated_at=?1 WHERE job_id=?2 AND status<>'cancelled'",
        ch.at, ch.job_id);
    // The worker's own final failures are noticed after their commit (with a
    // desktop notice); one taken back by recovery with no attempt left is
    // recorded here, in the same transaction.
    if (ch.cause == JobChangeCause::Interrupted) {
      if (auto id = c.scalar_text("SELECT id FROM campaigns WHERE job_id=?1 AND status='failed'", ch.job_id))
        record_campaign_notification(c, *id, "campaign_failed", 0, 0, ch.at);
    }
  }
}

}  // namespace

void register_delivery(ModuleRegistry& m) {
  m.add("finalize_campaign", finalize_campaign);
  m.add("control_campaign", control_campaign);
  m.add("refresh_paused_campaign_audience", refresh_paused_campaign_audience);
  m.add("remove_paused_campaign_recipient", remove_paused_campaign_recipient);
  m.job_type({.type = jobs::kCampaignSend,
              .priority = 50,
              .max_attempts = 5,
              .executor = jobs::make_executor(CampaignService::execute_job),
              .mirror_status = mirror_campaign});
}
