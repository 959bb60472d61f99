-- Global search: every searchable record in one index, a revision counter and rebuild history.
DROP TRIGGER IF EXISTS contacts_search_insert;
DROP TRIGGER IF EXISTS contacts_search_update;
DROP TRIGGER IF EXISTS contacts_search_delete;
DROP TRIGGER IF EXISTS messages_search_insert;
DROP TRIGGER IF EXISTS messages_search_update;
DROP TRIGGER IF EXISTS messages_search_delete;
DROP TRIGGER IF EXISTS notes_search_insert;
DROP TRIGGER IF EXISTS notes_search_update;
DROP TRIGGER IF EXISTS notes_search_delete;

CREATE TABLE search_source_revision (
    singleton INTEGER PRIMARY KEY CHECK (singleton = 1),
    revision INTEGER NOT NULL DEFAULT 0
);
INSERT INTO search_source_revision(singleton, revision) VALUES (1, 0);

CREATE VIRTUAL TABLE search_index_staging USING fts5(
    rebuild_id UNINDEXED,
    entity_type UNINDEXED,
    entity_id UNINDEXED,
    title,
    subtitle,
    body,
    tokenize = 'unicode61 remove_diacritics 2'
);

CREATE TABLE search_rebuilds (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    job_id TEXT NOT NULL UNIQUE REFERENCES jobs(id) ON DELETE CASCADE,
    status TEXT NOT NULL CHECK (status IN (
        'queued', 'running', 'paused', 'completed', 'failed', 'cancelled')),
    source_revision INTEGER,
    indexed_count INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    completed_at INTEGER
);
CREATE INDEX idx_search_rebuilds_status
    ON search_rebuilds(workspace_id, status, created_at DESC);

-- Refill from every source.
DELETE FROM search_index;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'contact', id, display_name, coalesce(email, ''),
       trim(first_name || ' ' || last_name || ' ' || coalesce(job_title, '') || ' ' || coalesce(company, ''))
FROM contacts WHERE deleted_at IS NULL;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'company', id, company, display_name, ''
FROM contacts WHERE deleted_at IS NULL AND length(trim(coalesce(company, ''))) > 0;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'phone', id, normalized_value, contact_id, raw_value
FROM contact_identifiers WHERE identifier_type = 'phone';

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'message', id, '', coalesce(sender_identifier, ''), body
FROM messages WHERE body IS NOT NULL;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'note', id, note_type, entity_type, body FROM notes WHERE deleted_at IS NULL;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'tag', id, name, coalesce(category, ''), '' FROM tags;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'campaign', id, name, status, message_body FROM campaigns WHERE archived_at IS NULL;

INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
SELECT 'deal', id, title, status, coalesce(note, '') FROM deals WHERE archived_at IS NULL;

-- Contacts (with their company) ------------------------------------------------------
CREATE TRIGGER contacts_search_insert AFTER INSERT ON contacts
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'contact', new.id, new.display_name, coalesce(new.email, ''),
           trim(new.first_name || ' ' || new.last_name || ' ' || coalesce(new.job_title, '')
                || ' ' || coalesce(new.company, ''))
    WHERE new.deleted_at IS NULL;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'company', new.id, new.company, new.display_name, ''
    WHERE new.deleted_at IS NULL AND length(trim(coalesce(new.company, ''))) > 0;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER contacts_search_update AFTER UPDATE ON contacts
BEGIN
    DELETE FROM search_index WHERE entity_type IN ('contact', 'company') AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'contact', new.id, new.display_name, coalesce(new.email, ''),
           trim(new.first_name || ' ' || new.last_name || ' ' || coalesce(new.job_title, '')
                || ' ' || coalesce(new.company, ''))
    WHERE new.deleted_at IS NULL;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'company', new.id, new.company, new.display_name, ''
    WHERE new.deleted_at IS NULL AND length(trim(coalesce(new.company, ''))) > 0;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER contacts_search_delete AFTER DELETE ON contacts
BEGIN
    DELETE FROM search_index WHERE entity_type IN ('contact', 'company') AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Phone identifiers ----------------------------------------------------------------------
CREATE TRIGGER contact_identifiers_search_insert AFTER INSERT ON contact_identifiers
WHEN new.identifier_type = 'phone'
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('phone', new.id, new.normalized_value, new.contact_id, new.raw_value);
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER contact_identifiers_search_update AFTER UPDATE ON contact_identifiers
BEGIN
    DELETE FROM search_index WHERE entity_type = 'phone' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'phone', new.id, new.normalized_value, new.contact_id, new.raw_value
    WHERE new.identifier_type = 'phone';
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER contact_identifiers_search_delete AFTER DELETE ON contact_identifiers
BEGIN
    DELETE FROM search_index WHERE entity_type = 'phone' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Messages ----------------------------------------------------------------------------------
CREATE TRIGGER messages_search_insert AFTER INSERT ON messages
WHEN new.body IS NOT NULL
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('message', new.id, '', coalesce(new.sender_identifier, ''), new.body);
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER messages_search_update AFTER UPDATE OF body, sender_identifier ON messages
BEGIN
    DELETE FROM search_index WHERE entity_type = 'message' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'message', new.id, '', coalesce(new.sender_identifier, ''), new.body
    WHERE new.body IS NOT NULL;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER messages_search_delete AFTER DELETE ON messages
BEGIN
    DELETE FROM search_index WHERE entity_type = 'message' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Notes ---------------------------------------------------------------------------------------
CREATE TRIGGER notes_search_insert AFTER INSERT ON notes
WHEN new.deleted_at IS NULL
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('note', new.id, new.note_type, new.entity_type, new.body);
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER notes_search_update AFTER UPDATE ON notes
BEGIN
    DELETE FROM search_index WHERE entity_type = 'note' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'note', new.id, new.note_type, new.entity_type, new.body WHERE new.deleted_at IS NULL;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER notes_search_delete AFTER DELETE ON notes
BEGIN
    DELETE FROM search_index WHERE entity_type = 'note' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Tags ------------------------------------------------------------------------------------------
CREATE TRIGGER tags_search_insert AFTER INSERT ON tags
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('tag', new.id, new.name, coalesce(new.category, ''), '');
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER tags_search_update AFTER UPDATE ON tags
BEGIN
    DELETE FROM search_index WHERE entity_type = 'tag' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('tag', new.id, new.name, coalesce(new.category, ''), '');
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER tags_search_delete AFTER DELETE ON tags
BEGIN
    DELETE FROM search_index WHERE entity_type = 'tag' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Campaigns ---------------------------------------------------------------------------------------
CREATE TRIGGER campaigns_search_insert AFTER INSERT ON campaigns
WHEN new.archived_at IS NULL
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('campaign', new.id, new.name, new.status, new.message_body);
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER campaigns_search_update
AFTER UPDATE OF name, status, message_body, archived_at ON campaigns
BEGIN
    DELETE FROM search_index WHERE entity_type = 'campaign' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'campaign', new.id, new.name, new.status, new.message_body WHERE new.archived_at IS NULL;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER campaigns_search_delete AFTER DELETE ON campaigns
BEGIN
    DELETE FROM search_index WHERE entity_type = 'campaign' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

-- Deals ------------------------------------------------------------------------------------------------
CREATE TRIGGER deals_search_insert AFTER INSERT ON deals
WHEN new.archived_at IS NULL
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('deal', new.id, new.title, new.status, coalesce(new.note, ''));
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER deals_search_update AFTER UPDATE ON deals
BEGIN
    DELETE FROM search_index WHERE entity_type = 'deal' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    SELECT 'deal', new.id, new.title, new.status, coalesce(new.note, '') WHERE new.archived_at IS NULL;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;

CREATE TRIGGER deals_search_delete AFTER DELETE ON deals
BEGIN
    DELETE FROM search_index WHERE entity_type = 'deal' AND entity_id = old.id;
    UPDATE search_source_revision SET revision = revision + 1 WHERE singleton = 1;
END;
