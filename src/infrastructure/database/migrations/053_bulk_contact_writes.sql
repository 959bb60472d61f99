-- Cheaper contact writes in bulk.
--
-- 1. A bulk writer (the contact import) may hold back the upkeep of the two full-text
-- indexes over contacts and their identifiers for the length of its own transaction,
-- and write the index rows of the contacts it touched itself just before it commits.
-- Kept row by row, a bulk write inside savepoints makes the full-text module write a
-- new index segment at every savepoint and statement and merge them again, most of
-- the cost of importing a contact.
--
-- The writer inserts a row here at the start of its transaction and deletes it
-- before the commit, so no other connection ever sees a row: the triggers below keep
-- the indexes exactly as before for every other write. Deletes are never held back.
CREATE TABLE contact_search_deferrals (
    holder TEXT PRIMARY KEY
) WITHOUT ROWID;

DROP TRIGGER IF EXISTS contacts_search_insert;
DROP TRIGGER IF EXISTS contacts_search_update;
DROP TRIGGER IF EXISTS contact_identifiers_fragments_insert;
DROP TRIGGER IF EXISTS contact_identifiers_fragments_update;

CREATE TRIGGER contacts_search_insert AFTER INSERT ON contacts
WHEN new.archived_at IS NULL AND new.deleted_at IS NULL
 AND NOT EXISTS (SELECT 1 FROM contact_search_deferrals)
BEGIN
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    VALUES (new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
            trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '') || ' '
                 || coalesce(new.job_title, '') || ' ' || coalesce(new.company, '')));
END;

CREATE TRIGGER contacts_search_update AFTER UPDATE ON contacts
WHEN NOT EXISTS (SELECT 1 FROM contact_search_deferrals)
BEGIN
    DELETE FROM search_index
    WHERE rowid = old.rowid AND entity_type = 'contact' AND entity_id = old.id;
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    SELECT new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
           trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '') || ' '
                || coalesce(new.job_title, '') || ' ' || coalesce(new.company, ''))
    WHERE new.archived_at IS NULL AND new.deleted_at IS NULL;
END;

CREATE TRIGGER contact_identifiers_fragments_insert AFTER INSERT ON contact_identifiers
WHEN NOT EXISTS (SELECT 1 FROM contact_search_deferrals)
BEGIN
    INSERT INTO contact_identifier_fragments(rowid, normalized_value, raw_value)
    VALUES (new.rowid, new.normalized_value, new.raw_value);
END;

CREATE TRIGGER contact_identifiers_fragments_update AFTER UPDATE OF normalized_value, raw_value
ON contact_identifiers
WHEN (old.normalized_value IS NOT new.normalized_value OR old.raw_value IS NOT new.raw_value)
 AND NOT EXISTS (SELECT 1 FROM contact_search_deferrals)
BEGIN
    INSERT INTO contact_identifier_fragments(contact_identifier_fragments, rowid, normalized_value, raw_value)
    VALUES ('delete', old.rowid, old.normalized_value, old.raw_value);
    INSERT INTO contact_identifier_fragments(rowid, normalized_value, raw_value)
    VALUES (new.rowid, new.normalized_value, new.raw_value);
END;

-- 2. The audit classification and the note check compare with plain equalities instead of
-- IN lists: an IN list of more than two constants is built as a temporary b-tree each
-- time the trigger runs, which made these triggers the dearest part of writing an audit
-- event or a note. The columns compared are NOT NULL, so the results are the same.
DROP TRIGGER IF EXISTS audit_events_classify_insert;
CREATE TRIGGER audit_events_classify_insert AFTER INSERT ON audit_events
BEGIN
    UPDATE audit_events SET event_category = CASE
        WHEN new.entity_type = 'campaign' OR new.entity_type = 'campaign_recipient'
          OR new.entity_type = 'campaign_variant'
          OR new.event_type LIKE 'campaign.%' OR new.event_type LIKE 'variant.%' THEN 'campaign'
        WHEN new.entity_type = 'contact' OR new.entity_type = 'contact_custom_field'
          OR new.entity_type = 'contact_import' OR new.entity_type = 'lead_source'
          OR new.event_type LIKE 'contact.%' OR new.event_type LIKE 'contact_import.%'
          OR new.event_type LIKE 'lead_capture.%' THEN 'contact'
        WHEN new.entity_type = 'consent' OR new.entity_type = 'suppression'
          OR new.event_type LIKE 'consent.%' OR new.event_type LIKE 'suppression.%'
          OR new.event_type LIKE 'opt_out.%' THEN 'consent'
        WHEN new.entity_type = 'autoreply_rule' OR new.entity_type = 'automation_workflow'
          OR new.entity_type = 'workflow_execution'
          OR new.event_type LIKE 'autoreply.%' OR new.event_type LIKE 'workflow.%' THEN 'automation'
        WHEN new.entity_type = 'restore_record' OR new.event_type LIKE 'restore.%' THEN 'restore'
        WHEN new.entity_type = 'backup_record' OR new.event_type LIKE 'backup.%' THEN 'backup'
        WHEN new.event_type LIKE 'sending_health.%' OR new.event_type LIKE 'sending_setting.%'
            THEN 'sending_setting'
        WHEN new.entity_type = 'messaging_account'
          OR new.event_type LIKE 'transport.%' OR new.event_type LIKE 'account.%' THEN 'transport'
        WHEN new.event_type LIKE 'audit.%' OR new.event_type LIKE 'security.%'
          OR new.event_type LIKE 'export.%' THEN 'security'
        ELSE 'business' END
    WHERE id = new.id;
END;

DROP TRIGGER IF EXISTS notes_validate_insert;
CREATE TRIGGER notes_validate_insert BEFORE INSERT ON notes
WHEN new.workspace_id <> 'local'
  OR new.entity_type NOT IN ('contact', 'conversation')
  OR NOT (new.note_type = 'general' OR new.note_type = 'call' OR new.note_type = 'meeting'
          OR new.note_type = 'follow_up' OR new.note_type = 'internal')
  OR length(trim(new.body)) = 0
  OR length(new.body) > 10000
  OR new.is_pinned NOT IN (0, 1)
BEGIN
    SELECT RAISE(ABORT, 'invalid note');
END;
