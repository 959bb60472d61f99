-- Reusable attachments; template and quick-reply variables, attachments and guards.
CREATE TABLE reusable_attachments (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    original_filename TEXT NOT NULL,
    safe_relative_path TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    byte_size INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('image', 'video', 'document', 'voice')),
    created_at INTEGER NOT NULL,
    archived_at INTEGER,
    UNIQUE (workspace_id, safe_relative_path)
);

CREATE INDEX idx_reusable_attachments_active
    ON reusable_attachments(workspace_id, archived_at, created_at DESC, id DESC);

ALTER TABLE message_templates ADD COLUMN variables_json TEXT NOT NULL DEFAULT '[]'
    CHECK (json_valid(variables_json));
ALTER TABLE message_templates ADD COLUMN attachment_id TEXT
    REFERENCES reusable_attachments(id) ON DELETE SET NULL;

ALTER TABLE quick_replies ADD COLUMN missing_value_behavior TEXT NOT NULL DEFAULT 'block';
ALTER TABLE quick_replies ADD COLUMN attachment_id TEXT
    REFERENCES reusable_attachments(id) ON DELETE SET NULL;
ALTER TABLE quick_replies ADD COLUMN archived_at INTEGER;

UPDATE quick_replies SET category = 'General'
WHERE category IS NULL OR length(trim(category)) = 0;

CREATE INDEX idx_message_templates_browse
    ON message_templates(workspace_id, archived_at, category COLLATE NOCASE, updated_at DESC, id DESC);
CREATE INDEX idx_quick_replies_browse
    ON quick_replies(workspace_id, archived_at, category COLLATE NOCASE, updated_at DESC, id DESC);

CREATE TRIGGER message_templates_phase10_validate_insert BEFORE INSERT ON message_templates
WHEN length(trim(new.name)) = 0 OR length(new.name) > 120
  OR length(trim(new.category)) = 0 OR length(new.category) > 80
  OR length(trim(new.body)) = 0 OR length(new.body) > 10000
  OR new.missing_value_behavior NOT IN ('block', 'keep', 'empty')
  OR NOT json_valid(new.variables_json)
  OR json_type(new.variables_json) <> 'array'
BEGIN
    SELECT RAISE(ABORT, 'invalid message template');
END;

CREATE TRIGGER message_templates_phase10_validate_update
BEFORE UPDATE OF name, category, body, missing_value_behavior, variables_json ON message_templates
WHEN length(trim(new.name)) = 0 OR length(new.name) > 120
  OR length(trim(new.category)) = 0 OR length(new.category) > 80
  OR length(trim(new.body)) = 0 OR length(new.body) > 10000
  OR new.missing_value_behavior NOT IN ('block', 'keep', 'empty')
  OR NOT json_valid(new.variables_json)
  OR json_type(new.variables_json) <> 'array'
BEGIN
    SELECT RAISE(ABORT, 'invalid message template');
END;

CREATE TRIGGER quick_replies_phase10_validate_insert BEFORE INSERT ON quick_replies
WHEN length(trim(new.shortcut)) < 2 OR length(new.shortcut) > 40
  OR substr(new.shortcut, 1, 1) != '/'
  OR new.category IS NULL OR length(trim(new.category)) = 0 OR length(new.category) > 80
  OR length(trim(new.body)) = 0 OR length(new.body) > 4000
  OR new.missing_value_behavior NOT IN ('block', 'keep', 'empty')
  OR NOT json_valid(new.variables_json)
  OR json_type(new.variables_json) <> 'array'
  OR new.is_active NOT IN (0, 1)
BEGIN
    SELECT RAISE(ABORT, 'invalid quick reply');
END;

CREATE TRIGGER quick_replies_phase10_validate_update
BEFORE UPDATE OF shortcut, category, body, missing_value_behavior, variables_json, is_active
ON quick_replies
WHEN length(trim(new.shortcut)) < 2 OR length(new.shortcut) > 40
  OR substr(new.shortcut, 1, 1) != '/'
  OR new.category IS NULL OR length(trim(new.category)) = 0 OR length(new.category) > 80
  OR length(trim(new.body)) = 0 OR length(new.body) > 4000
  OR new.missing_value_behavior NOT IN ('block', 'keep', 'empty')
  OR NOT json_valid(new.variables_json)
  OR json_type(new.variables_json) <> 'array'
  OR new.is_active NOT IN (0, 1)
BEGIN
    SELECT RAISE(ABORT, 'invalid quick reply');
END;

CREATE TRIGGER reusable_attachments_phase10_validate_insert BEFORE INSERT ON reusable_attachments
WHEN length(trim(new.original_filename)) = 0 OR length(new.original_filename) > 255
  OR length(trim(new.safe_relative_path)) = 0 OR length(new.safe_relative_path) > 300
  OR substr(new.safe_relative_path, 1, 1) IN ('/', '\')
  OR instr(new.safe_relative_path, '..') > 0
  OR instr(new.safe_relative_path, '\') > 0
  OR instr(new.safe_relative_path, ':') > 0
  OR length(trim(new.mime_type)) = 0 OR length(new.mime_type) > 120
  OR new.byte_size < 1 OR new.byte_size > 104857600
  OR new.kind NOT IN ('image', 'video', 'document', 'voice')
BEGIN
    SELECT RAISE(ABORT, 'invalid reusable attachment');
END;
