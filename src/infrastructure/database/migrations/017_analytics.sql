-- Indexes for the dashboard figures.
CREATE INDEX IF NOT EXISTS idx_contacts_analytics_created
    ON contacts(workspace_id, deleted_at, archived_at, created_at, id);
CREATE INDEX IF NOT EXISTS idx_campaign_recipients_analytics_sent
    ON campaign_recipients(sent_at, status, campaign_id);
CREATE INDEX IF NOT EXISTS idx_campaign_recipients_analytics_checked
    ON campaign_recipients(final_checked_at, status, campaign_id)
    WHERE final_checked_at IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_campaign_events_recent ON campaign_events(occurred_at DESC, id);
CREATE INDEX IF NOT EXISTS idx_campaign_events_campaign
    ON campaign_events(campaign_id, occurred_at DESC);
