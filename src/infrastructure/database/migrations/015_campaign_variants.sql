-- Message variants: variant columns, recipient events and the snapshot guard with variants.
ALTER TABLE campaigns ADD COLUMN variant_mode TEXT NOT NULL DEFAULT 'single'
    CHECK (variant_mode IN ('single', 'weighted', 'segment'));

ALTER TABLE campaign_variants ADD COLUMN segment_id TEXT
    REFERENCES segments(id) ON DELETE RESTRICT;
ALTER TABLE campaign_variants ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
ALTER TABLE campaign_variants ADD COLUMN updated_at INTEGER;
UPDATE campaign_variants SET updated_at = created_at WHERE updated_at IS NULL;

-- Existing variants get their place within the campaign (by creation) so that the
-- unique order index below can be built.
UPDATE campaign_variants
SET sort_order = (
    SELECT count(*) FROM campaign_variants other
    WHERE other.campaign_id = campaign_variants.campaign_id
      AND (other.created_at < campaign_variants.created_at
           OR (other.created_at = campaign_variants.created_at AND other.id < campaign_variants.id)));

ALTER TABLE campaign_recipients ADD COLUMN variant_id TEXT
    REFERENCES campaign_variants(id) ON DELETE SET NULL;
ALTER TABLE campaign_recipients ADD COLUMN opted_out_at INTEGER;

CREATE TABLE campaign_recipient_events (
    id TEXT PRIMARY KEY,
    recipient_id TEXT NOT NULL REFERENCES campaign_recipients(id) ON DELETE CASCADE,
    source_message_id TEXT REFERENCES messages(id) ON DELETE SET NULL,
    event_type TEXT NOT NULL CHECK (event_type IN ('reply', 'opt_out')),
    occurred_at INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);

CREATE UNIQUE INDEX idx_campaign_variants_campaign_order ON campaign_variants(campaign_id, sort_order);
CREATE INDEX idx_campaign_variants_segment ON campaign_variants(segment_id, campaign_id);
CREATE INDEX idx_campaign_recipient_variant_metrics
    ON campaign_recipients(campaign_id, variant_id, status, replied_at, opted_out_at);
-- Deleting a variant clears the variant id of its recipients.
CREATE INDEX idx_campaign_recipients_variant
    ON campaign_recipients(variant_id) WHERE variant_id IS NOT NULL;
CREATE UNIQUE INDEX idx_campaign_recipient_events_source_message
    ON campaign_recipient_events(source_message_id) WHERE source_message_id IS NOT NULL;
CREATE INDEX idx_campaign_recipient_events_recipient
    ON campaign_recipient_events(recipient_id, occurred_at);

DROP TRIGGER campaign_snapshot_immutable;
-- Clearing contact_id or variant_id is how ON DELETE SET NULL detaches a deleted
-- contact or variant; that stays possible, every other change of the snapshot aborts.
CREATE TRIGGER campaign_snapshot_immutable
BEFORE UPDATE OF contact_id, destination_normalized, resolved_variables_json, variant_id,
                 display_name, rendered_body, snapshot_at
ON campaign_recipients
WHEN (old.contact_id IS NOT new.contact_id AND new.contact_id IS NOT NULL)
  OR old.destination_normalized IS NOT new.destination_normalized
  OR old.resolved_variables_json IS NOT new.resolved_variables_json
  OR (old.variant_id IS NOT new.variant_id AND new.variant_id IS NOT NULL)
  OR old.display_name IS NOT new.display_name
  OR old.rendered_body IS NOT new.rendered_body
  OR old.snapshot_at IS NOT new.snapshot_at
BEGIN
    SELECT RAISE(ABORT, 'campaign recipient snapshots are immutable');
END;
