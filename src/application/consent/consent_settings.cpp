// The workspace's unknown-consent policy and the consent dashboard.
#include "application/consent/consent_queries.h"
#include "application/consent/consent_rules.h"
#include "application/consent/consent_service.h"
#include "common/paging.h"

namespace ConsentService {

// Any policy other than the three named ones is refused before the lock is taken, so an invalid
// value never reaches either table.
Result<ConsentSettingsDto> save_settings(AppState& state, const SaveConsentSettingsInput& input) {
  const std::string& policy = input.unknown_consent_policy;
  if (policy != "exclude" && policy != "warn" && policy != "block") {
    return AppError::validation("invalid unknown consent policy");
  }
  int64_t now = state.now_ms();
  // The policy and timestamp go to two places in one transaction: the consent_settings row is
  // upserted, with its keyword list reset to an empty JSON array, and the unknownConsentPolicy key
  // in the preferences JSON of app_settings is replaced. The two copies therefore commit or roll
  // back together.
  auto saved = state.db.with([&](Connection& c) {
    Transaction tx(c, TxMode::Deferred);
    c.execute(
        "INSERT INTO consent_settings(workspace_id, unknown_consent_policy, opt_out_keywords_json, updated_at) "
        "VALUES ('local', ?1, '[]', ?2) ON CONFLICT(workspace_id) DO UPDATE SET "
        "unknown_consent_policy=excluded.unknown_consent_policy, opt_out_keywords_json='[]', "
        "updated_at=excluded.updated_at",
        policy, now);
    // This changes only an existing preferences row. When the workspace has none, the statement
    // touches nothing and the save still succeeds.
    c.execute(
        "UPDATE app_settings SET value_json=json_set(value_json, '$.unknownConsentPolicy', ?1), updated_at=?2 "
        "WHERE workspace_id='local' AND key='preferences'",
        policy, now);
    insert_consent_audit(c, "consent.settings_updated", "consent-settings", now);
    tx.commit();
  });
  // A failure thrown inside the transaction comes back here as an error. Otherwise the result
  // carries the validated policy and the same `now` that was written.
  if (!saved.ok()) return saved.error();
  return ConsentSettingsDto{policy, now};
}

namespace {

// Live contacts per state are counted as all contacts of the state (a
// covering index range) minus those in the trash (usually few), which avoids a
// table lookup for every contact.
std::string live_contacts_in(const char* state) {
  // The unary plus on +consent_state keeps SQLite from using an index on that column in the trash
  // count. For example, 1,000 'unknown' contacts with 3 of them trashed gives 1000 - 3 = 997. The
  // state is concatenated into the SQL, and read_summary passes only fixed literals.
  return std::string("(SELECT count(*) FROM contacts WHERE workspace_id='local' AND consent_state='") + state +
         "') - (SELECT count(*) FROM contacts WHERE workspace_id='local' AND deleted_at IS NOT NULL AND "
         "+consent_state='" +
         state + "')";
}

// One statement with seven scalar subqueries yields a single row. Its columns follow the
// ConsentSummaryDto order: live unknown, opted-in and opted-out contacts, then all active
// suppressions, then active suppressions for each of the three reasons.
ConsentSummaryDto read_summary(Connection& c) {
  Statement st =
      c.prepare("SELECT " + live_contacts_in("unknown") + "," + live_contacts_in("opted_in") + "," +
                live_contacts_in("opted_out") +
                ","
                "(SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL),"
                "(SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL AND reason='opt_out'),"
                "(SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL AND reason='do_not_contact'),"
                "(SELECT count(*) FROM suppression_entries WHERE removed_at IS NULL AND reason='hard_failure')");
  // Every column is an aggregate, so a row is always produced and the step result goes unchecked.
  st.step();
  return ConsentSummaryDto{st.i64(0), st.i64(1), st.i64(2), st.i64(3), st.i64(4), st.i64(5), st.i64(6)};
}

}  // namespace

Result<ConsentDashboardDto> dashboard(AppState& state, const ConsentDashboardQuery& q) {
  // Page must be at least 1 and page_size must be from 1 to 100, so the offset is computed from
  // positive values only.
  if (q.page < 1 || q.page_size < 1 || q.page_size > 100) return AppError::validation("invalid consent page");
  int64_t limit = q.page_size;
  const int64_t offset = paging::offset(q.page, q.page_size);
  return state.db.read([&](Connection& c) {
    ConsentDashboardDto d;
    d.page = q.page;
    d.page_size = q.page_size;
    {
      Statement st =
          c.prepare("SELECT unknown_consent_policy, updated_at FROM consent_settings WHERE workspace_id='local'");
      // A missing settings row is reported as a database error rather than replaced by defaults.
      if (!st.step()) fail(AppError::database("consent settings row is missing"));
      d.settings = ConsentSettingsDto{st.text(0), st.i64(1)};
    }
    d.summary = read_summary(c);
    // The total counts every consent record, not just the page, for the pager.
    d.total_consent_records = c.scalar("SELECT count(*) FROM consent_records");
    {
      // The page is cut before the joins, so only its rows are looked up.
      Statement st = c.prepare(consent_record_select("(SELECT * FROM consent_records ORDER BY recorded_at DESC, id "
                                                     "DESC LIMIT ?1 OFFSET ?2)") +
                               "ORDER BY cr.recorded_at DESC, cr.id DESC");
      // ?1 and ?2 bind the limit and offset into the inner subquery. The outer ORDER BY repeats
      // the inner one because the joins do not keep the subquery's order.
      st.bind_all(limit, offset);
      while (st.step()) d.consent_records.push_back(read_consent_record(st));
    }
    // Without include_removed, reversed entries (removed_at set) are left out of both the total
    // and the page. With it, the filter is empty and no WHERE is added.
    const char* filter = q.include_removed ? "" : "WHERE se.removed_at IS NULL ";
    d.total_suppressions = c.scalar(std::string("SELECT count(*) FROM suppression_entries se ") + filter);
    {
      // removed_at IS NOT NULL is 0 for active entries and 1 for reversed ones, so active entries
      // come first, then the newest update. The id breaks ties so pages do not overlap.
      const char* order = "ORDER BY se.removed_at IS NOT NULL, se.updated_at DESC, se.id DESC";
      Statement st = c.prepare(suppression_select(std::string("(SELECT * FROM suppression_entries se ") + filter +
                                                  order + " LIMIT ?1 OFFSET ?2)") +
                               order);
      st.bind_all(limit, offset);
      while (st.step()) d.suppressions.push_back(read_suppression(st));
    }
    return d;
  });
}

}  // namespace ConsentService
