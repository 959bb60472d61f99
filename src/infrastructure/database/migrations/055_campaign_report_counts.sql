-- The reports list shows, for each campaign of its page, the recipients in
-- each status, the attempts and the most frequent error codes. Counting a
-- snapshot of up to 50,000 recipients per campaign on every call read every
-- snapshot row of the page's campaigns (seconds on a cold cache), so these
-- figures are kept beside the campaign by triggers on the snapshot tables,
-- like the counts of the campaigns page. A deleted row only lowers a count:
-- the counts of a deleted campaign go with it.
CREATE TABLE campaign_status_counts (
    campaign_id TEXT NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,
    status TEXT NOT NULL,
    recipient_count INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (campaign_id, status)
) WITHOUT ROWID;

CREATE TABLE campaign_error_counts (
    campaign_id TEXT NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,
    error_code TEXT NOT NULL,
    recipient_count INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (campaign_id, error_code)
) WITHOUT ROWID;

ALTER TABLE campaign_snapshot_counts ADD COLUMN attempt_count INTEGER NOT NULL DEFAULT 0;

INSERT INTO campaign_status_counts(campaign_id, status, recipient_count)
SELECT campaign_id, status, count(*) FROM campaign_recipients GROUP BY campaign_id, status;

INSERT INTO campaign_error_counts(campaign_id, error_code, recipient_count)
SELECT campaign_id, last_error_code, count(*) FROM campaign_recipients
WHERE last_error_code IS NOT NULL GROUP BY campaign_id, last_error_code;

INSERT INTO campaign_snapshot_counts(campaign_id, attempt_count)
SELECT campaign_id, count(*) FROM campaign_attempts WHERE campaign_id IS NOT NULL
AND campaign_id IN (SELECT id FROM campaigns) GROUP BY campaign_id
ON CONFLICT(campaign_id) DO UPDATE SET attempt_count = excluded.attempt_count;

CREATE TRIGGER campaign_report_counts_recipient_insert AFTER INSERT ON campaign_recipients
BEGIN
    INSERT INTO campaign_status_counts(campaign_id, status, recipient_count) VALUES (NEW.campaign_id, NEW.status, 1)
    ON CONFLICT(campaign_id, status) DO UPDATE SET recipient_count = recipient_count + 1;
END;

-- Most recipients carry no error: their writes skip these triggers whole.
CREATE TRIGGER campaign_report_counts_recipient_insert_error AFTER INSERT ON campaign_recipients
WHEN NEW.last_error_code IS NOT NULL
BEGIN
    INSERT INTO campaign_error_counts(campaign_id, error_code, recipient_count)
    VALUES (NEW.campaign_id, NEW.last_error_code, 1)
    ON CONFLICT(campaign_id, error_code) DO UPDATE SET recipient_count = recipient_count + 1;
END;

CREATE TRIGGER campaign_report_counts_recipient_delete AFTER DELETE ON campaign_recipients
BEGIN
    UPDATE campaign_status_counts SET recipient_count = recipient_count - 1
    WHERE campaign_id = OLD.campaign_id AND status = OLD.status;
END;

CREATE TRIGGER campaign_report_counts_recipient_delete_error AFTER DELETE ON campaign_recipients
WHEN OLD.last_error_code IS NOT NULL
BEGIN
    UPDATE campaign_error_counts SET recipient_count = recipient_count - 1
    WHERE campaign_id = OLD.campaign_id AND error_code = OLD.last_error_code;
END;

CREATE TRIGGER campaign_report_counts_recipient_status AFTER UPDATE OF status, campaign_id ON campaign_recipients
WHEN OLD.status IS NOT NEW.status OR OLD.campaign_id IS NOT NEW.campaign_id
BEGIN
    UPDATE campaign_status_counts SET recipient_count = recipient_count - 1
    WHERE campaign_id = OLD.campaign_id AND status = OLD.status;
    INSERT INTO campaign_status_counts(campaign_id, status, recipient_count) VALUES (NEW.campaign_id, NEW.status, 1)
    ON CONFLICT(campaign_id, status) DO UPDATE SET recipient_count = recipient_count + 1;
END;

CREATE TRIGGER campaign_report_counts_recipient_error AFTER UPDATE OF last_error_code, campaign_id ON campaign_recipients
WHEN OLD.last_error_code IS NOT NEW.last_error_code OR OLD.campaign_id IS NOT NEW.campaign_id
BEGIN
    UPDATE campaign_error_counts SET recipient_count = recipient_count - 1
    WHERE campaign_id = OLD.campaign_id AND error_code = OLD.last_error_code;
    INSERT INTO campaign_error_counts(campaign_id, error_code, recipient_count)
    SELECT NEW.campaign_id, NEW.last_error_code, 1 WHERE NEW.last_error_code IS NOT NULL
    ON CONFLICT(campaign_id, error_code) DO UPDATE SET recipient_count = recipient_count + 1;
END;

-- An attempt names its campaign once a trigger of its own has copied the
-- recipient's campaign into it.
CREATE TRIGGER campaign_report_counts_attempt_campaign AFTER UPDATE OF campaign_id ON campaign_attempts
WHEN OLD.campaign_id IS NOT NEW.campaign_id
BEGIN
    UPDATE campaign_snapshot_counts SET attempt_count = attempt_count - 1 WHERE campaign_id = OLD.campaign_id;
    INSERT INTO campaign_snapshot_counts(campaign_id, attempt_count)
    SELECT NEW.campaign_id, 1 WHERE NEW.campaign_id IS NOT NULL
    ON CONFLICT(campaign_id) DO UPDATE SET attempt_count = attempt_count + 1;
END;

CREATE TRIGGER campaign_report_counts_attempt_insert AFTER INSERT ON campaign_attempts
WHEN NEW.campaign_id IS NOT NULL
BEGIN
    INSERT INTO campaign_snapshot_counts(campaign_id, attempt_count) VALUES (NEW.campaign_id, 1)
    ON CONFLICT(campaign_id) DO UPDATE SET attempt_count = attempt_count + 1;
END;

CREATE TRIGGER campaign_report_counts_attempt_delete AFTER DELETE ON campaign_attempts
WHEN OLD.campaign_id IS NOT NULL
BEGIN
    UPDATE campaign_snapshot_counts SET attempt_count = attempt_count - 1 WHERE campaign_id = OLD.campaign_id;
END;
