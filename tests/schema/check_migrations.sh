#!/bin/bash
# Applies every migration to a fresh database the way the migration runner does (each
# version in its own deferred transaction, foreign keys on), checks the result for
# integrity, then spot-checks constraints, guard triggers and the data changes that
# migrations make on an existing database. Exits non-zero on the first failure.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Optional arguments: a migrations directory, or (as CTest passes them) a build directory
# followed by the source directory.
migrations="$here/../../src/infrastructure/database/migrations"
for arg in "$@"; do
    if compgen -G "$arg/[0-9][0-9][0-9]_*.sql" >/dev/null; then
        migrations="$arg"
    elif compgen -G "$arg/src/infrastructure/database/migrations/[0-9][0-9][0-9]_*.sql" >/dev/null; then
        migrations="$arg/src/infrastructure/database/migrations"
    fi
done
command -v sqlite3 >/dev/null || { echo "sqlite3 CLI not found"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

sql() { # db, statements -> output (foreign keys on, stops at the first error)
    printf 'PRAGMA foreign_keys=ON;\n%s\n' "$2" | sqlite3 -bail -batch "$1" 2>&1
}

# apply db [from] [to]
apply() {
    local db=$1 from=${2:-1} to=${3:-9999} f version name out
    for f in "$migrations"/[0-9][0-9][0-9]_*.sql; do
        version=$((10#$(basename "$f" | cut -c1-3)))
        name=$(basename "$f" .sql | cut -c5-)
        (( version < from || version > to )) && continue
        out=$({
            printf 'PRAGMA foreign_keys=ON;\n'
            printf 'CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at INTEGER NOT NULL);\n'
            printf 'BEGIN DEFERRED;\n'
            cat "$f"
            printf "\n;INSERT INTO schema_migrations(version, name, applied_at) VALUES (%d, '%s', 0);\nCOMMIT;\n" "$version" "$name"
        } | sqlite3 -bail -batch "$db" 2>&1) || { echo "FAIL: version $version ($name): $out"; exit 1; }
    done
}

expect_eq() { # db, description, statements, expected output
    local got
    got=$(sql "$1" "$3")
    [[ "$got" == "$4" ]] || fail "$2: expected [$4], got [$got]"
}

expect_ok() { # db, description, statements
    local got
    got=$(sql "$1" "$3") || fail "$2: $got"
}

expect_abort() { # db, description, statements, message that must appear
    local got
    if got=$(sql "$1" "$3"); then
        fail "$2: statement succeeded, expected '$4'"
    elif [[ "$got" != *"$4"* ]]; then
        fail "$2: expected '$4', got [$got]"
    fi
}

# ---------------------------------------------------------------------------------------
# 1. A new database.
db="$work/fresh.db"
apply "$db"

expect_eq "$db" "all versions recorded" \
    "SELECT count(*), min(version), max(version) FROM schema_migrations;" "54|1|58"
expect_eq "$db" "quick check" "PRAGMA quick_check;" "ok"
expect_eq "$db" "contact_tags keeps no index repeating its primary key" \
    "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'contact_tags' ORDER BY name);" \
    "idx_contact_tags_contact_timeline idx_contact_tags_lookup sqlite_autoindex_contact_tags_1"
expect_eq "$db" "an attempt's campaign is its recipient's, whatever the writer says" "
INSERT INTO workspaces VALUES ('local', 'My workspace', 1, 1);
INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at)
VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 1);
INSERT INTO campaigns(id, workspace_id, account_id, name, status, created_at, updated_at)
VALUES ('k1', 'local', 'acc', 'One', 'running', 1, 1), ('k2', 'local', 'acc', 'Two', 'running', 1, 1);
INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status)
VALUES ('r1', 'k1', '+60123456789', 'opted_in', 'pending'), ('r2', 'k2', '+60123456789', 'opted_in', 'pending');
INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)
VALUES ('a1', 'r1', 'x1', 1, 'failed', 1);
INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at, campaign_id)
VALUES ('a2', 'r1', 'x2', 2, 'failed', 2, 'k2');
INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)
VALUES ('a3', 'r1', 'x3', 3, 'failed', 3);
UPDATE campaign_attempts SET recipient_id = 'r2' WHERE id = 'a3';
UPDATE campaign_attempts SET campaign_id = 'k2' WHERE id = 'a1';
SELECT group_concat(id || '=' || campaign_id, ' ') FROM (SELECT * FROM campaign_attempts ORDER BY id);
DELETE FROM campaigns; DELETE FROM messaging_accounts; DELETE FROM workspaces;" "a1=k1 a2=k1 a3=k2"
expect_eq "$db" "foreign key check" "SELECT count(*) FROM pragma_foreign_key_check;" "0"
expect_eq "$db" "search revision row" "SELECT singleton, revision FROM search_source_revision;" "1|0"
expect_eq "$db" "only contact search triggers remain" \
    "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE '%search%' ORDER BY name);" \
    "contacts_search_delete,contacts_search_insert,contacts_search_update"

# Seed rows the start-up code writes, enough for the checks below.
expect_ok "$db" "seed" "
INSERT INTO workspaces VALUES ('local', 'My workspace', 1, 1);
INSERT INTO lead_sources(id, workspace_id, name, is_builtin, created_at, source_key, updated_at)
VALUES ('source-manual', 'local', 'Manual entry', 1, 1, 'manual', 1);
INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at)
VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 1);
INSERT INTO message_templates(id, workspace_id, name, category, body, created_at, updated_at)
VALUES ('tpl', 'local', 'welcome', 'MARKETING', 'Hello {{first_name}}', 1, 1);"

# Constraints and guard triggers, each with the exact abort message.
expect_abort "$db" "pipeline stage probability" "
INSERT INTO pipelines(id, workspace_id, name, created_at) VALUES ('p', 'local', 'Sales', 1);
INSERT INTO pipeline_stages(id, pipeline_id, name, color, sort_order, probability) VALUES ('s', 'p', 'New', 'green', 0, 101);" \
    "invalid pipeline stage"
expect_abort "$db" "pipeline stage blank color" "
INSERT INTO pipelines(id, workspace_id, name, created_at) VALUES ('p2', 'local', 'Sales 2', 1);
INSERT INTO pipeline_stages(id, pipeline_id, name, color, sort_order) VALUES ('s2', 'p2', 'New', '  ', 0);" \
    "invalid pipeline stage"
expect_abort "$db" "blank pipeline name" \
    "INSERT INTO pipelines(id, workspace_id, name, created_at) VALUES ('p3', 'local', '   ', 1);" "invalid pipeline"
expect_abort "$db" "custom field type" \
    "INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type) VALUES ('f', 'local', 'k', 'K', 'colour');" \
    "invalid custom field type"
expect_abort "$db" "note with blank body" \
    "INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, created_at, updated_at) VALUES ('n', 'local', 'contact', 'c', 'general', '   ', 1, 1);" \
    "invalid note"
expect_abort "$db" "note of an unknown type" \
    "INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, created_at, updated_at) VALUES ('n', 'local', 'contact', 'c', 'memo', 'text', 1, 1);" \
    "invalid note"
expect_eq "$db" "notes of every known type" "
INSERT INTO notes(id, workspace_id, entity_type, entity_id, note_type, body, created_at, updated_at) VALUES
  ('nt1', 'local', 'contact', 'c', 'general', 'text', 1, 1), ('nt2', 'local', 'contact', 'c', 'call', 'text', 1, 1),
  ('nt3', 'local', 'contact', 'c', 'meeting', 'text', 1, 1), ('nt4', 'local', 'conversation', 'c', 'follow_up', 'text', 1, 1),
  ('nt5', 'local', 'contact', 'c', 'internal', 'text', 1, 1);
SELECT count(*) FROM notes WHERE id LIKE 'nt%'; DELETE FROM notes WHERE id LIKE 'nt%';" "5"
expect_abort "$db" "running job without lease" \
    "INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at) VALUES ('j', 'local', 'backup', 'running', 1, 1);" \
    "running jobs require an owner and lease"
expect_abort "$db" "job status check" \
    "INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at) VALUES ('j', 'local', 'backup', 'waiting', 1, 1);" \
    "CHECK constraint failed"
expect_abort "$db" "template name too long" \
    "INSERT INTO message_templates(id, workspace_id, name, category, body, created_at, updated_at) VALUES ('t2', 'local', printf('%.513c', 'x'), 'UTILITY', 'b', 1, 1);" \
    "invalid message template"
expect_abort "$db" "template with 65 variables" \
    "INSERT INTO message_templates(id, workspace_id, name, category, body, variables_json, created_at, updated_at) VALUES ('t3', 'local', 'n', 'UTILITY', 'b', (SELECT json_group_array(value) FROM generate_series(1, 65)), 1, 1);" \
    "invalid message template"
expect_abort "$db" "template variables not an array" \
    "INSERT INTO message_templates(id, workspace_id, name, category, body, variables_json, created_at, updated_at) VALUES ('t4', 'local', 'n', 'UTILITY', 'b', '{}', 1, 1);" \
    "invalid message template"
expect_abort "$db" "reusable attachment path escape" \
    "INSERT INTO reusable_attachments(id, workspace_id, original_filename, safe_relative_path, mime_type, byte_size, kind, created_at) VALUES ('a', 'local', 'x.png', 'templates/../x.png', 'image/png', 10, 'image', 1);" \
    "invalid reusable attachment"
expect_abort "$db" "meta template campaign without name" \
    "INSERT INTO campaigns(id, workspace_id, account_id, name, status, delivery_mode, created_at, updated_at) VALUES ('cmp', 'local', 'acc', 'C', 'draft', 'meta_template', 1, 1);" \
    "invalid campaign delivery configuration"
expect_abort "$db" "meta cloud graph version" \
    "INSERT INTO meta_cloud_accounts(account_id, waba_id, phone_number_id, graph_api_version, created_at, updated_at) VALUES ('acc', '12345', '67890', 'v24.000', 1, 1);" \
    "CHECK constraint failed"
expect_ok "$db" "meta cloud account accepted" \
    "INSERT INTO meta_cloud_accounts(account_id, waba_id, phone_number_id, graph_api_version, created_at, updated_at) VALUES ('acc', '12345', '67890', 'v24.0', 1, 1);"
expect_abort "$db" "meta cloud app id" \
    "UPDATE meta_cloud_accounts SET app_id = '12a45' WHERE account_id = 'acc';" "CHECK constraint failed"
expect_abort "$db" "occasion send time" \
    "INSERT INTO occasion_rules(id, workspace_id, account_id, name, occasion_type, date_field_key, default_template_id, send_time, created_at, updated_at) VALUES ('o', 'local', 'acc', 'Birthdays', 'birthday', 'birthday', 'tpl', '24:00', 1, 1);" \
    "invalid occasion rule"
expect_abort "$db" "sending health thresholds" \
    "INSERT INTO account_sending_health_settings(account_id, warning_failure_rate_percent, trigger_failure_rate_percent, updated_at) VALUES ('acc', 30, 30, 1);" \
    "CHECK constraint failed"
expect_abort "$db" "privacy auto-lock minutes" \
    "INSERT INTO privacy_settings(workspace_id, auto_lock_minutes, updated_at) VALUES ('local', 10, 1);" \
    "CHECK constraint failed"
expect_abort "$db" "app settings JSON" \
    "INSERT INTO app_settings VALUES ('local', 'preferences', '{oops', 1);" "CHECK constraint failed"
expect_abort "$db" "template named by an occasion rule cannot be deleted" "
INSERT INTO occasion_rules(id, workspace_id, account_id, name, occasion_type, date_field_key, default_template_id, created_at, updated_at) VALUES ('o2', 'local', 'acc', 'Birthdays', 'birthday', 'birthday', 'tpl', 1, 1);
DELETE FROM message_templates WHERE id = 'tpl';" "FOREIGN KEY constraint failed"

# Audit classification.
expect_eq "$db" "audit categories" "
INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at) VALUES
  ('a1', 'local', 'contact.created', 'contact', 'c', 'local_user', 1),
  ('a2', 'local', 'suppression.hard_failure_created', 'consent', 'x', 'local_user', 1),
  ('a3', 'local', 'sending_health.campaigns_paused', 'messaging_account', 'acc', 'system', 1),
  ('a4', 'local', 'tag.saved', 'tag', 't', 'local_user', 1),
  ('a5', 'local', 'security.app_lock.locked', 'privacy_settings', 'local', 'local_user', 1);
SELECT group_concat(event_category, ',') FROM (SELECT event_category FROM audit_events ORDER BY id);" \
    "contact,consent,sending_setting,business,security"
expect_eq "$db" "audit category of every listed entity type and event prefix" "
INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at) VALUES
  ('b01', 'local', 'x.y', 'campaign', 'e', 'system', 1),
  ('b02', 'local', 'x.y', 'campaign_recipient', 'e', 'system', 1),
  ('b03', 'local', 'x.y', 'campaign_variant', 'e', 'system', 1),
  ('b04', 'local', 'variant.x', 'other', 'e', 'system', 1),
  ('b05', 'local', 'x.y', 'contact_custom_field', 'e', 'system', 1),
  ('b06', 'local', 'x.y', 'contact_import', 'e', 'system', 1),
  ('b07', 'local', 'x.y', 'lead_source', 'e', 'system', 1),
  ('b08', 'local', 'lead_capture.x', 'other', 'e', 'system', 1),
  ('b09', 'local', 'x.y', 'suppression', 'e', 'system', 1),
  ('b10', 'local', 'opt_out.x', 'other', 'e', 'system', 1),
  ('b11', 'local', 'x.y', 'autoreply_rule', 'e', 'system', 1),
  ('b12', 'local', 'x.y', 'automation_workflow', 'e', 'system', 1),
  ('b13', 'local', 'x.y', 'workflow_execution', 'e', 'system', 1),
  ('b14', 'local', 'x.y', 'restore_record', 'e', 'system', 1),
  ('b15', 'local', 'backup.x', 'other', 'e', 'system', 1),
  ('b16', 'local', 'sending_setting.x', 'other', 'e', 'system', 1),
  ('b17', 'local', 'account.x', 'other', 'e', 'system', 1),
  ('b18', 'local', 'export.x', 'other', 'e', 'system', 1),
  ('b19', 'local', 'x.y', 'Contact', 'e', 'system', 1);
SELECT group_concat(event_category, ',') FROM (SELECT event_category FROM audit_events WHERE id LIKE 'b%' ORDER BY id);" \
    "campaign,campaign,campaign,campaign,contact,contact,contact,contact,consent,consent,automation,automation,automation,restore,backup,sending_setting,transport,security,business"

# Contact search index and its triggers.
expect_eq "$db" "contact search lifecycle" "
INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, email, job_title, created_at, updated_at)
VALUES ('c1', 'local', 'Ána', 'Lim', 'Ana Lim', 'ana@example.com', 'Buyer', 1, 1),
       ('c2', 'local', '', '', 'Nobody', NULL, NULL, 1, 1);
INSERT INTO contacts(id, workspace_id, display_name, archived_at, created_at, updated_at)
VALUES ('c3', 'local', 'Archived', 5, 1, 1);
SELECT count(*) FROM search_index;
SELECT entity_id FROM search_index WHERE search_index MATCH 'ana';
SELECT '[' || body || ']' FROM search_index WHERE entity_id = 'c2';
UPDATE contacts SET archived_at = 9 WHERE id = 'c1';
SELECT count(*) FROM search_index WHERE entity_id = 'c1';
UPDATE contacts SET archived_at = NULL WHERE id = 'c3';
SELECT entity_id FROM search_index WHERE search_index MATCH 'archived';
DELETE FROM contacts WHERE id = 'c3';
SELECT count(*) FROM search_index;" \
    "2
c1
[]
0
c3
1"

# The company is part of a contact's search row; identifier fragments and the kept
# per-view counts follow inserts, updates and deletes.
expect_eq "$db" "contact list upkeep" "
INSERT INTO contacts(id, workspace_id, display_name, company, consent_state, country_code, created_at, updated_at)
VALUES ('k1', 'local', 'Kay', 'Kedai Runcit', 'opted_in', '60', 1, 1),
       ('k2', 'local', 'Lee', NULL, 'opted_in', '60', 1, 1);
INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, created_at)
VALUES ('ki1', 'k1', 'phone', '+60 12-345 6789', '+60123456789', 1);
SELECT entity_id FROM search_index WHERE search_index MATCH 'kedai';
SELECT ci.contact_id FROM contact_identifier_fragments f JOIN contact_identifiers ci ON ci.rowid = f.rowid
WHERE contact_identifier_fragments MATCH 'raw_value : \"12-345\"';
UPDATE contact_identifiers SET raw_value = '+60 19-999 0000', normalized_value = '+60199990000' WHERE id = 'ki1';
SELECT count(*) FROM contact_identifier_fragments WHERE contact_identifier_fragments MATCH '\"345\"';
SELECT count(*) FROM contact_identifier_fragments WHERE contact_identifier_fragments MATCH 'normalized_value : \"19999\"';
SELECT contact_count FROM contact_list_counts WHERE lifecycle = 'active' AND consent_state = 'opted_in' AND country_code = '60';
UPDATE contacts SET archived_at = 5 WHERE id = 'k1';
UPDATE contacts SET country_code = NULL, updated_at = 2 WHERE id = 'k2';
SELECT lifecycle || ':' || country_code || ':' || contact_count FROM contact_list_counts
WHERE consent_state = 'opted_in' AND contact_count > 0 ORDER BY lifecycle, country_code;
DELETE FROM contacts WHERE id IN ('k1', 'k2');
SELECT count(*) FROM contact_list_counts WHERE consent_state = 'opted_in' AND contact_count <> 0;
SELECT count(*) FROM contact_identifier_fragments WHERE contact_identifier_fragments MATCH '\"19999\"';
INSERT INTO contact_identifier_fragments(contact_identifier_fragments) VALUES ('integrity-check');" \
    "k1
k1
0
1
2
active::1
archived:60:1
0
0"

# Permanently deleting a contact detaches its campaign recipients.
expect_eq "$db" "recipient snapshot and contact deletion" "
INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at) VALUES ('c9', 'local', 'Nine', 1, 1);
INSERT INTO campaigns(id, workspace_id, account_id, name, status, created_at, updated_at) VALUES ('k', 'local', 'acc', 'K', 'draft', 1, 1);
INSERT INTO campaign_recipients(id, campaign_id, contact_id, destination_normalized, consent_snapshot, status, display_name)
VALUES ('r', 'k', 'c9', '+60123456789', 'opted_in', 'pending', 'Nine');
DELETE FROM contacts WHERE id = 'c9';
SELECT coalesce(contact_id, 'null') FROM campaign_recipients WHERE id = 'r';" "null"
expect_abort "$db" "recipient snapshot is immutable" \
    "UPDATE campaign_recipients SET display_name = 'Other' WHERE id = 'r';" \
    "campaign recipient snapshots are immutable"
expect_ok "$db" "recipient delivery columns stay writable" \
    "UPDATE campaign_recipients SET status = 'sending', attempt_count = 1 WHERE id = 'r';"

# CHECK lists written as equalities: the stored definition holds no IN list any more,
# every listed value is still accepted and anything else still refused.
check_list() { # table, column, listed values, statement that sets the column to :v
    local table=$1 column=$2 values=$3 statement=$4 v q
    expect_eq "$db" "$table.$column: no IN list in the definition" \
        "SELECT instr(sql, '$column IN (') FROM sqlite_master WHERE type = 'table' AND name = '$table';" "0"
    for v in $values; do
        q="'$v'"
        expect_ok "$db" "$table.$column accepts $v" "${statement//:v/$q}"
    done
    for v in other ''; do
        q="'$v'"
        expect_abort "$db" "$table.$column refuses '$v'" "${statement//:v/$q}" "CHECK constraint failed"
    done
}
expect_ok "$db" "rows for the CHECK lists" "
INSERT INTO contacts(id, workspace_id, display_name, created_at, updated_at) VALUES ('cl', 'local', 'List', 1, 1);
INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at)
VALUES ('al', 'local', 'contact.created', 'contact', 'cl', 'system', 1);
INSERT INTO import_sessions(id, workspace_id, source_type, status, created_at) VALUES ('sl', 'local', 'csv', 'ready', 1);
INSERT INTO import_rows(id, import_session_id, row_number, raw_json, status) VALUES ('rl', 'sl', 1, '{}', 'valid');"
check_list contacts consent_state "unknown opted_in opted_out" "UPDATE contacts SET consent_state = :v WHERE id = 'cl';"
check_list audit_events event_category \
    "campaign contact consent automation restore backup transport sending_setting security business" \
    "UPDATE audit_events SET event_category = :v WHERE id = 'al';"
check_list import_rows resolution "create update skip" "UPDATE import_rows SET resolution = :v WHERE id = 'rl';"
check_list contact_list_counts lifecycle "active archived deleted" \
    "INSERT OR REPLACE INTO contact_list_counts VALUES ('local', :v, 'unknown', '', '', 0);"
expect_ok "$db" "rows for the CHECK lists removed" "
DELETE FROM audit_events WHERE id = 'al'; DELETE FROM import_sessions WHERE id = 'sl'; DELETE FROM contacts WHERE id = 'cl';
DELETE FROM contact_list_counts WHERE contact_count = 0 AND country_code = '' AND source_id = '';"

expect_eq "$db" "integrity after checks" "PRAGMA quick_check; SELECT count(*) FROM pragma_foreign_key_check;" "ok
0"

# ---------------------------------------------------------------------------------------
# 2. An older database upgraded: data written before a version is changed by it.
old="$work/upgrade.db"
apply "$old" 1 13
expect_ok "$old" "data before version 14" "
INSERT INTO workspaces VALUES ('local', 'My workspace', 1, 1);
INSERT INTO app_settings VALUES ('local', 'preferences', '{\"unknownConsentPolicy\":\"warn\"}', 77);
INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at, updated_at)
VALUES ('acc', 'local', 'Shop', 'meta_cloud', 'connected', 1, 2);
INSERT INTO account_capabilities(account_id, supports_background_receive, supports_read_actions, updated_at)
VALUES ('acc', 1, 1, 1);
INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, country_code, job_title, created_at, updated_at)
VALUES ('c1', 'local', 'Siti', 'Aminah', 'Siti Aminah', '60', 'Owner', 1, 1),
       ('c2', 'local', 'Raj', '', 'Raj', '60', NULL, 1, 1);
INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, created_at)
VALUES ('i1', 'c1', 'phone', '60 12-345 6789', '+6060123456789', 1),
       ('i2', 'c2', 'phone', '012 999 8888', '+60129998888', 1);
INSERT INTO jobs(id, workspace_id, job_type, status, created_at, updated_at)
VALUES ('wf', 'local', 'workflow_run', 'pending', 1, 1),
       ('bk', 'local', 'backup', 'pending', 1, 1);
INSERT INTO pipelines(id, workspace_id, name, created_at) VALUES ('p', 'local', 'Sales', 5);"
apply "$old" 14 44
expect_ok "$old" "data before version 45" "
UPDATE contacts SET company = 'Kedai Siti' WHERE id = 'c1';
INSERT INTO contacts(id, workspace_id, display_name, company, consent_state, country_code, archived_at, created_at, updated_at)
VALUES ('c3', 'local', 'Gone Away', 'Kedai Lama', 'opted_out', '65', 9, 1, 1);
INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, created_at)
VALUES ('i3', 'c3', 'phone', '+6591234567', '+6591234567', 1);"
apply "$old" 45 45
expect_ok "$old" "data before version 46" "
INSERT INTO campaigns(id, workspace_id, account_id, name, status, archived_at, created_at, updated_at)
VALUES ('k1', 'local', 'acc', 'Live', 'completed', NULL, 1, 1), ('k2', 'local', 'acc', 'Old', 'completed', 3, 1, 1);
INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status)
VALUES ('r1', 'k1', '+60123456789', 'opted_in', 'acknowledged'), ('r2', 'k2', '+60129998888', 'opted_in', 'failed');
INSERT INTO campaign_attempts(id, recipient_id, idempotency_key, attempt_number, outcome, attempted_at)
VALUES ('a1', 'r1', 'campaign:r1:1', 1, 'acknowledged', 5), ('a2', 'r2', 'campaign:r2:1', 1, 'failed', 6);"
apply "$old" 46 46
expect_eq "$old" "upgrade: attempts carry their recipient's campaign" \
    "SELECT group_concat(id || '=' || campaign_id, ' ') FROM (SELECT * FROM campaign_attempts ORDER BY id);" "a1=k1 a2=k2"
expect_eq "$old" "upgrade: consent policy copied from preferences" \
    "SELECT unknown_consent_policy, updated_at, opt_out_keywords_json FROM consent_settings;" 'warn|77|[]'
expect_eq "$old" "upgrade: sending-health row and account context" \
    "SELECT (SELECT updated_at FROM account_sending_health_settings WHERE account_id = 'acc'), active_account_id, inbox_scope FROM workspace_account_context;" \
    "2|acc|active"
expect_eq "$old" "upgrade: privacy and retention rows" \
    "SELECT (SELECT count(*) FROM privacy_settings), (SELECT count(*) FROM retention_policies WHERE retention_days = 365 AND is_enabled = 0);" "1|3"
expect_eq "$old" "upgrade: receive capabilities cleared" \
    "SELECT supports_background_receive, supports_read_actions FROM account_capabilities;" "0|0"
expect_eq "$old" "upgrade: doubled calling code repaired, raw value canonical" \
    "SELECT id || '=' || normalized_value || '/' || raw_value FROM contact_identifiers WHERE id IN ('i1', 'i2') ORDER BY id;" \
    "i1=+60123456789/+60123456789
i2=+60129998888/+60129998888"
expect_eq "$old" "upgrade: retired job cancelled, other job kept" \
    "SELECT id || ':' || status || ':' || coalesce(last_error_code, '') || ':' || coalesce(last_error_retryable, '') FROM jobs ORDER BY id;" \
    "bk:pending::
wf:cancelled:FEATURE_RETIRED:0"
expect_eq "$old" "upgrade: pipelines archived" "SELECT count(*) FROM pipelines WHERE archived_at IS NULL;" "0"
expect_eq "$old" "upgrade: search index rebuilt with job title and company" \
    "SELECT entity_id || ':' || body FROM search_index ORDER BY entity_id;" \
    "c1:Siti Aminah Owner Kedai Siti
c2:Raj"
expect_eq "$old" "upgrade: identifier fragments filled" \
    "SELECT group_concat(ci.contact_id, ',') FROM contact_identifier_fragments f JOIN contact_identifiers ci ON ci.rowid = f.rowid WHERE contact_identifier_fragments MATCH '\"123\"';" \
    "c1,c3"
expect_eq "$old" "upgrade: per-view counts filled" \
    "SELECT lifecycle || ':' || consent_state || ':' || country_code || ':' || source_id || ':' || contact_count FROM contact_list_counts ORDER BY 1;" \
    "active:unknown:60::2
archived:opted_out:65::1"
expect_eq "$old" "upgrade: search rows share the contact rowid" \
    "SELECT count(*) FROM search_index s JOIN contacts c ON c.rowid = s.rowid AND c.id = s.entity_id;" "2"
apply "$old" 47 49
expect_eq "$old" "upgrade: campaign list counts taken from the snapshots" \
    "SELECT group_concat(campaign_id || ':' || total_count || ':' || acknowledged_count || ':' || failed_count || ':' || excluded_count, ' ') FROM (SELECT * FROM campaign_snapshot_counts WHERE campaign_id IN ('k1', 'k2') ORDER BY campaign_id);" \
    "k1:1:1:0:0 k2:1:0:1:0"
apply "$old" 50 54
expect_eq "$old" "upgrade: CHECK lists rewritten, rows kept" "
SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('contacts', 'audit_events', 'import_rows', 'contact_list_counts')
  AND (instr(sql, 'consent_state IN (') OR instr(sql, 'event_category IN (') OR instr(sql, 'resolution IN (') OR instr(sql, 'lifecycle IN ('));
SELECT count(*) FROM contacts;" "0
3"
expect_abort "$old" "upgrade: the rewritten CHECK still refuses" \
    "UPDATE contacts SET consent_state = 'maybe' WHERE id = 'c1';" "CHECK constraint failed"
apply "$old" 55 58
expect_eq "$old" "upgrade: a hidden campaign is marked as a deletion for the worker to finish" \
    "SELECT group_concat(campaign_id || ':' || requested_at, ' ') FROM campaign_deletions;" "k2:3"
expect_eq "$old" "upgrade: integrity" "PRAGMA quick_check; SELECT count(*) FROM pragma_foreign_key_check;" "ok
0"

if (( failures > 0 )); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "schema checks passed"
