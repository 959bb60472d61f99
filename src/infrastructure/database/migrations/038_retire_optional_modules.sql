-- Tasks, pipelines, segments, quick replies and workflows are retired in place; search
-- covers contacts only.
UPDATE tasks
SET status = 'cancelled',
    completed_at = coalesce(completed_at, unixepoch() * 1000),
    deleted_at = coalesce(deleted_at, unixepoch() * 1000),
    updated_at = unixepoch() * 1000
WHERE deleted_at IS NULL;

UPDATE pipelines SET archived_at = unixepoch() * 1000, updated_at = unixepoch() * 1000
WHERE archived_at IS NULL;

UPDATE segments SET archived_at = unixepoch() * 1000, updated_at = unixepoch() * 1000
WHERE archived_at IS NULL;

UPDATE quick_replies
SET is_active = 0, archived_at = coalesce(archived_at, unixepoch() * 1000),
    updated_at = unixepoch() * 1000
WHERE archived_at IS NULL OR is_active <> 0;

UPDATE automation_workflows
SET is_enabled = 0, archived_at = coalesce(archived_at, unixepoch() * 1000),
    updated_at = unixepoch() * 1000
WHERE archived_at IS NULL OR is_enabled <> 0;

UPDATE automation_executions
SET status = 'cancelled', completed_at = coalesce(completed_at, unixepoch() * 1000),
    updated_at = unixepoch() * 1000
WHERE status IN ('pending', 'running', 'waiting');

UPDATE jobs
SET status = 'cancelled',
    completed_at = unixepoch() * 1000,
    updated_at = unixepoch() * 1000,
    last_error_code = 'FEATURE_RETIRED',
    last_error_detail_safe = 'This optional feature was retired from Parlivo.',
    last_error_retryable = 0,
    lease_owner = NULL,
    lease_until = NULL,
    pause_requested = 0,
    cancel_requested = 0
WHERE job_type IN ('local_reminder', 'workflow_run', 'workflow_delay', 'index_rebuild')
  AND status IN ('pending', 'running', 'paused');

UPDATE search_rebuilds SET status = 'cancelled', completed_at = coalesce(completed_at, unixepoch() * 1000)
WHERE status IN ('queued', 'running', 'paused');

DROP TRIGGER IF EXISTS contacts_search_insert;
DROP TRIGGER IF EXISTS contacts_search_update;
DROP TRIGGER IF EXISTS contacts_search_delete;
DROP TRIGGER IF EXISTS contact_identifiers_search_insert;
DROP TRIGGER IF EXISTS contact_identifiers_search_update;
DROP TRIGGER IF EXISTS contact_identifiers_search_delete;
DROP TRIGGER IF EXISTS messages_search_insert;
DROP TRIGGER IF EXISTS messages_search_update;
DROP TRIGGER IF EXISTS messages_search_delete;
DROP TRIGGER IF EXISTS notes_search_insert;
DROP TRIGGER IF EXISTS notes_search_update;
DROP TRIGGER IF EXISTS notes_search_delete;
DROP TRIGGER IF EXISTS tags_search_insert;
DROP TRIGGER IF EXISTS tags_search_update;
DROP TRIGGER IF EXISTS tags_search_delete;
DROP TRIGGER IF EXISTS campaigns_search_insert;
DROP TRIGGER IF EXISTS campaigns_search_update;
DROP TRIGGER IF EXISTS campaigns_search_delete;
DROP TRIGGER IF EXISTS deals_search_insert;
DROP TRIGGER IF EXISTS deals_search_update;
DROP TRIGGER IF EXISTS deals_search_delete;

DELETE FROM search_index;
DELETE FROM search_index_staging;

-- From here on a contact's index row carries the contact's own rowid, so the triggers
-- reach it by rowid instead of scanning the (unindexed) entity_id column.
INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
SELECT rowid, 'contact', id, display_name, coalesce(email, ''),
       trim(coalesce(first_name, '') || ' ' || coalesce(last_name, ''))
FROM contacts
WHERE archived_at IS NULL AND deleted_at IS NULL;

CREATE TRIGGER contacts_search_insert AFTER INSERT ON contacts
WHEN new.archived_at IS NULL AND new.deleted_at IS NULL
BEGIN
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    VALUES (new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
            trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '')));
END;

CREATE TRIGGER contacts_search_update AFTER UPDATE ON contacts
BEGIN
    DELETE FROM search_index
    WHERE rowid = old.rowid AND entity_type = 'contact' AND entity_id = old.id;
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    SELECT new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
           trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, ''))
    WHERE new.archived_at IS NULL AND new.deleted_at IS NULL;
END;

CREATE TRIGGER contacts_search_delete AFTER DELETE ON contacts
BEGIN
    DELETE FROM search_index
    WHERE rowid = old.rowid AND entity_type = 'contact' AND entity_id = old.id;
END;
