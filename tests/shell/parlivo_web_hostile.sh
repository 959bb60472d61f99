#!/usr/bin/env bash
# parlivo-web against hostile local clients: a body nested 100,000 levels deep,
# sockets held open on purpose, and a scan of the process's memory for a PIN
# after the app-lock commands. Loopback only; every wait is bounded.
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

python3 - "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "$pid" <<'PY'
import json, os, re, secrets, socket, sys

port, token, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
host = f"127.0.0.1:{port}"

def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)

def connect():
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    return s

def exchange(command, body: bytes):
    s = connect()
    head = (f"POST /invoke/{command} HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    s.sendall(head + body)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    status = int(data[9:12]) if data.startswith(b"HTTP/1.1 ") else -1
    return status, data.split(b"\r\n\r\n", 1)[-1]

def alive():
    return exchange("database_health", b"")[0] == 200

# Deep nesting: refused with the reader's text, and the process lives on.
deep = b'{"query":' + b"[" * 100000 + b"]" * 100000 + b"}"
for command in ["list_audit_events", "export_audit_events", "start_retention", "list_tags", "create_note",
                "list_timeline", "save_lead_source", "create_contact"]:
    status, body = exchange(command, deep.replace(b'"query"', b'"input"') if command not in
                            ("list_audit_events", "list_tags", "list_timeline") else deep)
    if status != 400 or b"recursion limit exceeded" not in body:
        fail(f"{command}: deep body answered {status} {body[:120]!r}")
if not alive():
    fail("the bridge died on a deep body")

# Hostile sockets: 8 dribbling heads and 200 idle sockets do not lock out a request.
hostile = []
for _ in range(8):
    s = connect()
    s.sendall(b"POST /invoke/database_health HTTP/1.1\r\nHost: 127.0.0.1:")
    hostile.append(s)
for _ in range(200):
    hostile.append(connect())
if not alive():
    fail("an authorised request was not answered while hostile sockets were open")
for s in hostile:
    s.close()

# A body shorter than its Content-Length never runs its command: answered 408
# once the body time (10 s) has passed.
s = connect()
s.settimeout(30)
body = b'{"preferences":{"theme":"dark"}}'
s.sendall((f"POST /invoke/save_preferences HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\n"
           f"Content-Length: {len(body) + 10}\r\n\r\n").encode() + body)
reply = s.recv(4096)
s.close()
if not reply.startswith(b"HTTP/1.1 408"):
    fail(f"short body answered {reply[:40]!r}")
status, snapshot = exchange("bootstrap_app", b"{}")
if status == 200 and json.loads(snapshot)["preferences"]["theme"] == "dark":
    fail("a short body ran its command")

# A body that is not JSON text is refused as such, whatever the command.
for what, body in [("cut short", b'{"query":{"limit":'), ("not UTF-8", b'{"query":{"search":"caf\xe9"}}'),
                   ("a lone surrogate", b'{"query":{"search":"\\ud800"}}'), ("a form body", b"query=1")]:
    status, text = exchange("list_campaigns", body)
    if status != 400 or text != b"the request body is not valid JSON":
        fail(f"{what}: answered {status} {text[:120]!r}")

# The PIN: no copy survives in the process once the app-lock commands are done:
# neither right after them (a stack frame that held a request is still as it
# was) nor after later traffic.
def scan(when):
    found = {pin: 0, wrong: 0}
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            lo, hi = (int(x, 16) for x in fields[0].split("-"))
            if not fields[1].startswith("r") or line.rstrip().endswith(("[vvar]", "[vsyscall]")):
                continue
            try:
                mem.seek(lo)
                data = mem.read(hi - lo)
            except (OSError, ValueError, OverflowError):
                continue
            for p in found:
                found[p] += data.count(p.encode())
    if found[pin] or found[wrong]:
        fail(f"PIN texts left in memory {when}: right {found[pin]}, wrong {found[wrong]}")

pin = str(100000 + secrets.randbelow(900000))
wrong = str(100000 + secrets.randbelow(900000))
def lock_input(p, c, current=None):
    return json.dumps({"input": {"pin": p, "confirmPin": c, "currentPin": current, "autoLockMinutes": 5,
                                 "lockOnMinimize": False}}).encode()
assert exchange("configure_app_lock", lock_input(pin, wrong))[0] == 422
assert exchange("configure_app_lock", lock_input(pin, pin))[0] == 200
assert exchange("lock_app", b"{}")[0] == 200
assert exchange("unlock_app", json.dumps({"input": {"pin": wrong}}).encode())[0] == 422
assert exchange("unlock_app", json.dumps({"input": {"pin": pin}}).encode())[0] == 200
scan("right after the unlock")
assert exchange("disable_app_lock", json.dumps({"input": {"pin": pin}}).encode())[0] == 200
# Later traffic of the usual kind.
for _ in range(20):
    alive()

scan("after the later traffic")
print("parlivo-web hostile clients: ok")
PY
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
pid=""
[ "$rc" = 0 ] || { echo "FAIL: exit status $rc after SIGTERM"; exit 1; }
