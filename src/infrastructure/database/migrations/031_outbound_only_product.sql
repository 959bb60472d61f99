-- The product only sends: incoming-message features are switched off in place.
UPDATE autoreply_rules SET is_enabled = 0, updated_at = unixepoch() * 1000 WHERE is_enabled <> 0;

UPDATE autoreply_executions
SET status = 'needs_review', last_error_code = 'FEATURE_REMOVED'
WHERE status = 'running';

UPDATE autoreply_action_runs
SET status = 'needs_review', last_error_code = 'FEATURE_REMOVED'
WHERE status IN ('pending', 'running');

-- Workflows whose active version is started by an incoming message or a captured lead.
UPDATE automation_workflows SET is_enabled = 0, updated_at = unixepoch() * 1000
WHERE is_enabled <> 0
  AND EXISTS (
      SELECT 1 FROM automation_versions v, json_tree(v.graph_json) node
      WHERE v.workflow_id = automation_workflows.id
        AND v.version = automation_workflows.active_version
        AND node.type = 'text'
        AND node.value IN ('message_received', 'message.received', 'incoming_message',
                           'inbound_message', 'lead_captured', 'lead.captured'));

UPDATE lead_capture_settings SET auto_create_unknown = 0, updated_at = unixepoch() * 1000
WHERE workspace_id = 'local';
-- The built-in manual source exists on every database that has been opened before; the
-- reference is only moved when it does, so the foreign key cannot fail.
UPDATE lead_capture_settings SET default_source_id = 'source-manual'
WHERE workspace_id = 'local'
  AND EXISTS (SELECT 1 FROM lead_sources WHERE id = 'source-manual');

UPDATE lead_sources
SET archived_at = coalesce(archived_at, unixepoch() * 1000), updated_at = unixepoch() * 1000
WHERE source_key = 'whatsapp_inbound';

UPDATE consent_settings SET opt_out_keywords_json = '[]' WHERE opt_out_keywords_json <> '[]';

UPDATE account_capabilities
SET supports_background_receive = 0, supports_read_actions = 0, updated_at = unixepoch() * 1000
WHERE supports_background_receive <> 0 OR supports_read_actions <> 0;
