-- Starred, pinned and locally deleted messages.
ALTER TABLE messages ADD COLUMN is_starred INTEGER NOT NULL DEFAULT 0 CHECK (is_starred IN (0, 1));
ALTER TABLE messages ADD COLUMN pinned_at INTEGER;
ALTER TABLE messages ADD COLUMN deleted_locally_at INTEGER;

CREATE INDEX idx_messages_starred ON messages(conversation_id, is_starred, occurred_at DESC)
    WHERE is_starred = 1;
CREATE INDEX idx_messages_pinned ON messages(conversation_id, pinned_at DESC)
    WHERE pinned_at IS NOT NULL;

CREATE TRIGGER messages_rich_state_guard
BEFORE UPDATE OF is_starred, pinned_at, deleted_locally_at ON messages
WHEN new.is_starred NOT IN (0, 1)
  OR (new.pinned_at IS NOT NULL AND new.pinned_at < 0)
  OR (new.deleted_locally_at IS NOT NULL AND new.deleted_locally_at < 0)
BEGIN
    SELECT RAISE(ABORT, 'invalid rich message state');
END;
