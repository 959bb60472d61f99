-- A bulk writer (the contact import) may hold back the upkeep of the two full-text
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
