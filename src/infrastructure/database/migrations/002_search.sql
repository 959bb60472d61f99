-- Full-text search over contacts, messages and notes.
CREATE VIRTUAL TABLE search_index USING fts5(
    entity_type UNINDEXED,
    entity_id UNINDEXED,
    title,
    subtitle,
    body,
    tokenize = 'unicode61 remove_diacritics 2'
);

CREATE TRIGGER contacts_search_insert AFTER INSERT ON contacts
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('contact', new.id, new.display_name, coalesce(new.email, ''),
            trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '')
                 || ' ' || coalesce(new.company, '')));
END;

CREATE TRIGGER contacts_search_update AFTER UPDATE ON contacts
BEGIN
    DELETE FROM search_index WHERE entity_type = 'contact' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('contact', new.id, new.display_name, coalesce(new.email, ''),
            trim(coalesce(new.first_name, '') || ' ' || coalesce(new.last_name, '')
                 || ' ' || coalesce(new.company, '')));
END;

CREATE TRIGGER contacts_search_delete AFTER DELETE ON contacts
BEGIN
    DELETE FROM search_index WHERE entity_type = 'contact' AND entity_id = old.id;
END;

CREATE TRIGGER messages_search_insert AFTER INSERT ON messages
WHEN new.body IS NOT NULL
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('message', new.id, '', coalesce(new.sender_identifier, ''), new.body);
END;

CREATE TRIGGER messages_search_delete AFTER DELETE ON messages
BEGIN
    DELETE FROM search_index WHERE entity_type = 'message' AND entity_id = old.id;
END;

CREATE TRIGGER notes_search_insert AFTER INSERT ON notes
BEGIN
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('note', new.id, new.note_type, new.entity_type, new.body);
END;

CREATE TRIGGER notes_search_update AFTER UPDATE ON notes
BEGIN
    DELETE FROM search_index WHERE entity_type = 'note' AND entity_id = old.id;
    INSERT INTO search_index(entity_type, entity_id, title, subtitle, body)
    VALUES ('note', new.id, new.note_type, new.entity_type, new.body);
END;

CREATE TRIGGER notes_search_delete AFTER DELETE ON notes
BEGIN
    DELETE FROM search_index WHERE entity_type = 'note' AND entity_id = old.id;
END;
