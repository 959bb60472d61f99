/*
 * Assesses a messaging account's sending health from database counts, turns it into an action, and
 * can enforce that action by pausing campaigns and their send jobs. assess reads everything in one
 * db.with call: the account row, its thresholds (the struct defaults when no settings row exists),
 * windowed attempt and failure counts, replies, opt-outs, current consent states and queue counts.
 * It then derives the failure rate and hands the result to the pure build_assessment.
 * enforce_account builds on assess and writes the pause in one transaction, and campaign_admission
 * builds on enforce_account. to_json emits the result with camelCase keys in a fixed order.
 */
#include "application/sending_health/sending_health_service.h"

#include <cmath>

#include "application/jobs/job_transition.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

using ojson = nlohmann::ordered_json;

// Uses ordered_json, so keys appear in exactly this order, with metrics and settings as nested
// objects.
ojson to_json(const AccountSendingHealthDto& d) {
  const auto& m = d.metrics;
  const auto& s = d.settings;
  return ojson{{"accountId", d.account_id},
               {"assessedAt", d.assessed_at},
               {"level", d.level},
               {"localHeuristicScore", d.local_heuristic_score},
               {"effectiveAction", d.effective_action},
               {"reasons", d.reasons},
               {"metrics",
                ojson{{"attempts", m.attempts},
                      {"failures", m.failures},
                      {"ambiguous", m.ambiguous},
                      {"failureRatePercent", m.failure_rate_percent},
                      {"replies", m.replies},
                      {"optOuts", m.opt_outs},
                      {"unknownConsent", m.unknown_consent},
                      {"queuePending", m.queue_pending},
                      {"queueRunning", m.queue_running},
                      {"queuePaused", m.queue_paused}}},
               {"settings",
                ojson{{"windowHours", s.window_hours},
                      {"minimumAttempts", s.minimum_attempts},
                      {"warningFailureRatePercent", s.warning_failure_rate_percent},
                      {"triggerFailureRatePercent", s.trigger_failure_rate_percent},
                      {"failureAction", s.failure_action},
                      {"authExpiryAction", s.auth_expiry_action}}}};
}

namespace {

// Ranks actions so the stronger one wins when both authentication expiry and the failure rate set
// one. Any unrecognised string, including "none", ranks 0.
int action_rank(const std::string& a) {
  if (a == "prevent") return 3;
  if (a == "pause") return 2;
  if (a == "warn") return 1;
  return 0;
}

// Rounds halves away from zero (std::round does).
int64_t round_half_away(double v) { return static_cast<int64_t>(std::round(v)); }

}  // namespace

AccountSendingHealthDto build_assessment(const std::string& account_id, int64_t assessed_at,
                                         const AccountSendingHealthSettingsDto& settings,
                                         const AccountSendingHealthMetricsDto& metrics, bool needs_authentication) {
  AccountSendingHealthDto d;
  d.account_id = account_id;
  d.assessed_at = assessed_at;
  d.settings = settings;
  d.metrics = metrics;
  // Below minimum_attempts the rate is not judged at all. For example, 9 attempts that all failed,
  // with a minimum of 10, add no failure reason.
  bool judged = metrics.attempts >= settings.minimum_attempts;
  bool triggered = judged && metrics.failure_rate_percent >= static_cast<double>(settings.trigger_failure_rate_percent);
  bool warning = judged && metrics.failure_rate_percent >= static_cast<double>(settings.warning_failure_rate_percent);
  d.effective_action = "none";
  if (needs_authentication) {
    d.reasons.push_back("authentication_expired");
    // The configured action is copied as stored, without checking it against the known actions.
    d.effective_action = settings.auth_expiry_action;
  }
  if (triggered) {
    d.reasons.push_back("failure_rate_triggered");
    // The failure action replaces the authentication action only when it ranks higher. For
    // example, authentication "prevent" with failure "pause" stays "prevent".
    if (action_rank(settings.failure_action) > action_rank(d.effective_action)) d.effective_action = settings.failure_action;
  } else if (warning) {
    d.reasons.push_back("failure_rate_warning");
    if (action_rank(d.effective_action) < 1) d.effective_action = "warn";
  }
  if (metrics.unknown_consent > 0) d.reasons.push_back("unknown_consent");
  if (metrics.queue_paused > 0) d.reasons.push_back("queue_paused");
  // Any reason, even one that sets no action such as unknown_consent alone, makes the level at
  // least "attention".
  if (d.effective_action == "pause" || d.effective_action == "prevent")
    d.level = "blocked";
  else if (d.effective_action == "warn" || !d.reasons.empty())
    d.level = "attention";
  else
    d.level = "healthy";
  // Worked example without an authentication problem: a rate of 12.5 rounds to 13, 3 opt-outs cost
  // 6, and 20 unknown consents are capped at 10, giving 100−13−6−10 = 71. With expired
  // authentication the start is 70. The lowest possible value, 70−60−20−10 = −20, is clamped to 0.
  int64_t score = (needs_authentication ? 70 : 100) - std::min<int64_t>(round_half_away(metrics.failure_rate_percent), 60) -
                  2 * std::min<int64_t>(metrics.opt_outs, 10) - std::min<int64_t>(metrics.unknown_consent, 10);
  d.local_heuristic_score = std::clamp<int64_t>(score, 0, 100);
  return d;
}

namespace SendingHealthService {

Result<AccountSendingHealthDto> assess(AppState& state, const std::string& account_id) {
  // Rejects an id that is blank after trimming or longer than 128 as measured by count_chars.
  if (trim_unicode_view(account_id).empty() || count_chars(account_id) > 128)
    return AppError::validation("account id is invalid");
  int64_t now = state.now_ms();
  // Collects every read inside the connection callback, so the rate and the assessment are
  // computed after the callback returns.
  struct Read {
    std::string connection_state;
    std::optional<std::string> last_error_code;
    AccountSendingHealthSettingsDto settings;
    AccountSendingHealthMetricsDto metrics;
  };
  auto r = PV_TRY(state.db.with([&](Connection& c) -> Result<Read> {
    Read out;
    {
      auto st = c.prepare(
          "SELECT connection_state,last_error_code FROM messaging_accounts WHERE id=?1 AND workspace_id='local' "
          "AND archived_at IS NULL");
      st.bind(1, account_id);
      // An archived account, or one outside the 'local' workspace, is reported as not found.
      if (!st.step()) return AppError::not_found();
      out.connection_state = st.text(0);
      out.last_error_code = st.opt_text(1);
    }
    {
      auto st = c.prepare(
          "SELECT window_hours,minimum_attempts,warning_failure_rate_percent,trigger_failure_rate_percent,"
          "failure_action,auth_expiry_action FROM account_sending_health_settings WHERE account_id=?1");
      st.bind(1, account_id);
      // Without a settings row, out.settings keeps its defaults: 24 hours, 10 attempts, 10 % and
      // 25 %, "pause" and "pause".
      if (st.step())
        out.settings = {st.i64(0), st.i64(1), st.i64(2), st.i64(3), st.text(4), st.text(5)};
    }
    // Start of the window in milliseconds. For example, 24 hours puts it 86,400,000 ms before now.
    int64_t since = now - out.settings.window_hours * 3'600'000;
    auto& m = out.metrics;
    {
      // Driven by the account's campaigns (not those being deleted), then
      // each campaign's attempts in the window: one index range per campaign
      // and count, so work grows with the account's own sends in the window,
      // not with the whole attempt table, and no recipient is looked up.
      auto window_count = [](const char* outcome_range) {
        // Builds one scalar subquery per count. The join text passed in chooses the index and the
        // outcome filter, and all three subqueries share ?1 (the account) and ?2 (the window
        // start).
        return std::string("(SELECT count(*) FROM campaigns k INDEXED BY idx_campaigns_account_all JOIN campaign_attempts a ") +
               outcome_range + " WHERE k.account_id=?1 AND k.archived_at IS NULL AND a.attempted_at>=?2)";
      };
      auto st = c.prepare(
          "SELECT " + window_count("INDEXED BY idx_campaign_attempts_campaign_time ON a.campaign_id=k.id") + "," +
          window_count("INDEXED BY idx_campaign_attempts_campaign_outcome ON a.campaign_id=k.id AND a.outcome='failed'") +
          "," +
          window_count("INDEXED BY idx_campaign_attempts_campaign_outcome ON a.campaign_id=k.id AND a.outcome='ambiguous'"));
      // Binds account_id to ?1 and since to ?2.
      st.bind_all(account_id, since);
      // A SELECT made only of count subqueries always yields one row, so the step result needs no
      // check.
      st.step();
      m.attempts = st.i64(0);
      m.failures = st.i64(1);
      m.ambiguous = st.i64(2);
    }
    // Counts recipients of the account's unarchived campaigns whose replied_at falls inside the
    // window.
    m.replies = c.scalar(
        "SELECT count(*) FROM campaigns k INDEXED BY idx_campaigns_account_all "
        "JOIN campaign_recipients r ON r.campaign_id=k.id WHERE k.account_id=?1 AND k.archived_at IS NULL "
        "AND r.replied_at>=?2",
        account_id, since);
    // Counts opt-out records rather than distinct destinations, so a destination that opted out
    // twice in the window counts twice.
    m.opt_outs = c.scalar(
        "SELECT count(*) FROM consent_records WHERE account_id=?1 AND state='opted_out' AND recorded_at>=?2",
        account_id, since);
    {
      // A destination's current consent is its latest record (ties on the
      // time go to the higher id). The index walks each destination's
      // records newest first with the state alongside, so the first entry
      // of each destination is its current one: one pass over index
      // entries, no sort and no per-destination lookup.
      auto st = c.prepare(
          "SELECT normalized_destination,state FROM consent_records "
          "INDEXED BY idx_consent_records_destination_latest WHERE account_id=?1 "
          "ORDER BY normalized_destination,recorded_at DESC,id DESC");
      st.bind(1, account_id);
      std::string previous;
      bool first = true;
      // Example rows (A, unknown), (A, opted_in), (B, unknown) give 2: A's newest row counts, its
      // older row is skipped, and B counts. The first flag makes the first row count even if its
      // destination is an empty string.
      while (st.step()) {
        std::string_view destination = st.text_view(0);
        if (!first && destination == previous) continue;
        first = false;
        previous.assign(destination);
        if (st.text_view(1) == "unknown") ++m.unknown_consent;
      }
    }
    {
      // Each status comparison sums as 0 or 1. coalesce turns the NULL sum of no matching rows
      // into 0. A job shared by several unarchived campaigns is counted once per campaign.
      auto st = c.prepare(
          "SELECT coalesce(sum(j.status='pending'),0),coalesce(sum(j.status='running'),0),"
          "coalesce(sum(j.status='paused'),0) FROM campaigns k JOIN jobs j ON j.id=k.job_id "
          "WHERE k.account_id=?1 AND k.archived_at IS NULL");
      st.bind(1, account_id);
      st.step();
      m.queue_pending = st.i64(0);
      m.queue_running = st.i64(1);
      m.queue_paused = st.i64(2);
    }
    return out;
  }));
  auto& m = r.metrics;
  // Ambiguous outcomes count as failures, and the rate is rounded to two decimals. Example: 3
  // failures and 1 ambiguous out of 30 attempts gives 10000·4/30 = 1333.33, which rounds to 1333
  // and becomes 13.33. Zero attempts gives 0.0, so nothing is divided by zero.
  m.failure_rate_percent =
      m.attempts == 0 ? 0.0
                      : static_cast<double>(round_half_away(10'000.0 * static_cast<double>(m.failures + m.ambiguous) /
                                                            static_cast<double>(m.attempts))) /
                            100.0;
  // Either signal is enough on its own. An absent last_error_code compares unequal to the string.
  bool needs_auth = r.connection_state == "expired" || r.connection_state == "awaiting_authentication" ||
                    r.last_error_code == "AUTHENTICATION_REQUIRED";
  // The same now serves as the window end and as assessed_at.
  return build_assessment(account_id, now, r.settings, m, needs_auth);
}

// Reads the ids in one database call, then assesses each account in a separate call. The first
// failing assessment returns its error, and no partial list is returned.
Result<std::vector<AccountSendingHealthDto>> list(AppState& state) {
  auto ids = PV_TRY(state.db.with([](Connection& c) {
    std::vector<std::string> out;
    auto st = c.prepare(
        "SELECT id FROM messaging_accounts WHERE workspace_id='local' AND archived_at IS NULL "
        "ORDER BY created_at,id LIMIT 20");
    while (st.step()) out.push_back(st.text(0));
    return out;
  }));
  std::vector<AccountSendingHealthDto> out;
  for (const auto& id : ids) out.push_back(PV_TRY(assess(state, id)));
  return out;
}

Result<AccountSendingHealthDto> enforce_account(AppState& state, const std::string& account_id) {
  auto assessment = PV_TRY(assess(state, account_id));
  const std::string& action = assessment.effective_action;
  // Only "pause" and "prevent" write anything. Any other action returns the assessment untouched.
  if (action != "pause" && action != "prevent") return assessment;
  int64_t now = state.now_ms();
  PV_TRY_VOID(state.db.with([&](Connection& c) {
    // Committed only at the end, so an early return or a thrown error leaves none of the writes
    // below committed.
    Transaction tx(c);
    std::vector<std::string> ids;
    {
      auto st = c.prepare(
          "SELECT id FROM campaigns WHERE account_id=?1 AND status IN ('scheduled','running') AND archived_at IS NULL");
      st.bind(1, account_id);
      while (st.step()) ids.push_back(st.text(0));
    }
    if (ids.empty()) return;  // rolled back: nothing written, not even an audit row
    // Send jobs move through the one job-status transition (a waiting job is
    // paused, a running one is asked to pause between recipients). Every send
    // job of the account stops, archived and finished campaigns' included, but
    // only the scheduled and running campaigns below become paused, each with
    // its event: the change is the owner's rule, not the user's pause, so the
    // campaign mirror does not copy it onto every campaign of the job.
    struct JobRow {
      std::string id, type, payload, status;
    };
    std::vector<JobRow> jobs_to_pause;
    {
      // Only pending or running jobs are picked. A paused or finished job is left as it is.
      auto st = c.prepare(
          "SELECT id,job_type,payload_json,status FROM jobs WHERE status IN ('pending','running') "
          "AND id IN (SELECT job_id FROM campaigns WHERE account_id=?1 AND job_id IS NOT NULL)");
      st.bind(1, account_id);
      while (st.step()) jobs_to_pause.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
    }
    for (const auto& j : jobs_to_pause) {
      jobs::JobTransition t;
      // A waiting job is paused directly, while a running one is only asked to pause.
      t.move = j.status == "pending" ? jobs::JobMove::PauseWaiting : jobs::JobMove::RequestPause;
      t.job_id = j.id;
      t.job_type = j.type;
      t.payload_json = j.payload;
      t.now = now;
      t.cause = jobs::JobChangeCause::OwnerRule;
      t.action = jobs::JobControlAction::Pause;
      jobs::transition_job(c, state.jobs, t);
    }
    // Uses the same filter as the id query above, inside the same transaction, so the events
    // written next match exactly the campaigns updated here.
    c.execute(
        "UPDATE campaigns SET status='paused',updated_at=?1 WHERE account_id=?2 AND status IN ('scheduled','running') "
        "AND archived_at IS NULL",
        now, account_id);
    // Records which action caused the pause, for example {"action":"prevent"}.
    std::string summary = ojson{{"action", action}}.dump();
    for (const auto& id : ids)
      c.execute(
          "INSERT INTO campaign_events(id,campaign_id,event_type,summary_json,occurred_at) "
          "VALUES(?1,?2,'campaign.sending_health_paused',?3,?4)",
          new_uuid_v7(), id, summary, now);
    // Writes one audit row per enforcement, not per campaign, with an empty redacted summary.
    c.execute(
        "INSERT INTO audit_events(id,workspace_id,event_type,entity_type,entity_id,actor_type,occurred_at,"
        "summary_json_redacted) VALUES(?1,'local','sending_health.campaigns_paused','messaging_account',?2,'system',"
        "?3,'{}')",
        new_uuid_v7(), account_id, now);
    tx.commit();
  }));
  // Returns the assessment taken before enforcement, so its queue counts do not show the pauses
  // just made.
  return assessment;
}

Result<bool> campaign_admission(AppState& state, const std::string& account_id) {
  // Every admission check runs enforcement first, so checking can itself pause the account's
  // active campaigns.
  auto assessment = PV_TRY(enforce_account(state, account_id));
  if (assessment.effective_action == "prevent")
    return AppError::conflict(kSendingHealthPrevents);
  // "prevent" has already returned a conflict above. true means "pause", and every other action
  // gives false.
  return assessment.effective_action == "pause";
}

}  // namespace SendingHealthService
