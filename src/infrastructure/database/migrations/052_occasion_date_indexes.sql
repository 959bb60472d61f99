-- The occurrence search of an occasion rule looks contacts up by the month and
-- day of their birthday or of their creation date (UTC), once per day of a
-- preview or upcoming list: these indexes serve those lookups directly.
CREATE INDEX idx_contacts_birthday_month_day
    ON contacts(workspace_id, substr(birthday, 6, 5))
    WHERE archived_at IS NULL AND deleted_at IS NULL AND birthday IS NOT NULL;
CREATE INDEX idx_contacts_created_month_day
    ON contacts(workspace_id, strftime('%m-%d', created_at / 1000, 'unixepoch'))
    WHERE archived_at IS NULL AND deleted_at IS NULL;
