-- Deleting a campaign hides it at once (archived_at) and then deletes its rows
-- (up to a million recipients with their attempts and events, its exclusions)
-- in short transactions. A row here marks the deletion from the transaction
-- that hides the campaign until the campaign's own row goes, last, taking it by
-- the cascade: the queue worker finishes every marked deletion that a stop or
-- a kill cut short. The deletion's audit row is no mark, since the retention
-- of the audit history may remove it first.
CREATE TABLE campaign_deletions (
    campaign_id TEXT PRIMARY KEY NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,
    requested_at INTEGER NOT NULL
) WITHOUT ROWID;

-- Deletions cut short before this version. Only a deletion ever hides a
-- campaign, and a hidden campaign cannot be reached again, so every hidden
-- campaign is one, whether or not its audit row is still there.
INSERT INTO campaign_deletions(campaign_id, requested_at)
SELECT id, archived_at FROM campaigns WHERE archived_at IS NOT NULL;
