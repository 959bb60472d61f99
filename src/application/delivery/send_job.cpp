#include "application/delivery/send_job.h"

#include "application/consent/exclusion.h"
#include "application/consent/failure_intake.h"
#include "application/delivery/completion.h"
#include "application/delivery/guard_pause.h"
#include "application/delivery/recipient_records.h"
#include "application/delivery/template_parts.h"
#include "application/jobs/job_rows.h"
#include "application/notifications/notification_service.h"
#include "application/sending_health/sending_health_service.h"
#include "common/strict_json.h"

namespace {

using jobs::JobOutcome;

constexpr const char* kProgressKey = "jobs.progress.campaign";

JobOutcome failed(bool retryable, const char* code, const char* detail) {
  return JobOutcome::failed(retryable, code, detail);
}

// What one execution reads of the campaign, its account and its attachment.
struct DeliveryContext {
  std::string account_id;
  std::string transport_type;
  std::string connection_state;
  std::optional<CampaignAttachment> attachment;
  std::string delivery_mode;
  std::optional<std::string> template_name;
  std::optional<std::string> template_language;
  std::string message_body;
  std::string config_json;
};

struct Recipient {
  std::string id;
  std::string destination;
  std::optional<std::string> contact_id;
  std::string rendered_body;
  std::string variables_json;
};

Result<std::optional<DeliveryContext>> read_context(AppState& state, const std::string& campaign_id) {
  return state.db.with([&](Connection& c) -> std::optional<DeliveryContext> {
    auto st = c.prepare(
        "SELECT k.account_id,a.transport_type,a.connection_state,k.attachment_id,coalesce(r.kind,''),"
        "coalesce(r.original_filename,''),coalesce(r.mime_type,''),coalesce(r.byte_size,0),"
        "coalesce(r.safe_relative_path,''),k.delivery_mode,k.meta_template_name,k.meta_template_language,"
        "k.message_body,k.meta_template_config_json FROM campaigns k "
        "JOIN messaging_accounts a ON a.id=k.account_id LEFT JOIN reusable_attachments r ON r.id=k.attachment_id "
        "WHERE k.id=?1");
    st.bind(1, campaign_id);
    if (!st.step()) return std::nullopt;
    DeliveryContext ctx;
    ctx.account_id = st.text(0);
    ctx.transport_type = st.text(1);
    ctx.connection_state = st.text(2);
    if (auto id = st.opt_text(3))
      ctx.attachment = CampaignAttachment{*id, st.text(4), st.text(5), st.text(6), st.i64(7), st.text(8)};
    ctx.delivery_mode = st.text(9);
    ctx.template_name = st.opt_text(10);
    ctx.template_language = st.opt_text(11);
    ctx.message_body = st.text(12);
    ctx.config_json = st.text(13);
    return ctx;
  });
}

std::optional<Recipient> next_pending(Connection& c, const std::string& campaign_id) {
  auto st = c.cached(
      "SELECT id,destination_normalized,contact_id,rendered_body,resolved_variables_json FROM campaign_recipients "
      "WHERE campaign_id=?1 AND status='pending' ORDER BY id LIMIT 1");
  st.bind(1, campaign_id);
  if (!st.step()) return std::nullopt;
  return Recipient{st.text(0), st.text(1), st.opt_text(2), st.text(3), st.text(4)};
}

std::optional<std::string> consent_policy(Connection& c, const std::string& campaign_id) {
  auto st = c.cached("SELECT unknown_consent_policy FROM campaigns WHERE id=?1");
  st.bind(1, campaign_id);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// The recipients of the job's campaigns that have left "pending".
int64_t count_done(Connection& c, const std::string& job_id) {
  return c.scalar_cached(
      "SELECT count(*) FROM campaign_recipients WHERE campaign_id IN (SELECT id FROM campaigns WHERE job_id=?1) "
      "AND status<>'pending'",
      job_id);
}

// The job's progress. Counting the campaign on every recipient would cost a
// pass over the whole snapshot each time; the count is read once per
// execution, advanced as recipients leave "pending", and read again at the end.
// On the common paths the count and the lease are written in the same
// transaction as the recipient's record (write_in, then committed once it is).
class Progress {
 public:
  Progress(AppState& state, jobs::JobContext& job) : state_(state), job_(job) {
    auto n = state_.db.with([&](Connection& c) { return count_done(c, job_.job_id()); });
    done_ = n.ok() ? n.value() : 0;
  }
  // One more recipient is final for this run; also renews the lease.
  void advance() {
    ++done_;
    (void)job_.report_progress(done_, std::nullopt, std::string(kProgressKey));
  }
  // The same inside the caller's transaction; committed() once it has committed.
  void write_in(Connection& c, int64_t now) {
    jobs::renew_lease(c, job_.job_id(), job_.worker_id(), now, done_ + 1, std::nullopt, std::string(kProgressKey));
  }
  void committed() { ++done_; }
  // Heartbeat and lease without a change of the count.
  void beat() { (void)job_.report_progress(done_, std::nullopt, std::string(kProgressKey)); }
  void reconcile() {
    auto n = state_.db.with([&](Connection& c) { return count_done(c, job_.job_id()); });
    if (n.ok()) done_ = n.value();
    beat();
  }

 private:
  AppState& state_;
  jobs::JobContext& job_;
  int64_t done_ = 0;
};

// The sending-health check after a failed outcome: true when the policy now
// pauses the account (the health service has paused its campaigns itself).
bool health_pauses(AppState& state, const std::string& account_id) {
  auto h = SendingHealthService::enforce_account(state, account_id);
  return h.ok() && (h.value().effective_action == "pause" || h.value().effective_action == "prevent");
}

struct Run {
  AppState& state;
  jobs::JobContext& job;
  const std::string& campaign_id;
  const DeliveryContext& ctx;
  const MessagingTransport& transport;
  const delivery::TemplatePlan& plan;
  Progress& progress;

  JobOutcome loop();
  std::optional<JobOutcome> send_one(const Recipient& r, const delivery::OpenedAttempt& attempt);
  bool finish(const Recipient& r, const delivery::OpenedAttempt& attempt, bool ambiguous,
              const std::optional<std::string>& external_id);
  JobOutcome complete();
};

// What the step before a send found and recorded for the next recipient.
struct NextStep {
  enum class Stage { Read, Safety, Exclude, Begin } stage = Stage::Read;
  bool policy_missing = false;
  std::optional<Recipient> recipient;
  bool excluded = false;
  delivery::OpenedAttempt attempt;
};

JobOutcome Run::loop() {
  for (;;) {
    auto flags = job.poll_control();
    if (!flags.ok()) return failed(true, "QUEUE_STATE_UNAVAILABLE", "Campaign controls could not be read.");
    if (flags.value().cancel_requested) return JobOutcome::cancelled();
    if (flags.value().pause_requested) return JobOutcome::paused();

    // Reading the next recipient, its send-time check and the record of its
    // attempt (or of its exclusion) take one hold of the lock and one
    // transaction; the attempt is committed before the transport is called.
    NextStep step;
    const int64_t now = state.now_ms();
    auto done = state.db.with([&](Connection& c) {
      Transaction tx(c);
      step.recipient = next_pending(c, campaign_id);
      if (!step.recipient) return;
      const Recipient& r = *step.recipient;
      step.stage = NextStep::Stage::Safety;
      // The policy is read again for every recipient: the user may change it mid-run.
      auto policy = consent_policy(c, campaign_id);
      if (!policy) {
        step.policy_missing = true;
        return;
      }
      auto reason = ExclusionCheck(c).reason({ctx.account_id, r.destination, r.contact_id, *policy});
      if (reason) {
        step.stage = NextStep::Stage::Exclude;
        delivery::exclude_at_send(c, r.id, exclusion_code(*reason), now);
        progress.write_in(c, now);
        step.excluded = true;
      } else {
        step.stage = NextStep::Stage::Begin;
        step.attempt = delivery::begin_attempt(c, r.id, now);
      }
      tx.commit();
    });
    if (!done.ok() || step.policy_missing) {
      switch (step.stage) {
        case NextStep::Stage::Read:
          return failed(true, "CAMPAIGN_RECIPIENT_READ_FAILED", "The next recipient could not be read.");
        case NextStep::Stage::Safety:
          return failed(true, "CAMPAIGN_SAFETY_CHECK_FAILED",
                        "The final recipient safety check could not be completed.");
        case NextStep::Stage::Exclude:
          return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "A recipient exclusion could not be saved.");
        case NextStep::Stage::Begin:
          return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "The send checkpoint could not be saved.");
      }
    }
    if (!step.recipient) return complete();
    if (step.excluded) {
      progress.committed();
      continue;
    }
    if (auto stop = send_one(*step.recipient, step.attempt)) return *stop;
  }
}

// The transport's answer was taken (or may have been): the recipient's outcome
// and the job's progress in one transaction.
bool Run::finish(const Recipient& r, const delivery::OpenedAttempt& attempt, bool ambiguous,
                 const std::optional<std::string>& external_id) {
  const int64_t now = state.now_ms();
  auto saved = state.db.with([&](Connection& c) {
    Transaction tx(c);
    delivery::finish_recipient(c, r.id, attempt.attempt_id, ambiguous, external_id, now);
    progress.write_in(c, now);
    tx.commit();
  });
  if (!saved.ok()) return false;
  progress.committed();
  return true;
}

// One attempt (already recorded) and its outcome; nothing when the loop goes on.
std::optional<JobOutcome> Run::send_one(const Recipient& r, const delivery::OpenedAttempt& attempt) {
  auto parts = plan.prepare(ctx.message_body, r.variables_json);
  if (!parts.ok()) {
    CampaignService::mark_attempt_error(state, r.id, attempt.attempt_id, "META_TEMPLATE_PARAMETERS_INVALID");
    return failed(false, "META_TEMPLATE_PARAMETERS_INVALID", "The Meta template parameters could not be prepared.");
  }

  SendCampaignRequest req;
  req.account_id = ctx.account_id;
  req.destination = r.destination;
  req.body = r.rendered_body;
  req.delivery_mode = ctx.delivery_mode;
  req.template_name = ctx.template_name;
  req.template_language = ctx.template_language;
  req.attachment = ctx.attachment;
  req.idempotency_key = attempt.idempotency_key;
  req.header = std::move(parts.value().header);
  req.body_parameters = std::move(parts.value().body_parameters);
  req.buttons = std::move(parts.value().buttons);
  // No lock is held here: commands go on while the provider answers.
  Result<SendReceipt> sent = transport.send_campaign(req);

  if (sent.ok()) {
    const SendReceipt& receipt = sent.value();
    if (!finish(r, attempt, receipt.ambiguous, receipt.message_id))
      return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "The transport result could not be saved.");
    return std::nullopt;
  }

  const AppError& e = sent.error();
  const std::string code = e.code();
  if (code == "NETWORK_ERROR") {
    // The provider may have taken the message: it is never sent again by itself.
    if (!finish(r, attempt, true, std::nullopt))
      return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "The ambiguous transport result could not be saved.");
    if (health_pauses(state, ctx.account_id)) return JobOutcome::paused();
    return std::nullopt;
  }
  if (code == "TRANSPORT_UNAVAILABLE" && delivery::is_permanent_delivery_rejection(e.detail)) {
    CampaignService::mark_attempt_error(state, r.id, attempt.attempt_id, e.detail);
    (void)record_transport_failure(state, {ctx.account_id, r.contact_id, r.destination, e.detail, attempt.attempt_id});
    progress.advance();
    if (health_pauses(state, ctx.account_id)) return JobOutcome::paused();
    return std::nullopt;
  }
  if (code == "TRANSPORT_UNAVAILABLE" || code == "AUTHENTICATION_REQUIRED") {
    CampaignService::mark_attempt_error(state, r.id, attempt.attempt_id, code);
    CampaignService::pause_campaign(state, campaign_id, code);
    return JobOutcome::paused();
  }
  if (code == "RATE_LIMITED") {
    CampaignService::mark_attempt_error(state, r.id, attempt.attempt_id, code);
    return failed(true, "RATE_LIMITED", "The transport is temporarily rate limited.");
  }
  CampaignService::mark_attempt_error(state, r.id, attempt.attempt_id, "SEND_FAILED");
  progress.advance();
  if (health_pauses(state, ctx.account_id)) return JobOutcome::paused();
  return std::nullopt;
}

JobOutcome Run::complete() {
  auto done = CampaignService::complete_campaign(state, campaign_id);
  if (!done.ok())
    return failed(true, "CAMPAIGN_REPORT_CHECKPOINT_FAILED",
                  "The campaign completed, but its report checkpoint could not be saved.");
  if (done.value().notification) NotificationService::deliver_desktop(state, {*done.value().notification});
  if (done.value().rearmed) return JobOutcome::rescheduled(done.value().next_run_at, done.value().next_run_size);
  return JobOutcome::completed();
}

std::optional<std::string> payload_campaign(const std::string& payload) {
  std::string why;
  auto parsed = parse_strict(payload, &why);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("campaignId");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

namespace CampaignService {

jobs::JobOutcome execute_job(AppState& state, jobs::JobContext& job) {
  auto campaign = payload_campaign(job.payload_json());
  if (!campaign) return failed(false, "INVALID_JOB_PAYLOAD", "The campaign job payload is invalid.");
  const std::string& id = *campaign;

  const int64_t started_at = state.now_ms();
  auto start = state.db.with([&](Connection& c) {
    c.execute(
        "UPDATE campaigns SET status='running',started_at=coalesce(started_at,?1),next_restart_at=NULL,updated_at=?1 "
        "WHERE id=?2 AND status='scheduled'",
        started_at, id);
  });
  if (!start.ok())
    return failed(true, "CAMPAIGN_START_CHECKPOINT_FAILED", "The scheduled campaign could not be marked as running.");
  NotificationService::record_campaign_started(state, id, started_at);

  const int64_t repaired_at = state.now_ms();
  auto repaired = state.db.with([&](Connection& c) { return delivery::mark_interrupted_ambiguous(c, id, repaired_at); });
  if (!repaired.ok())
    return failed(true, "CAMPAIGN_RECOVERY_FAILED", "Interrupted recipients could not be recovered safely.");

  auto read = read_context(state, id);
  if (!read.ok() || !read.value()) return failed(false, "CAMPAIGN_NOT_FOUND", "The campaign no longer exists.");
  const DeliveryContext& ctx = *read.value();

  if (ctx.connection_state != "connected") {
    pause_campaign(state, id, "CAMPAIGN_CONNECTION_LOST");
    return JobOutcome::paused();
  }
  auto health = SendingHealthService::enforce_account(state, ctx.account_id);
  if (!health.ok())
    return failed(true, "SENDING_HEALTH_UNAVAILABLE", "The local sending-health policy could not be evaluated.");
  if (health.value().effective_action == "pause" || health.value().effective_action == "prevent")
    return JobOutcome::paused();
  auto transport = state.transports->adapter(ctx.transport_type);
  if (!transport) return failed(true, "TRANSPORT_UNAVAILABLE", "The campaign transport adapter is unavailable.");
  auto plan = delivery::TemplatePlan::for_campaign(ctx.delivery_mode, ctx.config_json);
  if (!plan.ok())
    return failed(false, "META_TEMPLATE_CONFIGURATION_INVALID", "The Meta template parameter configuration is invalid.");

  Progress progress(state, job);
  Run run{state, job, id, ctx, *transport, plan.value(), progress};
  JobOutcome out = run.loop();
  // A finished run's progress is set by the worker; any other ending keeps
  // the count of what this run has done so far.
  if (out.kind != JobOutcome::Kind::Completed && out.kind != JobOutcome::Kind::Rescheduled) progress.reconcile();
  return out;
}

}  // namespace CampaignService
