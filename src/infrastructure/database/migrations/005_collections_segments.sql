-- Tag, list and segment indexes; segment rule-set guards.
CREATE INDEX IF NOT EXISTS idx_tags_workspace_name ON tags(workspace_id, name COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_tags_workspace_category
    ON tags(workspace_id, category, name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_contact_tags_contact_lookup ON contact_tags(contact_id, tag_id);
CREATE INDEX IF NOT EXISTS idx_customer_lists_lifecycle
    ON customer_lists(workspace_id, archived_at, updated_at DESC, id);
CREATE INDEX IF NOT EXISTS idx_customer_lists_name
    ON customer_lists(workspace_id, name COLLATE NOCASE, id);
CREATE INDEX IF NOT EXISTS idx_customer_list_members_contact
    ON customer_list_members(contact_id, list_id);
CREATE INDEX IF NOT EXISTS idx_segments_workspace ON segments(workspace_id, archived_at, name);

CREATE TRIGGER segments_validate_insert BEFORE INSERT ON segments
WHEN NOT json_valid(new.rule_set_json)
  OR json_type(new.rule_set_json) IS NOT 'object'
  OR json_type(new.rule_set_json, '$.combinator') IS NOT 'text'
  OR json_extract(new.rule_set_json, '$.combinator') NOT IN ('and', 'or')
  OR json_type(new.rule_set_json, '$.rules') IS NOT 'array'
  OR json_array_length(new.rule_set_json, '$.rules') NOT BETWEEN 1 AND 10
BEGIN
    SELECT RAISE(ABORT, 'invalid segment rule set');
END;

CREATE TRIGGER segments_validate_update BEFORE UPDATE OF rule_set_json ON segments
WHEN NOT json_valid(new.rule_set_json)
  OR json_type(new.rule_set_json) IS NOT 'object'
  OR json_type(new.rule_set_json, '$.combinator') IS NOT 'text'
  OR json_extract(new.rule_set_json, '$.combinator') NOT IN ('and', 'or')
  OR json_type(new.rule_set_json, '$.rules') IS NOT 'array'
  OR json_array_length(new.rule_set_json, '$.rules') NOT BETWEEN 1 AND 10
BEGIN
    SELECT RAISE(ABORT, 'invalid segment rule set');
END;
