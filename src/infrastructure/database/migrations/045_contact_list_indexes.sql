-- The contact list at a million contacts: the company in the contact's search row,
-- a substring index over identifiers, per-view contact counts kept by triggers, and
-- indexes that let the list walk a view in its sort order and test a search hit
-- without reading the contact row.

-- 1. The contact's search row also carries the company, so a company name finds it.
DROP TRIGGER IF EXISTS contacts_search_insert;
DROP TRIGGER IF EXISTS contacts_search_update;

DELETE FROM search_index WHERE entity_type = 'contact';

INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
SELECT rowid, 'contact', id, display_name, coalesce(email, ''),
       trim(coalesce(first_name, '') || ' ' || coalesce(last_name, '') || ' '
            || coalesce(job_title, '') || ' ' || coalesce(company, ''))
FROM contacts
WHERE archived_at IS NULL AND deleted_at IS NULL;

CREATE TRIGGER contacts_search_insert AFTER INSERT ON contacts
WHEN new.archived_at IS NULL AND new.deleted_at IS NULL
BEGIN
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    VALUES (new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
            trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '') || ' '
                 || coalesce(new.job_title, '') || ' ' || coalesce(new.company, '')));
END;

CREATE TRIGGER contacts_search_update AFTER UPDATE ON contacts
BEGIN
    DELETE FROM search_index
    WHERE rowid = old.rowid AND entity_type = 'contact' AND entity_id = old.id;
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    SELECT new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
           trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '') || ' '
                || coalesce(new.job_title, '') || ' ' || coalesce(new.company, ''))
    WHERE new.archived_at IS NULL AND new.deleted_at IS NULL;
END;

-- 2. Trigram index over the identifier values: answers "contains this text" for three
-- characters or more without reading every identifier. It keeps no copy of the text
-- (the identifiers table is its content) and its rowid is the identifier's rowid. It
-- only proposes candidates; the list re-checks each with LIKE on the identifier row.
CREATE VIRTUAL TABLE contact_identifier_fragments USING fts5(
    normalized_value,
    raw_value,
    content = 'contact_identifiers',
    content_rowid = 'rowid',
    tokenize = 'trigram'
);
INSERT INTO contact_identifier_fragments(contact_identifier_fragments) VALUES ('rebuild');

CREATE TRIGGER contact_identifiers_fragments_insert AFTER INSERT ON contact_identifiers
BEGIN
    INSERT INTO contact_identifier_fragments(rowid, normalized_value, raw_value)
    VALUES (new.rowid, new.normalized_value, new.raw_value);
END;

CREATE TRIGGER contact_identifiers_fragments_delete AFTER DELETE ON contact_identifiers
BEGIN
    INSERT INTO contact_identifier_fragments(contact_identifier_fragments, rowid, normalized_value, raw_value)
    VALUES ('delete', old.rowid, old.normalized_value, old.raw_value);
END;

CREATE TRIGGER contact_identifiers_fragments_update AFTER UPDATE OF normalized_value, raw_value
ON contact_identifiers
WHEN old.normalized_value IS NOT new.normalized_value OR old.raw_value IS NOT new.raw_value
BEGIN
    INSERT INTO contact_identifier_fragments(contact_identifier_fragments, rowid, normalized_value, raw_value)
    VALUES ('delete', old.rowid, old.normalized_value, old.raw_value);
    INSERT INTO contact_identifier_fragments(rowid, normalized_value, raw_value)
    VALUES (new.rowid, new.normalized_value, new.raw_value);
END;

-- 3. How many contacts each list view holds, per value of the list's exact filters
-- (consent state, calling code, lead source; '' for none), so that the total of an
-- unsearched list is a sum over a few rows instead of a walk over every contact.
CREATE TABLE contact_list_counts (
    workspace_id TEXT NOT NULL,
    lifecycle TEXT NOT NULL CHECK (lifecycle IN ('active', 'archived', 'deleted')),
    consent_state TEXT NOT NULL,
    country_code TEXT NOT NULL,
    source_id TEXT NOT NULL,
    contact_count INTEGER NOT NULL,
    PRIMARY KEY (workspace_id, lifecycle, consent_state, country_code, source_id)
) WITHOUT ROWID;

INSERT INTO contact_list_counts(workspace_id, lifecycle, consent_state, country_code, source_id, contact_count)
SELECT workspace_id,
       CASE WHEN deleted_at IS NOT NULL THEN 'deleted' WHEN archived_at IS NOT NULL THEN 'archived'
            ELSE 'active' END,
       consent_state, coalesce(country_code, ''), coalesce(source_id, ''), count(*)
FROM contacts
GROUP BY 1, 2, 3, 4, 5;

CREATE TRIGGER contacts_list_count_insert AFTER INSERT ON contacts
BEGIN
    INSERT INTO contact_list_counts(workspace_id, lifecycle, consent_state, country_code, source_id,
                                    contact_count)
    VALUES (new.workspace_id,
            CASE WHEN new.deleted_at IS NOT NULL THEN 'deleted' WHEN new.archived_at IS NOT NULL THEN 'archived'
                 ELSE 'active' END,
            new.consent_state, coalesce(new.country_code, ''), coalesce(new.source_id, ''), 1)
    ON CONFLICT (workspace_id, lifecycle, consent_state, country_code, source_id)
    DO UPDATE SET contact_count = contact_count + 1;
END;

CREATE TRIGGER contacts_list_count_delete AFTER DELETE ON contacts
BEGIN
    UPDATE contact_list_counts SET contact_count = contact_count - 1
    WHERE workspace_id = old.workspace_id
      AND lifecycle = CASE WHEN old.deleted_at IS NOT NULL THEN 'deleted'
                           WHEN old.archived_at IS NOT NULL THEN 'archived' ELSE 'active' END
      AND consent_state = old.consent_state
      AND country_code = coalesce(old.country_code, '')
      AND source_id = coalesce(old.source_id, '');
END;

CREATE TRIGGER contacts_list_count_update
AFTER UPDATE OF workspace_id, archived_at, deleted_at, consent_state, country_code, source_id ON contacts
WHEN old.workspace_id IS NOT new.workspace_id
  OR (old.archived_at IS NULL) <> (new.archived_at IS NULL)
  OR (old.deleted_at IS NULL) <> (new.deleted_at IS NULL)
  OR old.consent_state IS NOT new.consent_state
  OR coalesce(old.country_code, '') <> coalesce(new.country_code, '')
  OR coalesce(old.source_id, '') <> coalesce(new.source_id, '')
BEGIN
    UPDATE contact_list_counts SET contact_count = contact_count - 1
    WHERE workspace_id = old.workspace_id
      AND lifecycle = CASE WHEN old.deleted_at IS NOT NULL THEN 'deleted'
                           WHEN old.archived_at IS NOT NULL THEN 'archived' ELSE 'active' END
      AND consent_state = old.consent_state
      AND country_code = coalesce(old.country_code, '')
      AND source_id = coalesce(old.source_id, '');
    INSERT INTO contact_list_counts(workspace_id, lifecycle, consent_state, country_code, source_id,
                                    contact_count)
    VALUES (new.workspace_id,
            CASE WHEN new.deleted_at IS NOT NULL THEN 'deleted' WHEN new.archived_at IS NOT NULL THEN 'archived'
                 ELSE 'active' END,
            new.consent_state, coalesce(new.country_code, ''), coalesce(new.source_id, ''), 1)
    ON CONFLICT (workspace_id, lifecycle, consent_state, country_code, source_id)
    DO UPDATE SET contact_count = contact_count + 1;
END;

-- 4. The lifecycle prefix alone (its entries end with the rowid): tests whether a search
-- hit is in an active view without reading the contact row. And the active view in name
-- order, so a name-sorted page stops after its own rows.
CREATE INDEX idx_contacts_list_lifecycle ON contacts(workspace_id, deleted_at, archived_at);
CREATE INDEX idx_contacts_list_name
    ON contacts(workspace_id, deleted_at, archived_at, display_name COLLATE NOCASE, id);
