-- Conversations and follow-ups are retired in place.

-- Search keeps notes on contacts only; messages leave the index.
DROP TRIGGER IF EXISTS messages_search_insert;
DROP TRIGGER IF EXISTS messages_search_update;
DROP TRIGGER IF EXISTS messages_search_delete;
DROP TRIGGER IF EXISTS notes_search_insert;
DROP TRIGGER IF EXISTS notes_search_update;
DROP TRIGGER IF EXISTS notes_search_delete;

-- The revision moves once when entries are removed (a new database has none).
UPDATE search_source_revision SET revision = revision + 1
WHERE singleton = 1
  AND EXISTS (SELECT 1 FROM search_index
              WHERE entity_type = 'message'
                 OR (entity_type = 'note'
                     AND entity_id NOT IN (SELECT id FROM notes WHERE entity_type = 'contact')));

DELETE FROM search_index WHERE entity_type = 'message';
DELETE FROM search_index
WHERE entity_type = 'note'
  AND entity_id NOT IN (SELECT id FROM notes WHERE entity_type = 'contact');
DELETE FROM search_index_staging WHERE entity_type = 'message';
DELETE FROM search_index_staging
WHERE entity_type = 'note'
  AND entity_id NOT IN (SELECT id FROM notes WHERE entity_type = 'contact');

CREATE TRIGGER notes_search_insert AFTER INSERT ON notes
WHEN new.entity_type = 'contact' AND new.deleted_at IS NULL
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('note', new.id, new.note_type, new.entity_type, new.body);
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER notes_search_update AFTER UPDATE ON notes
BEGIN
    DELETE FROM search_index WHERE entity_type = 'note' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'note', new.id, new.note_type, new.entity_type, new.body
    WHERE new.entity_type = 'contact' AND new.deleted_at IS NULL;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER notes_search_delete AFTER DELETE ON notes
BEGIN
    DELETE FROM search_index WHERE entity_type = 'note' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Outbound messages whose fate is unknown.
UPDATE messages SET status = 'ambiguous', updated_at = unixepoch() * 1000
WHERE direction = 'outbound' AND status IN ('pending', 'sending');

UPDATE conversations
SET archived_at = coalesce(archived_at, unixepoch() * 1000), unread_count = 0,
    updated_at = unixepoch() * 1000;

UPDATE followups
SET status = 'cancelled', notification_requested = 0, completed_at = NULL,
    updated_at = unixepoch() * 1000
WHERE status = 'pending' OR notification_requested <> 0;

UPDATE jobs
SET status = 'cancelled',
    completed_at = unixepoch() * 1000,
    updated_at = unixepoch() * 1000,
    last_error_code = 'FEATURE_REMOVED',
    last_error_detail_safe = 'Follow-up reminders were retired from Parlivo.',
    last_error_retryable = 0,
    lease_owner = NULL,
    lease_until = NULL,
    pause_requested = 0,
    cancel_requested = 0
WHERE status IN ('pending', 'running', 'paused')
  AND id IN (SELECT job_id FROM reminder_jobs WHERE entity_type = 'followup');

DELETE FROM reminder_jobs WHERE entity_type = 'followup';

-- Workflows whose active version creates follow-ups or sets a conversation status.
UPDATE automation_workflows SET is_enabled = 0, updated_at = unixepoch() * 1000
WHERE is_enabled <> 0
  AND EXISTS (
      SELECT 1 FROM automation_versions v, json_tree(v.graph_json) node
      WHERE v.workflow_id = automation_workflows.id
        AND v.version = automation_workflows.active_version
        AND node.type = 'text'
        AND node.value IN ('create_followup', 'create_follow_up', 'set_status',
                           'set_conversation_status'));
