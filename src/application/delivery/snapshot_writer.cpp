/*
 * Turns evaluated recipients into snapshot rows and inserts them with multi-row INSERT statements
 * of up to kBatch rows each. snapshot_recipient and snapshot_exclusion build one row per evaluated
 * recipient. insert_recipients and insert_exclusions then hand the rows to insert_batched with a
 * column list and one row's placeholder group. insert_batched repeats that group per row and binds
 * each row through a lambda.
 */
#include "application/delivery/snapshot_writer.h"

#include <algorithm>

#include "application/audiences/source_resolution.h"
#include "common/strict_json.h"

namespace delivery {

namespace {

// Rows per statement: 64 recipients bind 640 parameters, within the 999 of
// the smallest SQLite builds.
constexpr size_t kBatch = 64;

// Repeats `row` n times, comma-separated, after `head`; for example n = 2 gives
// "...VALUES(?,..),(?,..)".
std::string batch_sql(const char* head, const char* row, size_t n) {
  std::string sql = head;
  for (size_t i = 0; i < n; ++i) {
    if (i) sql += ',';
    sql += row;
  }
  return sql;
}

// Runs `bind_row` for each row in statements of up to kBatch rows.
template <class Row, class Bind>
void insert_batched(Connection& c, const char* head, const char* row, const std::vector<Row>& rows, Bind bind_row) {
  // Every full batch uses the same text, so it goes through c.cached; only a shorter last batch
  // gets its own statement. For example, 150 rows run as 64, 64 and then 22 rows, and only the
  // 22-row text is prepared separately.
  const std::string full = batch_sql(head, row, kBatch);
  for (size_t at = 0; at < rows.size(); at += kBatch) {
    // rows.size() - at cannot underflow because the loop only runs while at < rows.size(); an
    // empty vector runs no statement.
    const size_t n = std::min(kBatch, rows.size() - at);
    Statement st = n == kBatch ? c.cached(full) : c.prepare(batch_sql(head, row, n));
    // p numbers parameters across the whole statement, and each bind_row advances it with ++p.
    // With 10 parameters per recipient, row i of a batch therefore starts at parameter 10*i+1.
    int p = 0;
    for (size_t i = at; i < at + n; ++i) bind_row(st, p, rows[i]);
    st.run();
  }
}

}  // namespace

// Only the variables step can fail; an exception from building or dumping the JSON becomes an
// internal error instead of escaping.
Result<SnapshotRecipient> snapshot_recipient(const campaigns::EvaluatedRecipient& e) {
  SnapshotRecipient r;
  try {
    ojson vars = ojson::object();
    for (const auto& [k, v] : e.recipient.variables) vars[k] = v;
    r.variables_json = vars.dump();
  } catch (const std::exception& ex) {
    return AppError::internal(ex.what());
  }
  r.contact_id = e.recipient.contact_id;
  r.destination = e.destination_normalized;
  r.variant_id = e.variant_id;
  r.consent = consent_word(e.recipient.consent);
  r.display_name = e.recipient.display_name;
  r.rendered_body = e.rendered_body;
  return r;
}

// Callers pass only excluded recipients: exclusion_reason is dereferenced without a check.
SnapshotExclusion snapshot_exclusion(const campaigns::EvaluatedRecipient& e) {
  SnapshotExclusion x;
  if (!e.destination_normalized.empty()) x.destination = e.destination_normalized;
  x.display_name = e.recipient.display_name;
  x.reason = campaigns::exclusion_word(*e.exclusion_reason);
  return x;
}

void insert_recipients(Connection& c, const std::string& campaign_id, int64_t now,
                       const std::vector<SnapshotRecipient>& rows) {
  insert_batched(c,
                 "INSERT INTO campaign_recipients(id,campaign_id,contact_id,destination_normalized,"
                 "resolved_variables_json,variant_id,consent_snapshot,status,display_name,rendered_body,snapshot_at) "
                 "VALUES",
                 "(?,?,?,?,?,?,?,'pending',?,?,?)", rows, [&](Statement& st, int& p, const SnapshotRecipient& r) {
                   // The binding order must match the column list; status is the literal 'pending'
                   // in the placeholder group, so each row binds 10 values and `now` fills
                   // snapshot_at.
                   st.bind(++p, r.id);
                   st.bind(++p, campaign_id);
                   st.bind(++p, r.contact_id);
                   st.bind(++p, r.destination);
                   st.bind(++p, r.variables_json);
                   st.bind(++p, r.variant_id);
                   st.bind(++p, r.consent);
                   st.bind(++p, r.display_name);
                   st.bind(++p, r.rendered_body);
                   st.bind(++p, now);
                 });
}

void insert_exclusions(Connection& c, const std::string& campaign_id, int64_t now,
                       const std::vector<SnapshotExclusion>& rows) {
  insert_batched(c,
                 "INSERT INTO campaign_snapshot_exclusions(id,campaign_id,destination_normalized,display_name,reason,"
                 "created_at) VALUES",
                 "(?,?,?,?,?,?)", rows, [&](Statement& st, int& p, const SnapshotExclusion& r) {
                   // Six values per row, ending with `now` as created_at, in the order of the
                   // column list.
                   st.bind(++p, r.id);
                   st.bind(++p, campaign_id);
                   st.bind(++p, r.destination);
                   st.bind(++p, r.display_name);
                   st.bind(++p, r.reason);
                   st.bind(++p, now);
                 });
}

}  // namespace delivery
