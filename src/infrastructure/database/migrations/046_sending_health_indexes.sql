-- The sending-health assessment reads five figures per account; these let each one
-- read only index entries, and only the account's own.

-- 1. Every campaign of an account, archived ones too: their attempts and replies
--    stay in the health window (the queue index only holds live campaigns).
CREATE INDEX idx_campaigns_account_all ON campaigns(account_id, id);

-- 2. Each attempt carries its recipient's campaign, kept by the triggers below, so
--    an account's attempts in the window are a range per campaign rather than one
--    lookup per recipient. The column is derived only: whatever a writer puts there
--    is replaced by the recipient's campaign.
ALTER TABLE campaign_attempts ADD COLUMN campaign_id TEXT;
UPDATE campaign_attempts
SET campaign_id = (SELECT r.campaign_id FROM campaign_recipients r WHERE r.id = campaign_attempts.recipient_id);

CREATE TRIGGER campaign_attempts_campaign_insert AFTER INSERT ON campaign_attempts
BEGIN
    UPDATE campaign_attempts
    SET campaign_id = (SELECT r.campaign_id FROM campaign_recipients r WHERE r.id = new.recipient_id)
    WHERE rowid = new.rowid;
END;

CREATE TRIGGER campaign_attempts_campaign_update AFTER UPDATE OF recipient_id, campaign_id ON campaign_attempts
BEGIN
    UPDATE campaign_attempts
    SET campaign_id = (SELECT r.campaign_id FROM campaign_recipients r WHERE r.id = new.recipient_id)
    WHERE rowid = new.rowid
      AND campaign_id IS NOT (SELECT r.campaign_id FROM campaign_recipients r WHERE r.id = new.recipient_id);
END;

-- The window's attempts of a campaign, and its failed or ambiguous ones: each
-- count is one range of index entries per campaign.
CREATE INDEX idx_campaign_attempts_campaign_time ON campaign_attempts(campaign_id, attempted_at);
CREATE INDEX idx_campaign_attempts_campaign_outcome ON campaign_attempts(campaign_id, outcome, attempted_at);

-- 3. A campaign's replies by time (most recipients never reply).
CREATE INDEX idx_campaign_recipients_campaign_replies
    ON campaign_recipients(campaign_id, replied_at) WHERE replied_at IS NOT NULL;

-- 4. An account's opt-outs by time, without stepping over its other records.
CREATE INDEX idx_consent_records_account_state_time ON consent_records(account_id, state, recorded_at);

-- 5. A destination's latest record with its state: the current-consent lookups
--    stop at the first entry. It extends the former destination index, which it
--    replaces.
CREATE INDEX idx_consent_records_destination_latest
    ON consent_records(account_id, normalized_destination, recorded_at DESC, id DESC, state);
DROP INDEX idx_consent_records_destination_time;
