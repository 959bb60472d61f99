// Campaign messaging. Today: the owner of the "campaign_send" job type, which
// keeps each campaign's status in step with its send job. The executor and the
// commands come with the messaging subsystem.
#include "modules/module_registry.h"

namespace {

// The campaign's status for each of the user's job actions (pause, resume, cancel, retry).
const char* campaign_status_for(jobs::JobControlAction a) {
  switch (a) {
    case jobs::JobControlAction::Pause: return "paused";
    case jobs::JobControlAction::Resume: return "running";
    case jobs::JobControlAction::Cancel: return "cancelled";
    case jobs::JobControlAction::Retry: return "running";
  }
  return "running";
}

void mirror_campaign(Connection& c, const jobs::JobStatusChange& ch) {
  using jobs::JobChangeCause;
  if (ch.cause == JobChangeCause::Control && ch.action) {
    c.execute(
        "UPDATE campaigns SET status=?1,completed_at=CASE WHEN ?1='cancelled' THEN ?2 ELSE completed_at END,"
        "updated_at=?2 WHERE job_id=?3",
        std::string(campaign_status_for(*ch.action)), ch.at, ch.job_id);
  } else if (ch.cause == JobChangeCause::Finished && ch.status == "cancelled") {
    c.execute("UPDATE campaigns SET status='cancelled',completed_at=?1,updated_at=?1 WHERE job_id=?2", ch.at,
              ch.job_id);
  } else if (ch.cause == JobChangeCause::Finished && ch.final_failure) {
    // A campaign the user cancelled stays cancelled.
    c.execute(
        "UPDATE campaigns SET status='failed',completed_at=?1,updated_at=?1 WHERE job_id=?2 AND status<>'cancelled'",
        ch.at, ch.job_id);
  }
}

}  // namespace

void register_messaging(ModuleRegistry& m) {
  m.job_type({.type = jobs::kCampaignSend, .priority = 50, .max_attempts = 5, .mirror_status = mirror_campaign});
}
