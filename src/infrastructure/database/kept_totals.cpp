#include "infrastructure/database/kept_totals.h"

#include "infrastructure/database/database.h"

Result<void> recount_kept_totals(Connection& c) {
  return guarded(c, [](Connection& conn) {
    Transaction tx(conn);
    conn.exec(R"sql(
DELETE FROM contact_list_counts;
INSERT INTO contact_list_counts(workspace_id, lifecycle, consent_state, country_code, source_id, contact_count)
SELECT workspace_id,
       CASE WHEN deleted_at IS NOT NULL THEN 'deleted' WHEN archived_at IS NOT NULL THEN 'archived'
            ELSE 'active' END,
       consent_state, coalesce(country_code, ''), coalesce(source_id, ''), count(*)
FROM contacts
GROUP BY 1, 2, 3, 4, 5;

DELETE FROM campaign_snapshot_counts;
INSERT INTO campaign_snapshot_counts(campaign_id, total_count, acknowledged_count, failed_count)
SELECT campaign_id, count(*), sum(status = 'acknowledged'), sum(status IN ('failed', 'ambiguous'))
FROM campaign_recipients WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id;
INSERT INTO campaign_snapshot_counts(campaign_id, excluded_count)
SELECT campaign_id, count(*) FROM campaign_snapshot_exclusions
WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id
ON CONFLICT(campaign_id) DO UPDATE SET excluded_count = excluded.excluded_count;
INSERT INTO campaign_snapshot_counts(campaign_id, attempt_count)
SELECT campaign_id, count(*) FROM campaign_attempts
WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id
ON CONFLICT(campaign_id) DO UPDATE SET attempt_count = excluded.attempt_count;

DELETE FROM campaign_status_counts;
INSERT INTO campaign_status_counts(campaign_id, status, recipient_count)
SELECT campaign_id, status, count(*) FROM campaign_recipients
WHERE campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id, status;

DELETE FROM campaign_error_counts;
INSERT INTO campaign_error_counts(campaign_id, error_code, recipient_count)
SELECT campaign_id, last_error_code, count(*) FROM campaign_recipients
WHERE last_error_code IS NOT NULL AND campaign_id IN (SELECT id FROM campaigns)
GROUP BY campaign_id, last_error_code;

DELETE FROM contact_search_deferrals;
)sql");
    tx.commit();
  });
}
