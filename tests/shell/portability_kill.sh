#!/usr/bin/env bash
# SIGKILL at several points of encrypted backups and of restores: after each
# restart (start-up recovery) no readable copy of the data is left anywhere
# but the live database itself (and the safety backups the application keeps
# in its own backups folder), nothing half-exchanged remains, and the
# database opens intact with either the previous or the restored contacts.
# Usage: portability_kill.sh BUILD_DIR [SOURCE_DIR]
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
pass='a long enough pass phrase'
mkdir -p "$HOME" "$user" "$data/resources/attachments"
# Enough data that a backup takes a moment: random bytes do not compress.
head -c $((48 * 1024 * 1024)) /dev/urandom > "$data/resources/attachments/big.bin"

fail() { echo "FAIL: $*"; exit 1; }
q() { sqlite3 -cmd '.timeout 10000' "$db" "$1"; }
base="" key=""
start() {
  : > "$tmp/web-out"
  "$build/parlivo-web" --memory-secrets --port 0 > "$tmp/web-out" 2>> "$tmp/web-err" &
  pid=$!
  for _ in $(seq 1 600); do [ -s "$tmp/web-out" ] && break; sleep 0.05; done
  local url; url=$(head -n1 "$tmp/web-out")
  [[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]] || fail "no address line: $url $(cat "$tmp/web-err")"
  base="http://127.0.0.1:${BASH_REMATCH[1]}" key=${BASH_REMATCH[2]}
}
invoke() { curl -s -X POST -H "Authorization: Bearer $key" -d "$2" "$base/invoke/$1"; }
answer() { curl -s -X POST -H "Authorization: Bearer $key" -d "[\"$1\"]" "$base/test/dialog-answers" > /dev/null; }
kill_now() { kill -KILL "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
idle() {
  for _ in $(seq 1 600); do
    [ "$(q "SELECT count(*) FROM jobs WHERE status IN ('pending','running')")" = 0 ] && return 0
    sleep 0.1
  done
  fail "jobs did not finish: $(q "SELECT job_type||' '||status FROM jobs WHERE status IN ('pending','running')")"
}
contacts() { q "SELECT count(*) FROM contacts WHERE deleted_at IS NULL"; }
# Waits until the worker has taken the job up (it may wait for its next pass).
running() {
  for _ in $(seq 1 200); do
    [ "$(q "SELECT status FROM jobs WHERE id='$1'")" = running ] && return 0
    sleep 0.025
  done
  fail "job $1 never ran: $(q "SELECT status||' '||coalesce(last_error_code,'') FROM jobs WHERE id='$1'")"
}

# Files whose first bytes are a SQLite database or a ZIP archive, but for
# the live database and the safety backups kept in the backups folder.
readable_copies() {
  find "$tmp" -type f ! -path "$db" ! -path "$db-wal" ! -path "$db-shm" \
    ! -path "$data/backups/safety-before-restore-*.xlqbackup" -print0 |
    while IFS= read -r -d '' f; do
      case "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" in
        53514c69 | 504b0304) echo "$f" ;;
      esac
    done
}
check_after_restart() {
  local where=$1
  [ "$(q 'PRAGMA integrity_check')" = ok ] || fail "$where: integrity"
  local left; left=$(find "$user" "$data" -name '*.partial*' -o -name '*.restore-old')
  [ -z "$left" ] || fail "$where: left behind: $left"
  left=$(readable_copies)
  [ -z "$left" ] || fail "$where: readable copies: $left"
}

start
for n in 1 2 3; do
  invoke create_contact "{\"input\":{\"firstName\":\"C$n\",\"lastName\":\"L\",\"displayName\":\"\",\"email\":\"\",\"phone\":\"+6012345678$n\",\"lifetimeValueMinor\":0,\"currencyCode\":\"MYR\",\"consentState\":\"unknown\"}}" > /dev/null
done
[ "$(contacts)" = 3 ] || fail "contacts not created"

# Encrypted backups killed at several moments.
for delay in 0 0.05 0.1 0.2 0.35 0.5 0.8; do
  answer "$user/killed-$delay.xlqbackup"
  job=$(invoke start_data_backup "{\"input\":{\"encryptionPassphrase\":\"$pass\"}}" | jq -r .jobId)
  running "$job"
  sleep "$delay"
  kill_now
  start
  idle  # the retry ends at once: the pass phrase lived in this process only
  check_after_restart "backup killed after ${delay}s"
done

# One that completes: the archive the restores below use.
answer "$user/full.xlqbackup"
invoke start_data_backup "{\"input\":{\"encryptionPassphrase\":\"$pass\"}}" > /dev/null
idle
[ "$(q "SELECT status FROM backup_records ORDER BY created_at DESC LIMIT 1")" = completed ] || fail "backup did not complete"
invoke create_contact '{"input":{"firstName":"After","lastName":"L","displayName":"","email":"","phone":"+60123456999","lifetimeValueMinor":0,"currencyCode":"MYR","consentState":"unknown"}}' > /dev/null
[ "$(contacts)" = 4 ] || fail "contact after the backup"

# A preflight killed while it decrypts and extracts.
answer "$user/full.xlqbackup"
invoke preflight_data_restore "{\"input\":{\"encryptionPassphrase\":\"$pass\"}}" > /dev/null &
sleep 0.3
kill_now
wait || true
start
check_after_restart "preflight killed"

# Restores killed at several moments: the data is the previous or the
# restored set, never a mixture or an empty book.
for delay in 0 0.05 0.15 0.3 0.5 0.8 1.2; do
  answer "$user/full.xlqbackup"
  restore=$(invoke preflight_data_restore "{\"input\":{\"encryptionPassphrase\":\"$pass\"}}" | jq -r .id)
  [ -n "$restore" ] && [ "$restore" != null ] || fail "preflight failed"
  job=$(invoke start_data_restore "{\"input\":{\"restoreId\":\"$restore\",\"confirmed\":true}}" | jq -r .jobId)
  running "$job"
  sleep "$delay"
  kill_now
  start
  idle
  n=$(contacts)
  [ "$n" = 3 ] || [ "$n" = 4 ] || fail "restore killed after ${delay}s: $n contacts"
  check_after_restart "restore killed after ${delay}s"
  # Back to four contacts for the next round.
  if [ "$n" = 3 ]; then
    invoke create_contact '{"input":{"firstName":"After","lastName":"L","displayName":"","email":"","phone":"+60123456999","lifetimeValueMinor":0,"currencyCode":"MYR","consentState":"unknown"}}' > /dev/null
  fi
done

kill -TERM "$pid"; wait "$pid" || true; pid=""
left=$(readable_copies)
[ -z "$left" ] || fail "readable copies at the end: $left"
echo "portability-kill: ok"
