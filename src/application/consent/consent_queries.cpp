/*
 * Builds the SELECT text for consent records and suppressions, and reads one result row back into
 * its DTO. The readers take columns by position, so the column order in each select and the
 * indexes in its reader must be changed together. Callers append their own WHERE clause; the
 * trailing space in each select is there so that clause can follow.
 */
#include "application/consent/consent_queries.h"

std::string consent_record_select(const std::string& rows) {
  // The inner join to the account drops any row whose account is missing. The left join to the
  // contact keeps rows that have no contact and gives a NULL name for them.
  return "SELECT cr.id, cr.contact_id, ct.display_name, cr.account_id, ma.display_name, cr.normalized_destination, "
         "cr.state, cr.source, cr.recorded_at, cr.notes, json_extract(cr.provenance_json, '$.detail'), cr.actor_type "
         "FROM " +
         rows +
         " cr JOIN messaging_accounts ma ON ma.id = cr.account_id "
         "LEFT JOIN contacts ct ON ct.id = cr.contact_id ";
}

std::string suppression_select(const std::string& rows) {
  // The reversal count is a correlated subquery that runs once for each row returned.
  return "SELECT se.id, se.contact_id, ct.display_name, se.account_id, ma.display_name, se.normalized_destination, "
         "se.reason, se.source, se.created_at, coalesce(se.updated_at, se.created_at), se.removed_at, "
         "(SELECT count(*) FROM suppression_reversals sr WHERE sr.suppression_id = se.id) "
         "FROM " +
         rows +
         " se JOIN messaging_accounts ma ON ma.id = se.account_id "
         "LEFT JOIN contacts ct ON ct.id = se.contact_id ";
}

ConsentRecordDto read_consent_record(const Statement& st) {
  ConsentRecordDto d;
  d.id = st.text(0);
  // Both contact columns use opt_text because the left join can make them NULL.
  d.contact_id = st.opt_text(1);
  d.contact_name = st.opt_text(2);
  d.account_id = st.text(3);
  d.account_name = st.text(4);
  d.normalized_destination = st.text(5);
  d.state = st.text(6);
  d.source = st.text(7);
  d.recorded_at = st.i64(8);
  d.notes = st.opt_text(9);
  d.provenance = st.opt_text(10);
  d.actor_type = st.text(11);
  return d;
}

SuppressionEntryDto read_suppression(const Statement& st) {
  SuppressionEntryDto d;
  d.id = st.text(0);
  d.contact_id = st.opt_text(1);
  d.contact_name = st.opt_text(2);
  d.account_id = st.text(3);
  d.account_name = st.text(4);
  d.normalized_destination = st.text(5);
  d.reason = st.text(6);
  d.source = st.text(7);
  d.created_at = st.i64(8);
  d.updated_at = st.i64(9);
  // Column 10 stays NULL while the suppression is in force.
  d.removed_at = st.opt_i64(10);
  d.reversal_count = st.i64(11);
  return d;
}
