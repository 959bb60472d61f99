-- The campaigns page lists the first 25 campaigns every 2 seconds with each
-- campaign's recipient counts and last error. Counting a snapshot of up to
-- 50,000 recipients per campaign on every poll is too slow, so the counts are
-- kept beside the campaign by triggers on the snapshot tables (whoever writes
-- them), and the last error is found by one seek in a partial index.
CREATE TABLE campaign_snapshot_counts (
    campaign_id TEXT PRIMARY KEY REFERENCES campaigns(id) ON DELETE CASCADE,
    total_count INTEGER NOT NULL DEFAULT 0,
    acknowledged_count INTEGER NOT NULL DEFAULT 0,
    failed_count INTEGER NOT NULL DEFAULT 0,
    excluded_count INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;

INSERT INTO campaign_snapshot_counts(campaign_id, total_count, acknowledged_count, failed_count, excluded_count)
SELECT c.id,
       (SELECT count(*) FROM campaign_recipients r WHERE r.campaign_id = c.id),
       (SELECT count(*) FROM campaign_recipients r WHERE r.campaign_id = c.id AND r.status = 'acknowledged'),
       (SELECT count(*) FROM campaign_recipients r WHERE r.campaign_id = c.id AND r.status IN ('failed', 'ambiguous')),
       (SELECT count(*) FROM campaign_snapshot_exclusions x WHERE x.campaign_id = c.id)
FROM campaigns c;

CREATE TRIGGER campaign_counts_recipient_insert AFTER INSERT ON campaign_recipients
BEGIN
    INSERT INTO campaign_snapshot_counts(campaign_id, total_count, acknowledged_count, failed_count)
    VALUES (NEW.campaign_id, 1, NEW.status = 'acknowledged', NEW.status IN ('failed', 'ambiguous'))
    ON CONFLICT(campaign_id) DO UPDATE SET
        total_count = total_count + 1,
        acknowledged_count = acknowledged_count + excluded.acknowledged_count,
        failed_count = failed_count + excluded.failed_count;
END;

CREATE TRIGGER campaign_counts_recipient_delete AFTER DELETE ON campaign_recipients
BEGIN
    UPDATE campaign_snapshot_counts SET
        total_count = total_count - 1,
        acknowledged_count = acknowledged_count - (OLD.status = 'acknowledged'),
        failed_count = failed_count - (OLD.status IN ('failed', 'ambiguous'))
    WHERE campaign_id = OLD.campaign_id;
END;

CREATE TRIGGER campaign_counts_recipient_update AFTER UPDATE OF status, campaign_id ON campaign_recipients
WHEN OLD.status IS NOT NEW.status OR OLD.campaign_id IS NOT NEW.campaign_id
BEGIN
    UPDATE campaign_snapshot_counts SET
        total_count = total_count - 1,
        acknowledged_count = acknowledged_count - (OLD.status = 'acknowledged'),
        failed_count = failed_count - (OLD.status IN ('failed', 'ambiguous'))
    WHERE campaign_id = OLD.campaign_id;
    INSERT INTO campaign_snapshot_counts(campaign_id, total_count, acknowledged_count, failed_count)
    VALUES (NEW.campaign_id, 1, NEW.status = 'acknowledged', NEW.status IN ('failed', 'ambiguous'))
    ON CONFLICT(campaign_id) DO UPDATE SET
        total_count = total_count + 1,
        acknowledged_count = acknowledged_count + excluded.acknowledged_count,
        failed_count = failed_count + excluded.failed_count;
END;

CREATE TRIGGER campaign_counts_exclusion_insert AFTER INSERT ON campaign_snapshot_exclusions
BEGIN
    INSERT INTO campaign_snapshot_counts(campaign_id, excluded_count) VALUES (NEW.campaign_id, 1)
    ON CONFLICT(campaign_id) DO UPDATE SET excluded_count = excluded_count + 1;
END;

CREATE TRIGGER campaign_counts_exclusion_delete AFTER DELETE ON campaign_snapshot_exclusions
BEGIN
    UPDATE campaign_snapshot_counts SET excluded_count = excluded_count - 1 WHERE campaign_id = OLD.campaign_id;
END;

-- A campaign's last error: the recipient with a code whose final check (or
-- snapshot) is the latest, the greater id on a tie.
CREATE INDEX idx_campaign_recipients_last_error
    ON campaign_recipients(campaign_id, coalesce(final_checked_at, snapshot_at) DESC, id DESC)
    WHERE last_error_code IS NOT NULL;
