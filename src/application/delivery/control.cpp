/*
 * Turns a user's pause, resume, cancel or restart into matching changes of the campaign row and
 * its send job. parse_campaign_action and action_word map between an action and its word, and that
 * word also names the event. control first refuses an unconfirmed restart and, for resume and
 * restart, asks the sending-health policy about the campaign's account outside any transaction.
 * Then, in one transaction, it checks the campaign status, moves the job according to its own
 * status, updates the campaign and writes the event and audit rows. The job wake is rung only
 * after a committed resume or restart.
 */
#include "application/delivery/control.h"

#include "application/delivery/campaign_records.h"
#include "application/jobs/job_transition.h"
#include "application/sending_health/sending_health_service.h"

namespace delivery {

Result<CampaignAction> parse_campaign_action(const std::string& word) {
  if (word == "pause") return CampaignAction::Pause;
  if (word == "resume") return CampaignAction::Resume;
  if (word == "cancel") return CampaignAction::Cancel;
  if (word == "restart") return CampaignAction::Restart;
  return AppError::validation("unsupported campaign action");
}

const char* action_word(CampaignAction a) {
  switch (a) {
    case CampaignAction::Pause: return "pause";
    case CampaignAction::Resume: return "resume";
    case CampaignAction::Cancel: return "cancel";
    case CampaignAction::Restart: return "restart";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

}  // namespace delivery

namespace CampaignService {

namespace {

using delivery::CampaignAction;

AppError invalid_for_status() { return AppError::conflict("campaign action is invalid for its current status"); }

// Exact, case-sensitive comparison with each word in turn.
bool one_of(const std::string& s, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (s == w) return true;
  return false;
}

struct JobRow {
  std::string id, type, payload, status;
};

// Moves the send job; `action` tells the status mirror what the user asked for.
void move_job(Connection& c, AppState& state, const JobRow& job, jobs::JobMove move, int64_t now,
              std::optional<jobs::JobControlAction> action, int64_t progress_total = 0) {
  // The cause is always Control here. progress_total stays 0 except on a restart, which passes the
  // recipient count of the new run.
  jobs::JobTransition t;
  t.move = move;
  t.job_id = job.id;
  t.job_type = job.type;
  t.payload_json = job.payload;
  t.now = now;
  t.cause = jobs::JobChangeCause::Control;
  t.action = action;
  t.progress_total = progress_total;
  jobs::transition_job(c, state.jobs, t);
}

}  // namespace

Result<std::string> control(AppState& state, const campaigns::CampaignControlInput& input) {
  const CampaignAction action = PV_TRY(delivery::parse_campaign_action(input.action));
  if (action == CampaignAction::Restart && !input.confirmed)
    return AppError::validation("campaign restart requires confirmation");

  if (action == CampaignAction::Resume || action == CampaignAction::Restart) {
    // This read and the health check run before the transaction below. A missing id, or a campaign
    // of another workspace, is not_found here; archived campaigns are only caught by the later
    // read.
    auto account = PV_TRY(state.db.with([&](Connection& c) {
      return c.scalar_text("SELECT account_id FROM campaigns WHERE id=?1 AND workspace_id='local'", input.campaign_id);
    }));
    if (!account) return AppError::not_found();
    // A true answer means the policy keeps the campaign paused, so resume and restart are refused
    // before anything changes; pause and cancel never ask.
    bool keep_paused = PV_TRY(SendingHealthService::campaign_admission(state, *account));
    if (keep_paused) return AppError::conflict("account sending health policy keeps this campaign paused");
  }

  const int64_t now = state.now_ms();
  auto changed = state.db.with([&](Connection& c) -> Result<std::string> {
    Transaction tx(c);
    std::string status;
    std::optional<std::string> job_id;
    {
      // An archived campaign is not found here; a campaign with no job is a conflict rather than
      // not_found.
      auto st = c.prepare(
          "SELECT status,job_id FROM campaigns WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL");
      st.bind(1, input.campaign_id);
      if (!st.step()) return AppError::not_found();
      status = st.text(0);
      job_id = st.opt_text(1);
    }
    if (!job_id) return AppError::conflict("campaign has no persistent job");
    JobRow job;
    {
      auto st = c.prepare("SELECT id,job_type,payload_json,status FROM jobs WHERE id=?1");
      st.bind(1, *job_id);
      if (!st.step()) return AppError::database("the campaign's send job was not found");
      job = {st.text(0), st.text(1), st.text(2), st.text(3)};
    }
    using jobs::JobControlAction;
    using jobs::JobMove;
    switch (action) {
      case CampaignAction::Pause:
        // A pending job is paused at once, while a running job only gets a pause request for the
        // worker. A job in any other status is left alone, yet the campaign still becomes paused.
        if (!one_of(status, {"scheduled", "running"})) return invalid_for_status();
        if (job.status == "pending") move_job(c, state, job, JobMove::PauseWaiting, now, JobControlAction::Pause);
        if (job.status == "running") move_job(c, state, job, JobMove::RequestPause, now, JobControlAction::Pause);
        c.execute("UPDATE campaigns SET status='paused',updated_at=?1 WHERE id=?2", now, input.campaign_id);
        break;
      case CampaignAction::Resume:
        if (status != "paused") return invalid_for_status();
        // A job still running (its pause not yet reached by the send loop) keeps
        // running: only the request is taken back, so the worker never loses the
        // job it holds. A waiting job gets attempts again when it has none left.
        if (job.status == "running")
          move_job(c, state, job, JobMove::WithdrawPause, now, JobControlAction::Resume);
        else
          move_job(c, state, job, JobMove::ResumeGranting, now, JobControlAction::Resume);
        c.execute("UPDATE campaigns SET status='running',updated_at=?1 WHERE id=?2", now, input.campaign_id);
        break;
      case CampaignAction::Cancel:
        // Cancel also accepts a paused campaign. A waiting job, whether pending or paused, is
        // cancelled at once; a running job is asked to cancel.
        if (!one_of(status, {"paused", "scheduled", "running"})) return invalid_for_status();
        if (one_of(job.status, {"pending", "paused"}))
          move_job(c, state, job, JobMove::CancelWaiting, now, JobControlAction::Cancel);
        if (job.status == "running") move_job(c, state, job, JobMove::RequestCancel, now, JobControlAction::Cancel);
        // completed_at is set at cancel time, so a cancelled campaign carries a completion time.
        c.execute("UPDATE campaigns SET status='cancelled',completed_at=?1,updated_at=?1 WHERE id=?2", now,
                  input.campaign_id);
        break;
      case CampaignAction::Restart: {
        // Both the campaign and its job must be in a final status. For example, a cancelled
        // campaign whose job is still running, with its cancel request not yet reached, is refused
        // until the job stops.
        if (!one_of(status, {"failed", "completed", "cancelled"})) return invalid_for_status();
        if (!one_of(job.status, {"failed", "completed", "cancelled"}))
          return AppError::conflict("campaign queue must finish stopping before restart");
        // The reset comes before the count, so the job's progress total covers every recipient row
        // of the new run, excluded rows included.
        c.execute(
            "UPDATE campaign_recipients SET status='pending',next_attempt_at=NULL,last_error_code=NULL,sent_at=NULL,"
            "final_checked_at=NULL,transport_external_id=NULL WHERE campaign_id=?1",
            input.campaign_id);
        int64_t total = c.scalar("SELECT count(*) FROM campaign_recipients WHERE campaign_id=?1", input.campaign_id);
        // No control action is passed, so a restart gives the status mirror no user action.
        move_job(c, state, job, JobMove::RestartRun, now, std::nullopt, total);
        // scheduled_at becomes now, so the new run is due at once. The run number rises so its
        // report is kept apart from earlier runs.
        c.execute(
            "UPDATE campaigns SET status='running',scheduled_at=?1,started_at=NULL,completed_at=NULL,"
            "current_run_number=current_run_number+1,updated_at=?1 WHERE id=?2",
            now, input.campaign_id);
        break;
      }
    }
    // Pause, for example, gives "campaign.pause", used as both the event type and the audit event
    // type.
    const std::string event = std::string("campaign.") + delivery::action_word(action);
    delivery::insert_campaign_event(c, input.campaign_id, event, "{}", now);
    delivery::audit_campaign(c, event, input.campaign_id, now);
    tx.commit();
    return input.campaign_id;
  });
  // Only resume and restart give the worker something to do, and the wake comes after the commit,
  // once the rows are written.
  if (changed.ok() && (action == CampaignAction::Resume || action == CampaignAction::Restart)) state.job_wake.ring();
  return changed;
}

}  // namespace CampaignService
