// The run engine: due rules become runs, and each run's eligible contacts
// become one template campaign per language group.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "application/delivery/finalize.h"
#include "application/occasions/occasion_campaign.h"
#include "application/occasions/occasion_engine_rules.h"
#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "application/occasions/occasion_store_rows.h"
#include "application/sending_health/sending_health_service.h"
#include "common/text_rules.h"
#include "common/uuid.h"

namespace occasions {

namespace {

// A run up to one minute past its slot is treated as on time, whatever the missed-run policy.
constexpr int64_t kLateTolerance = 60'000;
constexpr int64_t kMsPerCatchUpHour = 3'600'000;
// The successor search starts one minute after the slot, so next_schedule does not return the same
// slot again.
constexpr int64_t kSuccessorGap = 60'000;

// On overflow the result clamps in the direction of the true difference. For example, max − (−1)
// gives max.
int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

// On overflow the clamp follows the sign of the true product. A huge catch_up_hours therefore
// gives a window of max, which no lateness exceeds.
int64_t saturating_mul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out))
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return out;
}

// For example, "pt-BR" becomes "pt_br".
std::string normalise_language(std::string_view code) {
  std::string s(code);
  std::replace(s.begin(), s.end(), '-', '_');
  return text::unicode_lower(s);
}

// For example, "pt_br" gives "pt". A code with no "_" is returned whole, because find yields npos
// and substr then runs to the end.
std::string primary_part(const std::string& normalised) { return normalised.substr(0, normalised.find('_')); }

// The next run instant, or none when the rule's date bounds leave no later
// run: the rule has then had its last run.
Result<std::optional<int64_t>> next_or_end(const OccasionScheduleInput& schedule, int64_t after) {
  // Only a validation error whose detail is kNoNextRun means the schedule has ended. Every other
  // error is passed on.
  Result<int64_t> next = next_schedule(schedule, after);
  if (next.ok()) return std::optional<int64_t>(next.value());
  if (next.error().kind == ErrorKind::Validation && next.error().detail == kNoNextRun)
    return std::optional<int64_t>();
  return next.error();
}

// After a run: the rule moves on, or, past its last run, is paused.
void advance_rule(Connection& c, const std::string& rule_id, int64_t now, const std::optional<int64_t>& next) {
  // With a successor, the rule only moves its dates and keeps its status. Without one, it is
  // paused and next_run_at is cleared, which takes it out of the due query.
  if (next)
    c.execute("UPDATE occasion_rules SET last_run_at=?1,next_run_at=?2,updated_at=?1 WHERE id=?3", now, *next,
              rule_id);
  else
    c.execute("UPDATE occasion_rules SET last_run_at=?1,status='paused',next_run_at=NULL,updated_at=?1 WHERE id=?2",
              now, rule_id);
}

// templ points into the template family vector, so that vector must outlive the groups and must
// not be resized while they exist.
struct Group {
  const TemplateRecord* templ;
  std::vector<std::string> contact_ids;
};

}  // namespace

// Returns a reference into `family` or to `fallback`, and the caller keeps that reference. For
// example, a contact language of "ms-MY" becomes "ms_my" with primary part "ms", so a template
// coded "ms" matches by primary part.
const TemplateRecord& choose_template(const std::vector<TemplateRecord>& family, const TemplateRecord& fallback,
                                      bool match_preferred_language, const std::string& contact_language) {
  if (!match_preferred_language) return fallback;
  const std::string wanted = normalise_language(contact_language);
  const std::string wanted_primary = primary_part(wanted);
  for (const TemplateRecord& t : family) {
    const std::string have = normalise_language(t.language_code);
    if (have == wanted || primary_part(have) == wanted_primary) return t;
  }
  return fallback;
}

std::string draft_json(const std::vector<std::string>& contact_ids, const std::string& template_id) {
  // ordered_json keeps the keys in insertion order, contactIds first and then templateId.
  nlohmann::ordered_json j;
  j["contactIds"] = contact_ids;
  j["templateId"] = template_id;
  try {
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    // dump throws, for example on invalid UTF-8 in an id. The exception text is passed to fail as
    // an internal error.
    fail(AppError::internal(e.what()));
  }
}

}  // namespace occasions

namespace OccasionService {

using namespace occasions;

// Maps a preparation error to the code stored on the failed run. Sign-in and transport errors, and
// conflicts from sending health, map to OCCASION_ACCOUNT_UNAVAILABLE. An unapproved or missing
// template maps to OCCASION_TEMPLATE_UNAVAILABLE.
const char* run_failure_code(const AppError& e) {
  if (e.kind == ErrorKind::AuthenticationRequired || e.kind == ErrorKind::TransportUnavailable)
    return "OCCASION_ACCOUNT_UNAVAILABLE";
  if (e.kind != ErrorKind::Conflict) return "OCCASION_PREPARE_FAILED";
  if (e.detail == kTemplateNotApproved || e.detail == kTemplateUnavailable) return "OCCASION_TEMPLATE_UNAVAILABLE";
  if (e.detail == SendingHealthService::kSendingHealthPrevents) return "OCCASION_ACCOUNT_UNAVAILABLE";
  const std::string_view blocked = CampaignService::kSafetyChecksBlocked;
  // The safety-check prefix must start the detail, and "no_eligible_recipients" is searched for
  // only after that prefix.
  if (e.detail.compare(0, blocked.size(), blocked) == 0 &&
      e.detail.find("no_eligible_recipients", blocked.size()) != std::string::npos)
    return "OCCASION_NO_ELIGIBLE_RECIPIENTS";
  return "OCCASION_PREPARE_FAILED";
}

Result<int64_t> enqueue_due_runs(AppState& state, int64_t now) {
  // At most 10 rules are taken per call, earliest due first and then by id, so repeated calls work
  // through a backlog.
  std::vector<std::string> due = PV_TRY(state.db.read([&](Connection& c) {
    Statement st = c.cached(
        "SELECT id FROM occasion_rules WHERE workspace_id='local' AND status='active' AND archived_at IS NULL AND "
        "next_run_at IS NOT NULL AND next_run_at<=?1 ORDER BY next_run_at,id LIMIT 10");
    st.bind(1, now);
    std::vector<std::string> ids;
    while (st.step()) ids.push_back(st.text(0));
    return ids;
  }));
  // The rules are processed one after another. A rule that fails to prepare does not stop the
  // others, but an error while recording that failure ends the call.
  for (const std::string& id : due) {
    const Result<void> prepared = enqueue_rule(state, id, now);
    if (prepared.ok()) continue;
    // The failed run keeps the cause in a word the run history can explain;
    // the paused rule waits for the user, and activating it retries.
    const char* code = run_failure_code(prepared.error());
    PV_TRY_VOID(state.db.with([&](Connection& c) {
      Transaction tx(c);
      // Only runs still in preparing are marked failed. A run already marked skipped, queued or
      // completed keeps its status.
      c.execute(
          "UPDATE occasion_runs SET status='failed',completed_at=?1,error_code=?3,"
          "updated_at=?1 WHERE rule_id=?2 AND status='preparing'",
          now, id, code);
      c.execute("UPDATE occasion_rules SET status='paused',next_run_at=NULL,updated_at=?1 WHERE id=?2", now, id);
      tx.commit();
    }));
  }
  // The count covers every due rule taken, including those that failed.
  return static_cast<int64_t>(due.size());
}

Result<void> enqueue_rule(AppState& state, const std::string& rule_id, int64_t now) {
  const OccasionDto stored = PV_TRY(get(state, rule_id));
  const SaveOccasionInput rule = input_from_rule(stored);
  // With no stored next run, the current time serves as the slot.
  const int64_t scheduled = stored.next_run_at.value_or(now);
  // The slot's calendar day in the rule's own time zone, formatted, keys the run.
  const int64_t run_day = PV_TRY(local_date(scheduled, rule.schedule.time_zone));
  const std::string run_date = format_day(run_day);
  const std::string new_run_id = new_uuid_v7();

  const int64_t lateness = saturating_sub(now, scheduled);
  const int64_t window = saturating_mul(rule.schedule.catch_up_hours, kMsPerCatchUpHour);
  // For example, with catch_up_hours 2 the window is 7,200,000 ms. A run 3 hours late (10,800,000
  // ms) is skipped even under a catch-up policy, and a run 30 seconds late always proceeds.
  if (lateness > kLateTolerance && (rule.schedule.missed_run_policy == "skip" || lateness > window)) {
    // The successor is sought from now, not from the missed slot, so the next due slot lies in the
    // future.
    const std::optional<int64_t> next = PV_TRY(next_or_end(rule.schedule, now));
    return state.db.with([&](Connection& c) {
      Transaction tx(c);
      c.execute(
          "INSERT OR IGNORE INTO occasion_runs(id,rule_id,local_run_date,scheduled_at,started_at,completed_at,status,"
          "error_code,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?5,'skipped','MISSED_LOCAL_SCHEDULE',?5,?5)",
          new_run_id, rule_id, run_date, scheduled, now);
      advance_rule(c, rule_id, now, next);
      tx.commit();
    });
  }

  const std::string run_id = PV_TRY(state.db.with([&](Connection& c) {
    c.execute(
        "INSERT OR IGNORE INTO occasion_runs(id,rule_id,local_run_date,scheduled_at,started_at,status,created_at,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,'preparing',?5,?5)",
        new_run_id, rule_id, run_date, scheduled, now);
    // Re-reading by rule and local date returns the id of any run already recorded for that day. A
    // retried preparation therefore continues that run, and the new id is used only when no row is
    // found.
    return c.scalar_text("SELECT id FROM occasion_runs WHERE rule_id=?1 AND local_run_date=?2", rule_id, run_date)
        .value_or(new_run_id);
  }));

  const std::vector<OccasionOccurrenceDto> found =
      PV_TRY(occurrences_for_draft(state, rule, run_day, scheduled, rule_id));
  const std::vector<TemplateRecord> family = PV_TRY(load_templates(state, rule));
  auto def = std::find_if(family.begin(), family.end(),
                          [&](const TemplateRecord& t) { return t.id == rule.default_template_id; });
  // If the default template is not in the family, the result is a conflict with
  // kTemplateUnavailable, which run_failure_code turns into OCCASION_TEMPLATE_UNAVAILABLE.
  if (def == family.end()) return AppError::conflict(kTemplateUnavailable);

  // Groups are keyed by template id in first-seen order, found by linear search, with one campaign
  // per group.
  std::vector<Group> groups;
  int64_t eligible = 0;
  for (const OccasionOccurrenceDto& o : found) {
    // Occurrences that are not eligible are left out of every campaign and later counted as
    // skipped.
    if (o.status != "eligible") continue;
    ++eligible;
    const TemplateRecord& t = choose_template(family, *def, rule.match_preferred_language, o.template_language);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.templ->id == t.id; });
    if (g == groups.end()) groups.push_back({&t, {o.contact_id}});
    else g->contact_ids.push_back(o.contact_id);
  }

  int64_t queued = 0;
  // A catch-up run schedules its campaigns at the current time, not at the slot that has already
  // passed.
  const int64_t campaign_at = std::max(scheduled, now);
  for (const Group& g : groups) {
    const TemplateRecord& t = *g.templ;
    struct Link {
      std::string campaign_id;
      bool exists = false;
    };
    const Link link = PV_TRY(state.db.with([&](Connection& c) {
      Link l;
      // A link is looked up by run and language code. A retry therefore reuses the campaign id
      // chosen earlier, and a new link row is written only the first time.
      auto existing = c.scalar_text("SELECT campaign_id FROM occasion_run_campaigns WHERE run_id=?1 AND language_code=?2",
                                    run_id, t.language_code);
      l.campaign_id = existing.value_or(new_uuid_v7());
      if (!existing)
        c.execute(
            "INSERT INTO occasion_run_campaigns(id,run_id,campaign_id,template_id,language_code,recipient_count,"
            "draft_json,status,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'preparing',?8,?8)",
            new_uuid_v7(), run_id, l.campaign_id, t.id, t.language_code, static_cast<int64_t>(g.contact_ids.size()),
            draft_json(g.contact_ids, t.id), now);
      // The campaign row exists once an earlier attempt saved its draft.
      l.exists = c.scalar("SELECT count(*) FROM campaigns WHERE id=?1", l.campaign_id) != 0;
      return l;
    }));
    // A campaign left by an earlier, interrupted preparation is not queued twice.
    if (link.exists) continue;
    Result<std::string> made =
        queue_campaign_with_id(state, rule, t, g.contact_ids, campaign_at, run_date, link.campaign_id);
    // The link is marked failed and the error returned. enqueue_due_runs then fails the run and
    // pauses the rule. Links already queued keep their status.
    if (!made.ok()) {
      PV_TRY_VOID(state.db.with([&](Connection& c) {
        c.execute(
            "UPDATE occasion_run_campaigns SET status='failed',error_code='CAMPAIGN_PREPARE_FAILED',updated_at=?1 "
            "WHERE campaign_id=?2",
            now, link.campaign_id);
      }));
      return made.error();
    }
    // queued counts contacts, not campaigns.
    queued += static_cast<int64_t>(g.contact_ids.size());
    PV_TRY_VOID(state.db.with([&](Connection& c) {
      c.execute("UPDATE occasion_run_campaigns SET status='queued',updated_at=?1 WHERE campaign_id=?2", now,
                link.campaign_id);
    }));
  }

  // Past the rule's last run date there is no successor: that run still ends
  // normally and the rule is then paused.
  const std::optional<int64_t> next = PV_TRY(next_or_end(rule.schedule, scheduled + kSuccessorGap));
  // A run that queued no contact ends at once as completed. A queued run stays open until runs()
  // settles it after its campaigns finish.
  const std::string status = queued > 0 ? "queued" : "completed";
  const int64_t due = static_cast<int64_t>(found.size());
  return state.db.with([&](Connection& c) {
    Transaction tx(c);
    c.execute(
        "UPDATE occasion_runs SET status=?1,due_count=?2,queued_count=?3,skipped_count=?4,completed_at=CASE WHEN "
        "?1='completed' THEN ?5 ELSE NULL END,updated_at=?5 WHERE id=?6",
        status, due, queued, due - eligible, now, run_id);
    advance_rule(c, rule_id, now, next);
    tx.commit();
  });
}

// Names the campaign as the rule name, a middle dot, and the label, then saves the draft and
// finalises it. Finalising happens only if the save succeeds. On success the given id is returned
// unchanged.
Result<std::string> queue_campaign_with_id(AppState& state, const SaveOccasionInput& rule, const TemplateRecord& templ,
                                           const std::vector<std::string>& contact_ids, int64_t scheduled_at,
                                           const std::string& label, const std::string& campaign_id) {
  OccasionCampaignDraft d;
  d.campaign_id = campaign_id;
  d.account_id = rule.account_id;
  d.name = rule.name + " \u00B7 " + label;
  d.message_body = templ.body;
  d.template_name = templ.name;
  d.template_language = templ.language_code;
  d.template_config_json = templ.config_json;
  d.contact_ids = contact_ids;
  d.consent_states = campaign_consent_states(rule.audience);
  PV_TRY_VOID(save_campaign_draft(state, d));
  PV_TRY_VOID(finalize_campaign_draft(state, d, scheduled_at));
  return campaign_id;
}

}  // namespace OccasionService
