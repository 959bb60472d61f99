#!/usr/bin/env bash
# Starts parlivo-web on a fresh data directory and checks its HTTP contract.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config
"$build/parlivo-web" --memory-secrets --port 0 > "$tmp/out.txt" 2> "$tmp/err.txt" &
pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/out.txt" ] && break; sleep 0.1; done
url=$(head -n1 "$tmp/out.txt")
[[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]] || { echo "bad address line: $url"; exit 1; }
port=${BASH_REMATCH[1]}; token=${BASH_REMATCH[2]}
base="http://127.0.0.1:$port"
fail() { echo "FAIL: $*"; exit 1; }
status() { curl -s -o "$tmp/body" -w '%{http_code}' "$@"; }

[ "$(status -X POST "$base/invoke/database_health")" = 403 ] || fail "no token must be refused"
[ "$(status -X POST -H "Authorization: Bearer nope" "$base/invoke/database_health")" = 403 ] || fail "wrong token"
[ "$(status -X POST -H "Authorization: Bearer $token" -H "Host: evil.example:$port" "$base/invoke/database_health")" = 403 ] || fail "foreign Host"
[ "$(status -X POST -H "Authorization: Bearer $token" -H "Origin: http://evil.example" "$base/invoke/database_health")" = 403 ] || fail "foreign Origin"

[ "$(status -X POST -H "Authorization: Bearer $token" "$base/invoke/database_health")" = 200 ] || fail "health with token"
[ "$(cat "$tmp/body")" = '{"status":"healthy","schemaVersion":58,"integrity":"ok","foreignKeyViolations":0}' ] || fail "health body: $(cat "$tmp/body")"

[ "$(status -X POST -H "Authorization: Bearer $token" -H "Origin: $base" -d '{}' "$base/invoke/no_such_command")" = 400 ] || fail "unknown command status"
[ "$(cat "$tmp/body")" = "Command no_such_command not found" ] || fail "unknown command text"

[ "$(status -X POST -H "Authorization: Bearer $token" -d '{"preferences":{"locale":"fr"}}' "$base/invoke/save_preferences")" = 422 ] || fail "service error status"
grep -q '"detailSafe":"unsupported locale"' "$tmp/body" || fail "service error body"

# The page: token in the query sets the HttpOnly cookie, which later requests carry.
headers=$(curl -s -D - -o "$tmp/index.html" "$base/?token=$token")
grep -qi 'set-cookie: parlivo_token=.*HttpOnly.*SameSite=Strict' <<<"$headers" || fail "cookie"
grep -qi 'content-security-policy' <<<"$headers" || fail "csp header"
grep -q '/__parlivo/bridge.js' "$tmp/index.html" || fail "bridge script not injected"
[ "$(status -b "parlivo_token=$token" "$base/__parlivo/bridge.js")" = 200 ] || fail "bridge script with cookie"
[ "$(status "$base/?token=wrong")" = 403 ] || fail "page with wrong token"

# Window commands work against the headless window; the opener takes only allow-listed addresses.
[ "$(status -X POST -H "Authorization: Bearer $token" "$base/invoke/hide_main_window")" = 200 ] || fail "hide: $(cat "$tmp/body")"
grep -q '"windowState":"hidden"' "$tmp/body" || fail "hidden state: $(cat "$tmp/body")"
[ "$(status -X POST -H "Authorization: Bearer $token" -d '{"url":"https://evil.example/"}' "$base/invoke/plugin%3Aopener%7Copen_url")" = 400 ] || fail "opener must refuse foreign addresses"
[ "$(status -X POST -H "Authorization: Bearer $token" -d '{}' "$base/invoke/plugin%3Ashell%7Cexecute")" = 400 ] || fail "ungranted shell operation"

kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fail "exit status $rc after SIGTERM"
# confirm_app_exit stops the worker and ends the process with status 0.
"$build/parlivo-web" --memory-secrets --port 0 > "$tmp/out2.txt" 2>/dev/null &
pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/out2.txt" ] && break; sleep 0.1; done
url=$(head -n1 "$tmp/out2.txt"); [[ "$url" =~ ^http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$ ]]
curl -s -o /dev/null -X POST -H "Authorization: Bearer ${BASH_REMATCH[2]}" "http://127.0.0.1:${BASH_REMATCH[1]}/invoke/confirm_app_exit" || true
rc=0
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || fail "exit status $rc after confirm_app_exit"

# SIGTERM the moment the address line is out, before the accept loop may have
# started: the stop must not be lost. The line is read through a pipe so the
# signal follows it as closely as the shell can; the end of the pipe (the process
# has exited) is awaited with a generous bound.
mkfifo "$tmp/addr"
for round in 1 2 3 4 5; do
  "$build/parlivo-web" --memory-secrets --port 0 > "$tmp/addr" 2>/dev/null &
  pid=$!
  exec {addr}< "$tmp/addr"
  IFS= read -r -t 60 line <&"$addr" || fail "no address line (round $round)"
  kill -TERM "$pid"
  while :; do IFS= read -r -t 60 line <&"$addr" || { rs=$?; break; }; done
  exec {addr}<&-
  [ "$rs" -le 128 ] || { kill -KILL "$pid"; fail "still running 60 s after an early SIGTERM (round $round)"; }
  rc=0; wait "$pid" || rc=$?
  pid=""
  [ "$rc" = 0 ] || fail "exit status $rc after an early SIGTERM (round $round)"
done
echo "parlivo-web contract: ok"
