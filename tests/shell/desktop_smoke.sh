#!/usr/bin/env bash
# Desktop smoke test: starts `parlivo` under Xvfb and a private D-Bus session,
# waits for the window, takes a screenshot, calls commands through the page's
# own bridge, hands a second launch over to the running instance and quits
# through confirm_app_exit, expecting status 0.
# Usage: desktop_smoke.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD="$(cd "$1" && pwd)"
APP="$BUILD/parlivo"
if [ ! -x "$APP" ]; then
  echo "parlivo was not built (no GTK); nothing to test"
  exit 0
fi
if [ -z "${PARLIVO_SMOKE_INNER:-}" ]; then
  export PARLIVO_SMOKE_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$0" "$@"
fi

WORK="$(mktemp -d)"
ARTIFACTS="$BUILD/tests/shell-artifacts"
mkdir -p "$ARTIFACTS" "$WORK"/{data,cache,config,home,run}
chmod 700 "$WORK/run"
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
export PARLIVO_TEST_SOCKET="$WORK/run/test.sock"
export PARLIVO_UPDATE_URL="http://127.0.0.1:1/api/update/check"  # never the internet
PID=""
cleanup() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill "$PID"; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

ask() {
  python3 - "$PARLIVO_TEST_SOCKET" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(30)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
data = b""
while not data.endswith(b"\n"):
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
print(data.decode().strip())
PY
}
fail() { echo "FAIL: $*"; [ -f "$WORK/app.log" ] && sed 's/^/  app: /' "$WORK/app.log"; exit 1; }
expect_in() { [[ "$2" == *"$1"* ]] || fail "expected '$1' in: $2"; }

"$APP" --memory-secrets >"$WORK/app.log" 2>&1 &
PID=$!

for _ in $(seq 1 120); do
  if [ -S "$PARLIVO_TEST_SOCKET" ] && [ "$(ask ready 2>/dev/null || true)" = "true" ]; then break; fi
  kill -0 "$PID" 2>/dev/null || fail "parlivo ended during start-up"
  sleep 0.5
done
[ "$(ask ready)" = "true" ] || fail "the page did not load"
[ "$(ask state)" = "visible" ] || fail "the window is not visible"
sleep 1
import -window root "$ARTIFACTS/desktop.png" || fail "screenshot failed"
echo "screenshot: $ARTIFACTS/desktop.png"

# A command through the page's own bridge, with keys in their order.
status="$(ask 'invoke get_background_status {}')"
expect_in '{"ok":{"systemTrayAvailable":true,' "$status"
expect_in '"windowState":"visible"' "$status"
# Service errors reject with the ErrorDto, call failures with plain text.
expect_in '"rejected":{"code":"CONFLICT"' "$(ask 'invoke ignore_update_version {"version":"1.2.0"}')"
expect_in '"rejected":"Command no_such_command not found"' "$(ask 'invoke no_such_command {}')"
# Shell operations outside the permission list and addresses outside the allow-list are refused.
expect_in '"rejected":"the command bridge refused the call plugin:window|set_size"' \
  "$(ask 'invoke plugin:window|set_size {}')"
expect_in '"rejected":"Not allowed to open url mailto:x@example.com"' \
  "$(ask 'invoke plugin:opener|open_url {"url":"mailto:x@example.com"}')"
expect_in '"ok":"1.1.5"' "$(ask 'invoke plugin:app|version {}')"

# Hidden by a command, brought back by a second launch that then ends.
expect_in '"windowState":"hidden"' "$(ask 'invoke hide_main_window {}')"
[ "$(ask state)" = "hidden" ] || fail "hide_main_window left the window shown"
timeout 30 "$APP" --memory-secrets >"$WORK/second.log" 2>&1 || fail "second launch did not end with 0: $(cat "$WORK/second.log")"
for _ in $(seq 1 20); do [ "$(ask state)" = "visible" ] && break; sleep 0.25; done
[ "$(ask state)" = "visible" ] || fail "the second launch did not bring the window back"
kill -0 "$PID" 2>/dev/null || fail "the first instance ended"

# Closing with the default "tray" behaviour hides the window; the app keeps running.
ask close >/dev/null
for _ in $(seq 1 20); do [ "$(ask state)" = "hidden" ] && break; sleep 0.25; done
[ "$(ask state)" = "hidden" ] || fail "closing did not hide the window to the tray"
kill -0 "$PID" 2>/dev/null || fail "closing ended the app"

# Quit through the bridge: status 0.
ask 'invoke confirm_app_exit {}' >/dev/null 2>&1 || true
for _ in $(seq 1 40); do kill -0 "$PID" 2>/dev/null || break; sleep 0.25; done
kill -0 "$PID" 2>/dev/null && fail "confirm_app_exit did not end the app"
set +e
wait "$PID"
code=$?
set -e
PID=""
[ "$code" = 0 ] || fail "exit status $code"
echo "PASS"
