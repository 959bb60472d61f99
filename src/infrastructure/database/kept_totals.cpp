/*
 * Computes the kept summary totals (contact list counts, per-campaign recipient, exclusion,
 * attempt, status and error counts) from the source tables as JSON arrays of rows, then stores
 * them in the totals tables. count_kept_totals reads, write_kept_totals replaces every totals
 * table in one transaction, and recount_kept_totals runs the two in that order on one connection.
 * The write is skipped entirely when the stored rows already equal the counted ones and no
 * contact_search_deferrals row is pending.
 */
#include "infrastructure/database/kept_totals.h"

#include "infrastructure/database/database.h"

namespace {

// The rows of `select`, whose `columns` result columns are named c0, c1, ...,
// as one JSON array of arrays.
std::string rows_of(Connection& c, const std::string& select, int columns) {
  std::string row;
  // For columns = 3 this builds "c0,c1,c2", so every select passed in must alias its result
  // columns c0 up to c(columns-1).
  for (int i = 0; i < columns; ++i) row += (i ? ",c" : "c") + std::to_string(i);
  // json_group_array over no rows gives '[]'; value_or covers a null result.
  return c.scalar_text("SELECT json_group_array(json_array(" + row + ")) FROM (" + select + ")").value_or("[]");
}

// Whether the rows of `stored` and of `counted` (a select over the JSON
// texts bound as ?1, ?2, ...) are the same set.
template <typename... Json>
bool same_rows(Connection& c, const std::string& stored, const std::string& counted, const Json&... json) {
  // Two EXCEPTs in both directions test set equality: stored {(a,1)} against counted {(a,1),(b,2)}
  // leaves (b,2) in the second, so the result is false. Duplicate rows are not counted.
  return c.scalar("SELECT NOT EXISTS (" + stored + " EXCEPT " + counted + ") AND NOT EXISTS (" + counted + " EXCEPT " +
                      stored + ")",
                  json...) == 1;
}

// Whether the kept totals already are what writing `t` would leave. A staged
// backup's totals are right unless something outside the application changed
// them; leaving such a file unwritten matters there, since closing a connection
// that wrote to it flushes the whole freshly extracted file to disk.
bool kept_totals_match(Connection& c, const KeptTotals& t) {
  // A pending deferral always forces a write, and that write empties the deferral table.
  if (c.scalar("SELECT EXISTS (SELECT 1 FROM contact_search_deferrals)") != 0) return false;
  // The snapshot side rebuilds the one-row-per-campaign shape from three arrays: the union of
  // their ids, with a count missing from an array compared as 0, so a campaign with only
  // exclusions n is (id, 0, 0, 0, n, 0).
  return same_rows(c,
                   "SELECT workspace_id, lifecycle, consent_state, country_code, source_id, contact_count "
                   "FROM contact_list_counts",
                   "SELECT value->>0, value->>1, value->>2, value->>3, value->>4, value->>5 FROM json_each(?1)",
                   t.contact_list) &&
         same_rows(c,
                   "SELECT campaign_id, total_count, acknowledged_count, failed_count, excluded_count, attempt_count "
                   "FROM campaign_snapshot_counts",
                   "SELECT id, coalesce(r.total, 0), coalesce(r.acknowledged, 0), coalesce(r.failed, 0), "
                   "coalesce(x.n, 0), coalesce(k.n, 0) FROM "
                   "(SELECT value->>0 AS id FROM json_each(?1) UNION SELECT value->>0 FROM json_each(?2) "
                   "UNION SELECT value->>0 FROM json_each(?3)) "
                   "LEFT JOIN (SELECT value->>0 AS id, value->>1 AS total, value->>2 AS acknowledged, "
                   "value->>3 AS failed FROM json_each(?1)) r USING (id) "
                   "LEFT JOIN (SELECT value->>0 AS id, value->>1 AS n FROM json_each(?2)) x USING (id) "
                   "LEFT JOIN (SELECT value->>0 AS id, value->>1 AS n FROM json_each(?3)) k USING (id)",
                   t.snapshot_recipients, t.snapshot_exclusions, t.snapshot_attempts) &&
         same_rows(c, "SELECT campaign_id, status, recipient_count FROM campaign_status_counts",
                   "SELECT value->>0, value->>1, value->>2 FROM json_each(?1)", t.status) &&
         same_rows(c, "SELECT campaign_id, error_code, recipient_count FROM campaign_error_counts",
                   "SELECT value->>0, value->>1, value->>2 FROM json_each(?1)", t.errors);
}

}  // namespace

// guarded turns a thrown DbError from any of the six queries into the returned error.
Result<KeptTotals> count_kept_totals(Connection& c) {
  return guarded(c, [](Connection& conn) {
    KeptTotals t;
    // Deleted wins over archived: a contact with both times set counts as 'deleted'; a null
    // country or source is grouped under ''.
    t.contact_list = rows_of(conn, R"sql(
SELECT workspace_id AS c0,
       CASE WHEN deleted_at IS NOT NULL THEN 'deleted' WHEN archived_at IS NOT NULL THEN 'archived'
            ELSE 'active' END AS c1,
       consent_state AS c2, coalesce(country_code, '') AS c3, coalesce(source_id, '') AS c4, count(*) AS c5
FROM contacts
GROUP BY 1, 2, 3, 4, 5)sql", 6);
    // Each sum adds 1 per matching row; 'failed' and 'ambiguous' both count as failed. Rows of
    // campaigns absent from campaigns are left out, here and below.
    t.snapshot_recipients = rows_of(conn, R"sql(
SELECT campaign_id AS c0, count(*) AS c1, sum(status = 'acknowledged') AS c2,
       sum(status IN ('failed', 'ambiguous')) AS c3
FROM campaign_recipients WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id)sql", 4);
    t.snapshot_exclusions = rows_of(conn, R"sql(
SELECT campaign_id AS c0, count(*) AS c1 FROM campaign_snapshot_exclusions
WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id)sql", 2);
    t.snapshot_attempts = rows_of(conn, R"sql(
SELECT campaign_id AS c0, count(*) AS c1 FROM campaign_attempts
WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id)sql", 2);
    t.status = rows_of(conn, R"sql(
SELECT campaign_id AS c0, status AS c1, count(*) AS c2 FROM campaign_recipients
WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id, status)sql", 3);
    t.errors = rows_of(conn, R"sql(
SELECT campaign_id AS c0, last_error_code AS c1, count(*) AS c2 FROM campaign_recipients
WHERE last_error_code IS NOT NULL AND campaign_id IN (SELECT id FROM campaigns)
GROUP BY campaign_id, last_error_code)sql", 3);
    return t;
  });
}

Result<void> write_kept_totals(Connection& c, const KeptTotals& t) {
  return guarded(c, [&](Connection& conn) {
    // A match opens no transaction and writes nothing to the file.
    if (kept_totals_match(conn, t)) return;
    // Each table is emptied and refilled, and nothing is committed until the end.
    Transaction tx(conn);
    conn.exec("DELETE FROM contact_list_counts");
    conn.execute(
        "INSERT INTO contact_list_counts(workspace_id, lifecycle, consent_state, country_code, source_id, contact_count) "
        "SELECT value->>0, value->>1, value->>2, value->>3, value->>4, value->>5 FROM json_each(?1)",
        t.contact_list);
    conn.exec("DELETE FROM campaign_snapshot_counts");
    // This insert creates one row per campaign with recipients; the two upserts below add the
    // exclusion and attempt counts to that row, or create a row for a campaign that has none.
    conn.execute(
        "INSERT INTO campaign_snapshot_counts(campaign_id, total_count, acknowledged_count, failed_count) "
        "SELECT value->>0, value->>1, value->>2, value->>3 FROM json_each(?1)",
        t.snapshot_recipients);
    conn.execute(
        "INSERT INTO campaign_snapshot_counts(campaign_id, excluded_count) "
        "SELECT value->>0, value->>1 FROM json_each(?1) WHERE true "
        "ON CONFLICT(campaign_id) DO UPDATE SET excluded_count = excluded.excluded_count",
        t.snapshot_exclusions);
    conn.execute(
        "INSERT INTO campaign_snapshot_counts(campaign_id, attempt_count) "
        "SELECT value->>0, value->>1 FROM json_each(?1) WHERE true "
        "ON CONFLICT(campaign_id) DO UPDATE SET attempt_count = excluded.attempt_count",
        t.snapshot_attempts);
    conn.exec("DELETE FROM campaign_status_counts");
    conn.execute(
        "INSERT INTO campaign_status_counts(campaign_id, status, recipient_count) "
        "SELECT value->>0, value->>1, value->>2 FROM json_each(?1)",
        t.status);
    conn.exec("DELETE FROM campaign_error_counts");
    conn.execute(
        "INSERT INTO campaign_error_counts(campaign_id, error_code, recipient_count) "
        "SELECT value->>0, value->>1, value->>2 FROM json_each(?1)",
        t.errors);
    // Emptying the deferrals lets a later kept_totals_match for the same totals return true.
    conn.exec("DELETE FROM contact_search_deferrals");
    tx.commit();
  });
}

Result<void> recount_kept_totals(Connection& c) {
  // A failed count returns its error before anything is written.
  KeptTotals t = PV_TRY(count_kept_totals(c));
  return write_kept_totals(c, t);
}
