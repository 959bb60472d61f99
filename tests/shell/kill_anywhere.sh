#!/usr/bin/env bash
# Kill-anywhere test of campaign delivery: parlivo-web sends a campaign of a few
# hundred recipients to the fake Graph API (which tracks every message post and
# holds each answer open a random while) and is killed with SIGKILL at random
# moments, restarted, killed again, until the campaign is final. Then:
#   - no destination received two posts (one run);
#   - every recipient is final (nothing pending or sending);
#   - every recipient whose post was in flight at a kill is "ambiguous";
#   - the database passes PRAGMA integrity_check.
# Usage: kill_anywhere.sh BUILD_DIR [SOURCE_DIR]
# Environment: KILL_POINTS (default 20), RECIPIENTS (default 300; with more than
# 20 kill points, 25 per kill point, so that the campaign outlasts them), KILL_SEED
# (random seed), HOLD_MAX_MS (default 20).
set -euo pipefail
build=$(cd "$1" && pwd)

# Secrets must outlive each process: run inside a private D-Bus session with a
# throwaway keyring, as the desktop app keeps them in the Secret Service.
if [ -z "${PARLIVO_KILL_TEST_INNER:-}" ]; then
  command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null ||
    { echo "kill-anywhere: needs dbus-run-session and gnome-keyring-daemon"; exit 1; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config \
    XDG_RUNTIME_DIR=$tmp/run PARLIVO_KILL_TEST_INNER=1 PARLIVO_KILL_TEST_TMP=$tmp
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  exec dbus-run-session -- bash -c 'eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"; exec bash "$0" "$@"' "$0" "$@"
fi

tmp=$PARLIVO_KILL_TEST_TMP
kills=${KILL_POINTS:-20}
recipients=${RECIPIENTS:-$(( kills > 20 ? kills * 25 : 300 ))}
RANDOM=${KILL_SEED:-$$}
token=EAAG-kill-test-token-3b7e
db=$XDG_DATA_HOME/com.tolvane.parlivo/parlivo.db
fail() { echo "FAIL: $*"; exit 1; }
now_ms() { date +%s%3N; }
q() { sqlite3 -cmd '.timeout 10000' "$db" "$1"; }

# The fake Graph API: its stdin stays open through a pipe held by this shell.
mkfifo "$tmp/graph-in"
"$build/tests/fake_graph_server" --token "$token" --waba 102030405 --phone 506070809 --name Acme --track \
  --hold-max-ms "${HOLD_MAX_MS:-20}" < "$tmp/graph-in" > "$tmp/graph-out" 2>/dev/null &
graph_pid=$!
exec {graph_in}> "$tmp/graph-in"
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  exec {graph_in}>&- || true
  wait "$graph_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -s "$tmp/graph-out" ] && break; sleep 0.05; done
graph=$(head -n1 "$tmp/graph-out")
[[ "$graph" =~ ^http://127\.0\.0\.1:[0-9]+$ ]] || fail "fake Graph API address: $graph"
export PARLIVO_GRAPH_BASE_URL=$graph

base="" key=""
start() {
  : > "$tmp/web-out"
  "$build/parlivo-web" --port 0 > "$tmp/web-out" 2>> "$tmp/web-err" &
  pid=$!
  for _ in $(seq 1 400); do [ -s "$tmp/web-out" ] && break; sleep 0.025; done
  local url; url=$(head -n1 "$tmp/web-out")
  [[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]] || fail "no address line: $url $(cat "$tmp/web-err")"
  base="http://127.0.0.1:${BASH_REMATCH[1]}" key=${BASH_REMATCH[2]}
}
invoke() { curl -s -X POST -H "Authorization: Bearer $key" -d "$2" "$base/invoke/$1"; }
# The time is read once the kill has been sent: from then on the process runs
# no code of its own, so an answer written later was never read by it.
kill_now() {
  kill -KILL "$pid"
  killed_at=$(now_ms)
  wait "$pid" 2>/dev/null || true
  pid=""
}

start
account=$(invoke create_meta_cloud_account \
  '{"input":{"displayName":"Acme","wabaId":"102030405","phoneNumberId":"506070809","accessToken":"'$token'"}}' | jq -r .id)
[ -n "$account" ] && [ "$account" != null ] || fail "account not created"

# The campaign, finalised through the command like the interface does: a
# pasted audience, sent as plain session text, starting now.
jq -n --argjson n "$recipients" --arg account "$account" '{input: {
  safetyAcknowledged: true, accountId: $account, name: "Kill test", messageBody: "Hello",
  deliveryMode: "session_text", unknownConsentPolicy: "warn", missingValueBehavior: "empty", variantMode: "single",
  source: {sourceType: "paste", pastedRecipients: [range(1; $n + 1) | {destination: ("+601" + (tostring | ("0000000" + .)[-8:])),
    displayName: ("R" + tostring), variables: {}}]}}}' > "$tmp/finalize.json"
invoke finalize_campaign "@$tmp/finalize.json" > "$tmp/campaign.json"
campaign=$(jq -r .id "$tmp/campaign.json")
job=$(jq -r .jobId "$tmp/campaign.json")
[ "$(jq -r .status "$tmp/campaign.json")" = running ] || fail "finalisation: $(cat "$tmp/campaign.json")"
[ "$(q "SELECT count(*) FROM campaign_recipients WHERE campaign_id='$campaign'")" = "$recipients" ] || fail "snapshot size"

final() { [ "$(q "SELECT status IN ('completed','failed','cancelled') FROM campaigns WHERE id='$campaign'")" = 1 ] &&
          [ "$(q "SELECT count(*) FROM campaign_recipients WHERE campaign_id='$campaign' AND status IN ('pending','sending')")" = 0 ]; }

: > "$tmp/inflight"
done_kills=0
while [ "$done_kills" -lt "$kills" ]; do
  [ -n "$pid" ] || start
  # A job that used up its attempts on interruptions is taken up again the way
  # the user would (retry from the jobs page): the same run goes on.
  if [ "$(q "SELECT status FROM jobs WHERE id='$job'")" = failed ] && ! final; then
    invoke control_job '{"input":{"jobId":"'$job'","action":"retry"}}' > /dev/null
  fi
  sleep "0.$(printf '%03d' $(( RANDOM % 600 )))"
  kill_now
  done_kills=$((done_kills + 1))
  # Posts whose answer left the fake after the kill (or never) were in flight at it.
  curl -s "$graph/__fake/message-posts" |
    jq -r --argjson k "$killed_at" '.posts[] | select(.answeredAt == null or .answeredAt > $k) | .to' >> "$tmp/inflight"
  final && break
done

# Let it finish.
start
for _ in $(seq 1 1200); do
  if [ "$(q "SELECT status FROM jobs WHERE id='$job'")" = failed ] && ! final; then
    invoke control_job '{"input":{"jobId":"'$job'","action":"retry"}}' > /dev/null
  fi
  final && break
  sleep 0.1
done
final || fail "the campaign did not finish: $(q "SELECT status FROM campaigns WHERE id='$campaign'") / $(q "SELECT status||' '||coalesce(last_error_code,'') FROM jobs WHERE id='$job'")"
kill -TERM "$pid"; wait "$pid" || true; pid=""

curl -s "$graph/__fake/message-posts" | jq -r '.posts[].to' | sort > "$tmp/posted"
duplicates=$(uniq -d "$tmp/posted" | wc -l)
inflight=$(sort -u "$tmp/inflight" | grep -c . || true)
echo "kill points: $done_kills, recipients: $recipients, posts: $(wc -l < "$tmp/posted"), in flight at a kill: $inflight, duplicates: $duplicates"
summary=$(q "SELECT group_concat(status||'='||n,' ') FROM (SELECT status,count(*) n FROM campaign_recipients WHERE campaign_id='$campaign' GROUP BY status)")
echo "recipients by status: $summary"
[ "$duplicates" = 0 ] || fail "$duplicates destinations received two posts: $(uniq -d "$tmp/posted" | head -5 | tr '\n' ' ')"
[ "$(q "SELECT count(*) FROM campaign_recipients WHERE status NOT IN ('acknowledged','ambiguous','failed','excluded')")" = 0 ] ||
  fail "recipients not final: $summary"
for to in $(sort -u "$tmp/inflight"); do
  s=$(q "SELECT status FROM campaign_recipients WHERE campaign_id='$campaign' AND destination_normalized='+$to'")
  [ "$s" = ambiguous ] || fail "+$to was in flight at a kill but is '$s'"
done
# Every recipient was posted at most once, and an acknowledged one exactly once.
q "SELECT substr(destination_normalized,2) FROM campaign_recipients WHERE campaign_id='$campaign' AND status='acknowledged'" |
  sort > "$tmp/acknowledged"
[ -z "$(comm -23 "$tmp/acknowledged" "$tmp/posted")" ] || fail "an acknowledged recipient was never posted"
[ -z "$(comm -13 <(q "SELECT substr(destination_normalized,2) FROM campaign_recipients WHERE campaign_id='$campaign'" | sort) "$tmp/posted")" ] ||
  fail "a post went to a destination outside the campaign"
[ "$(q 'PRAGMA integrity_check')" = ok ] || fail "integrity check: $(q 'PRAGMA integrity_check' | head -3)"
echo "kill-anywhere: ok"
