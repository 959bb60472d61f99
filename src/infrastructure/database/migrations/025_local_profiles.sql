-- Profile change times and archiving; the active profile of the workspace.
ALTER TABLE local_profiles ADD COLUMN updated_at INTEGER;
ALTER TABLE local_profiles ADD COLUMN archived_at INTEGER;
UPDATE local_profiles SET updated_at = created_at WHERE updated_at IS NULL;

CREATE TABLE workspace_profile_context (
    workspace_id TEXT PRIMARY KEY REFERENCES workspaces(id) ON DELETE CASCADE,
    active_profile_id TEXT NOT NULL REFERENCES local_profiles(id) ON DELETE RESTRICT,
    updated_at INTEGER NOT NULL
);

INSERT INTO workspace_profile_context(workspace_id, active_profile_id, updated_at)
SELECT p.workspace_id, p.id, unixepoch() * 1000
FROM local_profiles p
WHERE p.workspace_id = 'local' AND p.is_active = 1 AND p.archived_at IS NULL
ORDER BY CASE WHEN p.role = 'owner' THEN 0 ELSE 1 END, p.created_at, p.id
LIMIT 1;

ALTER TABLE followups ADD COLUMN assigned_profile_id TEXT
    REFERENCES local_profiles(id) ON DELETE SET NULL;

CREATE INDEX idx_local_profiles_workspace
    ON local_profiles(workspace_id, archived_at, role, display_name COLLATE NOCASE);
CREATE INDEX idx_contacts_assigned_profile
    ON contacts(workspace_id, assigned_profile_id, archived_at, deleted_at, updated_at DESC);
