#!/usr/bin/env bash
# Kills aimed at the moments between two steps that start-up recovery must
# put in order (PARLIVO_KILL_AT makes the process kill itself there), then a
# restart without the aim:
#   - a backup killed after its archive was moved into place and before its
#     record was written: a plain one is checked and completed; an encrypted
#     one, whose pass phrase lived in the killed process only, is removed and
#     its job fails saying so. No file is left that the backup list does not know.
#   - a retention run killed after its commit and before its job's end: the
#     job completes, the run stays completed, the rows stay gone.
#   - a campaign deletion killed after the transaction that hides the
#     campaign: its rows count nowhere, and the worker deletes them after the
#     restart, with no other deletion.
# Usage: aimed_kills.sh BUILD_DIR [SOURCE_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
export HOME=$tmp/home XDG_DATA_HOME=$tmp/xdg-data XDG_CACHE_HOME=$tmp/xdg-cache XDG_CONFIG_HOME=$tmp/xdg-config
data=$XDG_DATA_HOME/com.tolvane.parlivo
db=$data/parlivo.db
user=$tmp/user
mkdir -p "$HOME" "$user"

fail() { echo "FAIL: $*"; exit 1; }
q() { sqlite3 -cmd '.timeout 10000' "$db" "$1"; }
base="" key=""
# start [KILL_POINT]
start() {
  : > "$tmp/web-out"
  PARLIVO_KILL_AT=${1:-} "$build/parlivo-web" --memory-secrets --port 0 > "$tmp/web-out" 2>> "$tmp/web-err" &
  pid=$!
  for _ in $(seq 1 600); do [ -s "$tmp/web-out" ] && break; sleep 0.05; done
  local url; url=$(head -n1 "$tmp/web-out")
  [[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]] || fail "no address line: $url $(cat "$tmp/web-err")"
  base="http://127.0.0.1:${BASH_REMATCH[1]}" key=${BASH_REMATCH[2]}
}
invoke() { curl -s -X POST -H "Authorization: Bearer $key" -d "$2" "$base/invoke/$1"; }
answer() { curl -s -X POST -H "Authorization: Bearer $key" -d "[\"$1\"]" "$base/test/dialog-answers" > /dev/null; }
# Waits for the process to kill itself at its aim.
killed() {
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 137 ] || fail "$1: the process ended with $status, not at its kill point"
}
idle() {
  for _ in $(seq 1 600); do
    [ "$(q "SELECT count(*) FROM jobs WHERE status IN ('pending','running')")" = 0 ] && return 0
    sleep 0.1
  done
  fail "jobs did not finish: $(q "SELECT job_type||' '||status FROM jobs WHERE status IN ('pending','running')")"
}
job_of() { q "SELECT status||' '||coalesce(last_error_code,'')||' '||coalesce(last_error_detail_safe,'') FROM jobs WHERE id='$1'"; }

start
invoke create_contact '{"input":{"firstName":"Ana","lastName":"L","displayName":"","email":"","phone":"+60123456781","lifetimeValueMinor":0,"currencyCode":"MYR","consentState":"unknown"}}' > /dev/null
kill -TERM "$pid"; wait "$pid" || true; pid=""

# A plain backup: its archive is checked and its record completed.
start backup-archive-in-place
answer "$user/plain.xlqbackup"
job=$(invoke start_data_backup '{"input":{"encryptionPassphrase":null}}' | jq -r .jobId)
killed "plain backup"
[ -f "$user/plain.xlqbackup" ] || fail "plain backup: no archive in place at the kill"
start
idle
[ "$(job_of "$job")" = "completed  " ] || fail "plain backup: job $(job_of "$job")"
record=$(q "SELECT status||' '||byte_size||' '||sha256 FROM backup_records WHERE job_id='$job'")
[ "$record" = "completed $(stat -c %s "$user/plain.xlqbackup") $(sha256sum "$user/plain.xlqbackup" | cut -d' ' -f1)" ] ||
  fail "plain backup: record $record"
listed=$(invoke list_data_backups '{}' | jq -r '.[] | select(.status=="completed") | .sha256')
[ "$listed" = "$(sha256sum "$user/plain.xlqbackup" | cut -d' ' -f1)" ] || fail "plain backup: listed $listed"
kill -TERM "$pid"; wait "$pid" || true; pid=""

# An encrypted backup: the pass phrase went with the killed process, so the
# archive cannot be checked; it is removed and the job says so.
start backup-archive-in-place
answer "$user/sealed.xlqbackup"
job=$(invoke start_data_backup '{"input":{"encryptionPassphrase":"a long enough pass phrase"}}' | jq -r .jobId)
killed "encrypted backup"
[ -f "$user/sealed.xlqbackup" ] || fail "encrypted backup: no archive in place at the kill"
start
idle
[ ! -e "$user/sealed.xlqbackup" ] || fail "encrypted backup: the unchecked archive is still there"
[ "$(job_of "$job")" = "failed PORTABILITY_VALIDATION_FAILED The archive left by the interrupted backup could not be checked and was removed." ] ||
  fail "encrypted backup: job $(job_of "$job")"
[ "$(ls "$user")" = plain.xlqbackup ] || fail "left at the target: $(ls "$user")"
kill -TERM "$pid"; wait "$pid" || true; pid=""

# A retention run over many old audit rows, killed after its commit.
q "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
   INSERT INTO audit_events(id, workspace_id, event_type, entity_type, entity_id, actor_type, occurred_at,
   summary_json_redacted) SELECT printf('old%05d', i), 'local', 'contact.updated', 'contact', 'c', 'local_user',
   1000000000000 + i, '{}' FROM n"
start retention-committed
out=$(invoke start_retention '{"input":{"target":"audit_history","retentionDays":30,"dryRun":false,"confirmed":true}}')
job=$(echo "$out" | jq -r .jobId) run=$(echo "$out" | jq -r .runId)
killed "retention"
[ "$(q "SELECT status FROM retention_runs WHERE id='$run'")" = completed ] || fail "retention: run not committed at the kill"
[ "$(q "SELECT status FROM jobs WHERE id='$job'")" = running ] || fail "retention: job not running at the kill"
start
idle
[ "$(job_of "$job")" = "completed  " ] || fail "retention: job $(job_of "$job")"
[ "$(q "SELECT status||' '||processed_records FROM retention_runs WHERE id='$run'")" = "completed 5000" ] ||
  fail "retention: run $(q "SELECT status||' '||processed_records FROM retention_runs WHERE id='$run'")"
[ "$(q "SELECT count(*) FROM audit_events WHERE id LIKE 'old%'")" = 0 ] || fail "retention: old rows remain"
[ "$(q "SELECT count(*) FROM audit_events WHERE event_type='security.retention.completed' AND entity_id='$run'")" = 1 ] ||
  fail "retention: completion recorded other than once"

kill -TERM "$pid"; wait "$pid" || true; pid=""

# A campaign of 5,000 failed recipients, its deletion killed once the campaign is hidden.
q "INSERT INTO messaging_accounts(id, workspace_id, display_name, transport_type, connection_state, created_at,
   updated_at) VALUES ('acc', 'local', 'Main line', 'meta_cloud', 'connected', 1, 1);
   INSERT INTO campaigns(id, workspace_id, account_id, name, status, message_body, created_at, updated_at)
   VALUES ('gone', 'local', 'acc', 'Gone', 'failed', 'Hello', 1, 1);
   WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
   INSERT INTO campaign_recipients(id, campaign_id, destination_normalized, consent_snapshot, status,
   last_error_code, final_checked_at) SELECT printf('r%05d', i), 'gone', printf('+6012%07d', i), 'opted_in',
   'failed', 'ERR', $(date +%s)000 FROM n"
failures() {
  invoke get_dashboard_analytics '{"query":{"rangeDays":7,"timezoneOffsetMinutes":0}}' | jq .attention.recentFailures
}
start
[ "$(failures)" = 5000 ] || fail "campaign deletion: $(failures) recent failures before"
kill -TERM "$pid"; wait "$pid" || true; pid=""
start campaign-deletion-hidden
invoke delete_campaign '{"input":{"campaignId":"gone","confirmed":true}}' > /dev/null || true
killed "campaign deletion"
[ "$(q "SELECT count(*) FROM campaign_recipients WHERE campaign_id='gone'")" = 5000 ] ||
  fail "campaign deletion: rows deleted before the kill"
start
[ "$(failures)" = 0 ] || fail "campaign deletion: $(failures) recent failures of the deleted campaign"
for _ in $(seq 1 300); do
  [ "$(q "SELECT count(*) FROM campaigns WHERE id='gone'")" = 0 ] && break
  sleep 0.1
done
[ "$(q "SELECT count(*) FROM campaigns WHERE id='gone'")" = 0 ] ||
  fail "campaign deletion: $(q "SELECT count(*) FROM campaign_recipients WHERE campaign_id='gone'") rows left"
[ "$(q "SELECT count(*) FROM campaign_recipients")" = 0 ] || fail "campaign deletion: recipients left"
[ "$(q "SELECT count(*) FROM audit_events WHERE event_type='campaign.deleted' AND entity_id='gone'")" = 1 ] ||
  fail "campaign deletion: audit row"
kill -TERM "$pid"; wait "$pid" || true; pid=""
[ "$(q 'PRAGMA integrity_check')" = ok ] || fail "integrity"
echo "aimed-kills: ok"
