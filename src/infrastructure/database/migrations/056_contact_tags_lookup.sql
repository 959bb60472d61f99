-- idx_contact_tags_contact_lookup (contact_id, tag_id) holds exactly the keys of the
-- table's primary key, whose own index serves every lookup by contact the same way.
-- Every membership written paid for a fourth B-tree for nothing: adding a tag to a
-- million contacts wrote it as many times again.
DROP INDEX IF EXISTS idx_contact_tags_contact_lookup;
