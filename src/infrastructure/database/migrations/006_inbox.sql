-- Inbox indexes, message search updates and inbox guards.
CREATE INDEX idx_conversations_workspace_status
    ON conversations(workspace_id, archived_at, status, latest_message_at DESC);
CREATE INDEX idx_conversations_contact ON conversations(contact_id);
CREATE INDEX idx_messages_account_time ON messages(account_id, occurred_at DESC);
CREATE INDEX idx_message_attachments_message ON message_attachments(message_id);
CREATE UNIQUE INDEX idx_message_reactions_sender
    ON message_reactions(message_id, sender_identifier) WHERE sender_identifier IS NOT NULL;
CREATE INDEX idx_notes_entity_pinned
    ON notes(entity_type, entity_id, deleted_at, is_pinned DESC, updated_at DESC, id DESC);
CREATE INDEX idx_followups_contact_due ON followups(contact_id, status, due_at);
CREATE INDEX idx_deals_stage_board ON deals(stage_id, archived_at, updated_at DESC);

CREATE TRIGGER messages_search_update AFTER UPDATE OF body, sender_identifier ON messages
BEGIN
    DELETE FROM search_index WHERE entity_type = 'message' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'message', new.id, '', coalesce(new.sender_identifier, ''), new.body
    WHERE new.body IS NOT NULL;
END;

CREATE TRIGGER conversations_unread_insert_guard BEFORE INSERT ON conversations
WHEN new.unread_count < 0
BEGIN
    SELECT RAISE(ABORT, 'conversation unread count cannot be negative');
END;

CREATE TRIGGER conversations_unread_update_guard BEFORE UPDATE OF unread_count ON conversations
WHEN new.unread_count < 0
BEGIN
    SELECT RAISE(ABORT, 'conversation unread count cannot be negative');
END;

CREATE TRIGGER messages_type_insert_guard BEFORE INSERT ON messages
WHEN new.message_type NOT IN ('text', 'image', 'video', 'document', 'voice', 'sticker',
                              'location', 'contact', 'system', 'unsupported')
BEGIN
    SELECT RAISE(ABORT, 'invalid message type');
END;

CREATE TRIGGER messages_type_update_guard BEFORE UPDATE OF message_type ON messages
WHEN new.message_type NOT IN ('text', 'image', 'video', 'document', 'voice', 'sticker',
                              'location', 'contact', 'system', 'unsupported')
BEGIN
    SELECT RAISE(ABORT, 'invalid message type');
END;

CREATE TRIGGER messages_status_insert_guard BEFORE INSERT ON messages
WHEN new.status NOT IN ('received', 'queued', 'sending', 'sent', 'acknowledged', 'delivered',
                        'read', 'failed', 'ambiguous', 'unsupported')
BEGIN
    SELECT RAISE(ABORT, 'invalid message status');
END;

CREATE TRIGGER messages_status_update_guard BEFORE UPDATE OF status ON messages
WHEN new.status NOT IN ('received', 'queued', 'sending', 'sent', 'acknowledged', 'delivered',
                        'read', 'failed', 'ambiguous', 'unsupported')
BEGIN
    SELECT RAISE(ABORT, 'invalid message status');
END;

CREATE TRIGGER message_attachments_path_insert_guard BEFORE INSERT ON message_attachments
WHEN length(trim(new.safe_relative_path)) = 0
  OR substr(new.safe_relative_path, 1, 1) IN ('/', '\')
  OR new.safe_relative_path GLOB '[A-Za-z]:*'
  OR instr(new.safe_relative_path, '\') > 0
  OR ('/' || new.safe_relative_path || '/') GLOB '*/./*'
  OR ('/' || new.safe_relative_path || '/') GLOB '*/../*'
BEGIN
    SELECT RAISE(ABORT, 'unsafe attachment path');
END;

CREATE TRIGGER message_attachments_path_update_guard
BEFORE UPDATE OF safe_relative_path ON message_attachments
WHEN length(trim(new.safe_relative_path)) = 0
  OR substr(new.safe_relative_path, 1, 1) IN ('/', '\')
  OR new.safe_relative_path GLOB '[A-Za-z]:*'
  OR instr(new.safe_relative_path, '\') > 0
  OR ('/' || new.safe_relative_path || '/') GLOB '*/./*'
  OR ('/' || new.safe_relative_path || '/') GLOB '*/../*'
BEGIN
    SELECT RAISE(ABORT, 'unsafe attachment path');
END;
