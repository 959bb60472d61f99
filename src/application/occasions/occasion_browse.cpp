// The rule list with its summary, the run history, manual skips and the rule actions.
#include "application/occasions/occasion_schedule.h"
#include "application/occasions/occasion_service.h"
#include "application/occasions/occasion_store_rows.h"
#include "common/text_rules.h"
#include "common/uuid.h"
#include "common/paging.h"

namespace OccasionService {

using namespace occasions;

namespace {

// Thirty days in milliseconds: 30 × 86,400,000 = 2,592,000,000.
constexpr int64_t kThirtyDays = 2'592'000'000;

// A page must be 1 or more, and a page size must be from 1 to 50.
Result<void> check_page(int64_t page, int64_t page_size) {
  if (page < 1 || page_size < 1 || page_size > 50) return AppError::validation("invalid occasion page bounds");
  return {};
}

// "all" and no value both mean every value.
std::optional<std::string> word_filter(const std::optional<std::string>& v) {
  // Both an absent filter and the word "all" give nullopt, which the SQL's "?n IS NULL" branch
  // reads as no restriction.
  if (!v || *v == "all") return std::nullopt;
  return v;
}

// Counts over every unarchived rule in the local workspace: active rules, active rules whose next
// run falls within the next 30 days (both ends inclusive), and rules needing attention. A rule
// needs attention when its default template is not an unarchived, reviewed template of the same
// account with a null or APPROVED meta status, or when its latest run (newest scheduled_at, lowest
// id on ties) failed. The attention count covers rules of any status. coalesce turns the NULL sum
// over zero rules into 0.
OccasionSummaryDto read_summary(Connection& c, int64_t now) {
  OccasionSummaryDto s;
  Statement st = c.cached(
      "SELECT "
      "coalesce(sum(r.status='active'),0),"
      "coalesce(sum(r.status='active' AND r.next_run_at BETWEEN ?1 AND ?2),0),"
      "coalesce(sum(NOT EXISTS(SELECT 1 FROM message_templates t WHERE t.id=r.default_template_id AND "
      "t.account_id=r.account_id AND t.archived_at IS NULL AND t.review_status='reviewed' AND "
      "(t.meta_status IS NULL OR upper(t.meta_status)='APPROVED')) OR "
      "coalesce((SELECT u.status='failed' FROM occasion_runs u WHERE u.rule_id=r.id "
      "ORDER BY u.scheduled_at DESC,u.id LIMIT 1),0)),0) "
      "FROM occasion_rules r WHERE r.workspace_id='local' AND r.archived_at IS NULL");
  st.bind_all(now, now + kThirtyDays);
  if (st.step()) {
    s.active = st.i64(0);
    s.upcoming_30_days = st.i64(1);
    s.attention = st.i64(2);
  }
  return s;
}

}  // namespace

// Fetches every matching rule id, newest update first. It then reads only the ids on the requested
// page, so `total` is the full match count. The summary is computed without the list's filters.
Result<OccasionPage> list(AppState& state, const OccasionQuery& q) {
  PV_TRY_VOID(check_page(q.page, q.page_size));
  std::optional<std::string> account;
  // An empty account id counts as no account filter.
  if (q.account_id && !q.account_id->empty()) account = q.account_id;
  // The search is trimmed and lowercased to match lower(name). An empty result turns the text
  // condition off through ?5=''.
  const std::string search = text::unicode_lower(text::trim_unicode(q.search.value_or(std::string())));
  const std::optional<std::string> status = word_filter(q.status);
  const std::optional<std::string> type = word_filter(q.occasion_type);
  const int64_t now = state.now_ms();
  return state.db.read([&](Connection& c) {
    // The search keeps LIKE's own wildcards: a "%" typed by the user matches anything.
    Statement st = c.cached(
        "SELECT id FROM occasion_rules WHERE workspace_id='local' AND (?1 OR archived_at IS NULL) "
        "AND (?2 IS NULL OR account_id=?2) AND (?3 IS NULL OR status=?3) AND (?4 IS NULL OR occasion_type=?4) "
        "AND (?5='' OR lower(name) LIKE '%'||?5||'%' OR lower(coalesce(description,'')) LIKE '%'||?5||'%') "
        "ORDER BY updated_at DESC,id");
    // The parameters bind positionally to ?1..?5. When include_archived is true, the archived_at
    // condition no longer applies.
    st.bind_all(q.include_archived, account, status, type, search);
    std::vector<std::string> ids;
    while (st.step()) ids.push_back(st.text(0));
    OccasionPage page;
    page.total = static_cast<int64_t>(ids.size());
    page.page = q.page;
    page.page_size = q.page_size;
    const paging::Slice shown = paging::slice(ids.size(), q.page, q.page_size);
    // Each shown rule is read in full by read_rule inside the same read, so the page matches the
    // ids just listed.
    for (size_t i = shown.begin; i < shown.end; ++i) page.data.push_back(read_rule(c, ids[i]));
    page.summary = read_summary(c, now);
    return page;
  });
}

// Runs in a single transaction. Queued runs whose linked campaigns have all finished are settled
// first, so the page that follows already shows their final status.
Result<OccasionRunPage> runs(AppState& state, const OccasionRunQuery& q) {
  PV_TRY_VOID(check_page(q.page, q.page_size));
  const int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    Transaction tx(c);
    // A queued run is settled once every campaign it queued has finished.
    c.execute(
        "UPDATE occasion_runs SET status=CASE WHEN EXISTS(SELECT 1 FROM occasion_run_campaigns l JOIN campaigns k "
        "ON k.id=l.campaign_id WHERE l.run_id=occasion_runs.id AND k.archived_at IS NULL "
        "AND k.status IN ('failed','cancelled')) "
        "THEN 'failed' ELSE 'completed' END,completed_at=coalesce(completed_at,?1),updated_at=?1 "
        "WHERE status='queued' AND EXISTS(SELECT 1 FROM occasion_run_campaigns l WHERE l.run_id=occasion_runs.id) "
        "AND NOT EXISTS(SELECT 1 FROM occasion_run_campaigns l JOIN campaigns k ON k.id=l.campaign_id "
        "WHERE l.run_id=occasion_runs.id AND k.archived_at IS NULL "
        "AND k.status NOT IN ('completed','failed','cancelled'))",
        now);
    OccasionRunPage page;
    page.page = q.page;
    page.page_size = q.page_size;
    // The total applies the same rule and account filters as the page query but ignores paging.
    page.total = c.scalar(
        "SELECT count(*) FROM occasion_runs r JOIN occasion_rules o ON o.id=r.rule_id "
        "WHERE (?1 IS NULL OR r.rule_id=?1) AND (?2 IS NULL OR o.account_id=?2)",
        q.rule_id, q.account_id);
    // accepted counts acknowledged recipients across the run's unarchived campaigns, and failed
    // counts recipients marked failed or ambiguous. Neither comes from a stored column.
    Statement st = c.prepare(
        "SELECT r.id,r.rule_id,o.name,r.local_run_date,r.scheduled_at,r.status,r.due_count,r.queued_count,"
        "r.skipped_count,"
        "(SELECT count(*) FROM occasion_run_campaigns l "
        "JOIN campaigns k ON k.id=l.campaign_id AND k.archived_at IS NULL "
        "JOIN campaign_recipients p ON p.campaign_id=k.id "
        "WHERE l.run_id=r.id AND p.status='acknowledged'),"
        "(SELECT count(*) FROM occasion_run_campaigns l "
        "JOIN campaigns k ON k.id=l.campaign_id AND k.archived_at IS NULL "
        "JOIN campaign_recipients p ON p.campaign_id=k.id "
        "WHERE l.run_id=r.id AND p.status IN ('failed','ambiguous')),"
        "r.error_code,r.completed_at FROM occasion_runs r JOIN occasion_rules o ON o.id=r.rule_id "
        "WHERE (?1 IS NULL OR r.rule_id=?1) AND (?2 IS NULL OR o.account_id=?2) "
        "ORDER BY r.scheduled_at DESC,r.id LIMIT ?3 OFFSET ?4");
    // ?3 and ?4 bind the page size and the row offset for the requested page.
    st.bind_all(q.rule_id, q.account_id, q.page_size, paging::offset(q.page, q.page_size));
    while (st.step()) {
      OccasionRunDto d;
      d.id = st.text(0);
      d.rule_id = st.text(1);
      d.rule_name = st.text(2);
      d.local_run_date = st.text(3);
      d.scheduled_at = st.i64(4);
      d.status = st.text(5);
      d.due_count = st.i64(6);
      d.queued_count = st.i64(7);
      d.skipped_count = st.i64(8);
      d.accepted = st.i64(9);
      d.failed = st.i64(10);
      d.error_code = st.opt_text(11);
      d.completed_at = st.opt_i64(12);
      page.data.push_back(std::move(d));
    }
    // Committing keeps the settling update even though the caller only asked to read.
    tx.commit();
    return page;
  });
}

// Records a manual skip for one contact's occurrence of a rule. With INSERT OR IGNORE, a row that
// breaks a table constraint is dropped without error, so repeating a skip still succeeds.
Result<void> skip(AppState& state, const SkipOccasionInput& in) {
  const int64_t now = state.now_ms();
  const std::string id = new_uuid_v7();
  return state.db.with([&](Connection& c) {
    c.execute(
        "INSERT OR IGNORE INTO occasion_skips(id,rule_id,contact_id,occurrence_key,reason,created_at) "
        "VALUES(?1,?2,?3,?4,'manual',?5)",
        id, in.rule_id, in.contact_id, in.occurrence_key, now);
  });
}

// Dispatches on the action word. pause, resume/activate and clone return the rule as it now
// stands. archive and delete return no rule. Any other word is a validation error.
Result<std::optional<OccasionDto>> action(AppState& state, const OccasionActionInput& in) {
  using Out = std::optional<OccasionDto>;
  const int64_t now = state.now_ms();
  const std::string& a = in.action;
  if (a == "pause") {
    int64_t changed = PV_TRY(state.db.with([&](Connection& c) {
      // Clearing next_run_at keeps the rule out of the due-run query, which requires a non-null
      // next_run_at.
      return c.execute(
          "UPDATE occasion_rules SET status='paused',next_run_at=NULL,updated_at=?1 WHERE id=?2 AND archived_at IS NULL",
          now, in.id);
    }));
    // Zero changed rows means the id is unknown or the rule is archived.
    if (changed == 0) return AppError::not_found();
    return Out(PV_TRY(get(state, in.id)));
  }
  if (a == "resume" || a == "activate") {
    SaveOccasionInput rule = PV_TRY(get_input(state, in.id));
    // Validation runs before the update, so a rule whose relations no longer hold stays paused.
    PV_TRY_VOID(validate_relations(state, rule));
    // The next run is computed from the current time, so slots that passed while the rule was
    // paused are not replayed.
    const int64_t next = PV_TRY(next_schedule(rule.schedule, now));
    int64_t changed = PV_TRY(state.db.with([&](Connection& c) {
      return c.execute(
          "UPDATE occasion_rules SET status='active',next_run_at=?1,updated_at=?2 WHERE id=?3 AND archived_at IS NULL",
          next, now, in.id);
    }));
    if (changed == 0) return AppError::not_found();
    return Out(PV_TRY(get(state, in.id)));
  }
  if (a == "clone") {
    SaveOccasionInput rule = PV_TRY(get_input(state, in.id));
    // Clearing the id makes save create a new rule instead of overwriting the source. The copy
    // starts as a draft with " (copy)" added to its name.
    rule.id.reset();
    rule.name += " (copy)";
    rule.status = "draft";
    return Out(PV_TRY(save(state, std::move(rule))));
  }
  if (a == "archive") {
    PV_TRY_VOID(state.db.with([&](Connection& c) {
      // This update does not check the affected row count. An unknown id still succeeds, and
      // archiving an archived rule moves archived_at to now.
      c.execute("UPDATE occasion_rules SET archived_at=?1,status='paused',next_run_at=NULL,updated_at=?1 WHERE id=?2",
                now, in.id);
    }));
    return Out();
  }
  // delete without confirmation falls through to the validation error below.
  if (a == "delete" && in.confirmed) {
    PV_TRY_VOID(state.db.with([&](Connection& c) { c.execute("DELETE FROM occasion_rules WHERE id=?1", in.id); }));
    return Out();
  }
  return AppError::validation("unsupported occasion action");
}

}  // namespace OccasionService
