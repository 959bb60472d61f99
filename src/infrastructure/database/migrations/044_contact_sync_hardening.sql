-- Contact fields carried by contact sync; contact search body with the job title.
ALTER TABLE contacts ADD COLUMN is_incomplete INTEGER NOT NULL DEFAULT 0
    CHECK (is_incomplete IN (0, 1));
ALTER TABLE contacts ADD COLUMN portable_telegram_username TEXT;
ALTER TABLE contacts ADD COLUMN portable_telegram_user_id TEXT;
ALTER TABLE contacts ADD COLUMN portable_payment_terms_days INTEGER
    CHECK (portable_payment_terms_days IS NULL OR portable_payment_terms_days BETWEEN 0 AND 3650);

DROP TRIGGER IF EXISTS contacts_search_insert;
DROP TRIGGER IF EXISTS contacts_search_update;

DELETE FROM search_index WHERE entity_type = 'contact';

-- The index row of a contact carries the contact's rowid (see version 38).
INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
SELECT rowid, 'contact', id, display_name, coalesce(email, ''),
       trim(coalesce(first_name, '') || ' ' || coalesce(last_name, '') || ' '
            || coalesce(job_title, ''))
FROM contacts
WHERE archived_at IS NULL AND deleted_at IS NULL;

CREATE TRIGGER contacts_search_insert AFTER INSERT ON contacts
WHEN new.archived_at IS NULL AND new.deleted_at IS NULL
BEGIN
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    VALUES (new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
            trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '') || ' '
                 || coalesce(new.job_title, '')));
END;

CREATE TRIGGER contacts_search_update AFTER UPDATE ON contacts
BEGIN
    DELETE FROM search_index
    WHERE rowid = old.rowid AND entity_type = 'contact' AND entity_id = old.id;
    INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body)
    SELECT new.rowid, 'contact', new.id, new.display_name, coalesce(new.email, ''),
           trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '') || ' '
                || coalesce(new.job_title, ''))
    WHERE new.archived_at IS NULL AND new.deleted_at IS NULL;
END;
