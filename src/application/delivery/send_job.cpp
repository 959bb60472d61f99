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
// transaction as the recipient's record (write_in), and the count moves on
// once that transaction has committed.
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
  // The same inside the caller's transaction.
  void write_in(Connection& c, int64_t now) {
    ++staged_;
    jobs::renew_lease(c, job_.job_id(), job_.worker_id(), now, done_ + staged_, std::nullopt,
                      std::string(kProgressKey));
  }
  void committed() {
    done_ += staged_;
    staged_ = 0;
  }
  void rolled_back() { staged_ = 0; }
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
  int64_t staged_ = 0;
};

// The sending-health check after a failed outcome: true when the policy now
// pauses the account (the health service has paused its campaigns itself).
bool health_pauses(AppState& state, const std::string& account_id) {
  auto h = SendingHealthService::enforce_account(state, account_id);
  return h.ok() && (h.value().effective_action == "pause" || h.value().effective_action == "prevent");
}

// A receipt the transport returned, to be written at the start of the next
// turn: before anything else of that turn, and before the next send.
struct Receipt {
  Recipient recipient;
  delivery::OpenedAttempt attempt;
  bool ambiguous = false;
  std::optional<std::string> message_id;
};

// What one turn found and recorded before its send.
struct Turn {
  std::optional<JobOutcome> stop;  // the loop ends here
  std::optional<Recipient> recipient;
  bool excluded = false;
  delivery::OpenedAttempt attempt;
};

struct Run {
  AppState& state;
  jobs::JobContext& job;
  const std::string& campaign_id;
  const DeliveryContext& ctx;
  const MessagingTransport& transport;
  const delivery::TemplatePlan& plan;
  Progress& progress;

  JobOutcome loop();
  Turn next_turn(const std::optional<Receipt>& receipt);
  std::optional<JobOutcome> send_one(const Recipient& r, const delivery::OpenedAttempt& attempt,
                                     std::optional<Receipt>& receipt);
  bool finish(const Recipient& r, const delivery::OpenedAttempt& attempt, bool ambiguous,
              const std::optional<std::string>& external_id);
  JobOutcome complete();
};

JobOutcome Run::loop() {
  std::optional<Receipt> receipt;
  for (;;) {
    Turn turn = next_turn(receipt);
    receipt.reset();
    if (turn.stop) return *turn.stop;
    if (!turn.recipient) return complete();
    if (turn.excluded) continue;
    if (auto stop = send_one(*turn.recipient, turn.attempt, receipt)) return *stop;
  }
}

enum class Stage { Controls, Read, Safety, Exclude, Begin };

JobOutcome stage_failure(Stage stage) {
  switch (stage) {
    case Stage::Controls:
      return failed(true, "QUEUE_STATE_UNAVAILABLE", "Campaign controls could not be read.");
    case Stage::Read:
      return failed(true, "CAMPAIGN_RECIPIENT_READ_FAILED", "The next recipient could not be read.");
    case Stage::Safety:
      return failed(true, "CAMPAIGN_SAFETY_CHECK_FAILED", "The final recipient safety check could not be completed.");
    case Stage::Exclude:
      return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "A recipient exclusion could not be saved.");
    case Stage::Begin:
      return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "The send checkpoint could not be saved.");
  }
  return failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "The send checkpoint could not be saved.");
}

struct StepFailed {};

// One turn up to its send, under one hold of the lock and in one transaction:
// the previous send's receipt, the controls, the next recipient, its
// send-time check and the record of its attempt (or of its exclusion). Every
// commit writes all the pages it touched to the log, and the receipt and the
// next attempt touch mostly the same pages, so a turn that commits once costs
// far less than one commit after the send and another before the next. No
// write moves across a send: the receipt is still written after the send it
// answers, and the attempt before the send it opens.
Turn Run::next_turn(const std::optional<Receipt>& receipt) {
  Turn turn;
  Stage stage = Stage::Controls;
  std::optional<Stage> failed_at;
  const int64_t now = state.now_ms();
  auto done = state.db.with([&](Connection& c) {
    Transaction tx(c);
    if (receipt) {
      const Receipt& r = *receipt;
      delivery::finish_recipient(c, r.recipient.id, r.attempt.attempt_id, r.ambiguous, r.message_id, now);
      progress.write_in(c, now);
    }
    try {
      {
        // A missing job row is as unreadable as a failing read.
        auto st = c.cached("SELECT pause_requested,cancel_requested FROM jobs WHERE id=?1");
        st.bind(1, job.job_id());
        if (!st.step()) throw StepFailed{};
        if (st.i64(1) != 0)
          turn.stop = JobOutcome::cancelled();
        else if (st.i64(0) != 0)
          turn.stop = JobOutcome::paused();
      }
      if (!turn.stop) {
        stage = Stage::Read;
        turn.recipient = next_pending(c, campaign_id);
      }
      if (turn.recipient) {
        const Recipient& r = *turn.recipient;
        stage = Stage::Safety;
        // The policy is read again for every recipient: the user may change it mid-run.
        auto policy = consent_policy(c, campaign_id);
        if (!policy) throw StepFailed{};
        auto reason = ExclusionCheck(c).reason({ctx.account_id, r.destination, r.contact_id, *policy});
        if (reason) {
          stage = Stage::Exclude;
          delivery::exclude_at_send(c, r.id, exclusion_code(*reason), now);
          progress.write_in(c, now);
          turn.excluded = true;
        } else {
          stage = Stage::Begin;
          turn.attempt = delivery::begin_attempt(c, r.id, now);
        }
      }
    } catch (...) {
      // Nothing of the turn is kept (the transaction rolls back); a receipt
      // is written again below on its own.
      failed_at = stage;
      return;
    }
    tx.commit();
  });
  if (!done.ok() || failed_at) {
    progress.rolled_back();
    // The receipt first: an answer the provider gave is never lost to a
    // failure of what came after it.
    if (receipt && (!done.ok() || !finish(receipt->recipient, receipt->attempt, receipt->ambiguous,
                                          receipt->message_id))) {
      turn.stop = failed(true, "CAMPAIGN_CHECKPOINT_FAILED", "The transport result could not be saved.");
      return turn;
    }
    turn.stop = stage_failure(failed_at.value_or(stage));
    return turn;
  }
  progress.committed();
  return turn;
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
  if (!saved.ok()) {
    progress.rolled_back();
    return false;
  }
  progress.committed();
  return true;
}

// One attempt (already recorded) and its outcome; nothing when the loop goes
// on. A receipt is handed back in `receipt` for the next turn to write.
std::optional<JobOutcome> Run::send_one(const Recipient& r, const delivery::OpenedAttempt& attempt,
                                        std::optional<Receipt>& receipt) {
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
    receipt = Receipt{r, attempt, sent.value().ambiguous, std::move(sent.value().message_id)};
    return std::nullopt;
  }

  const AppError& e = sent.error();
  const std::string code = e.code();
  if (code == "NETWORK_ERROR") {
    // The provider may have taken the message: it is never sent again by
    // itself. Written at once: the health check below reads it.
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
