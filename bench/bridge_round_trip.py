#!/usr/bin/env python3
"""Command round trip through parlivo-web: starts the given executable on a
fresh data directory, sends a fixed number of calls of a few commands over one
keep-alive connection to 127.0.0.1 and prints the median and 90th percentile
time per call in microseconds. Note: the bridge's HTTP server writes the head
and the body of an answer in two segments without TCP_NODELAY, so with the
peer's delayed ACK most of a round trip is a fixed ~40 ms wait of the network
stack, the same for every command.

    python3 bench/bridge_round_trip.py build/parlivo-web [calls]
"""
import http.client
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

CASES = [
    ("get_security_status", {}),
    ("list_contacts", {"query": {"page": 1, "pageSize": 50}}),
    ("get_dashboard_analytics", {"query": {"rangeDays": 7, "timezoneOffsetMinutes": 0}}),
    ("list_tags", {"query": {"page": 1, "pageSize": 20}}),
]


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else "build/parlivo-web"
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    with tempfile.TemporaryDirectory(prefix="parlivo-rt-") as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
                   XDG_CONFIG_HOME=home + "/config")
        proc = subprocess.Popen([exe, "--memory-secrets"], env=env, stdout=subprocess.PIPE, text=True)
        try:
            address = urllib.parse.urlparse(proc.stdout.readline().strip())
            token = urllib.parse.parse_qs(address.query)["token"][0]
            conn = http.client.HTTPConnection(address.hostname, address.port)
            conn.connect()
            # Headers and body leave in one segment, without waiting for an ACK.
            conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}

            def call(name, args):
                if conn.sock is None:  # the server closed the previous connection
                    conn.connect()
                    conn.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                conn.request("POST", "/invoke/" + name, json.dumps(args).encode(), headers)
                res = conn.getresponse()
                body = res.read()
                if res.status != 200:
                    raise SystemExit(f"{name}: {res.status} {body[:200]!r}")

            for i in range(50):  # a few contacts for the list, and a warm start
                call("create_contact", {"input": {"firstName": "Ana", "lastName": f"Lee {i}", "displayName": "",
                                                  "email": "", "phone": f"+601{12000000 + i}",
                                                  "lifetimeValueMinor": 0, "currencyCode": "MYR",
                                                  "consentState": "unknown"}})
            for name, args in CASES:
                for _ in range(100):
                    call(name, args)
                times = []
                for _ in range(calls):
                    start = time.perf_counter_ns()
                    call(name, args)
                    times.append((time.perf_counter_ns() - start) / 1000)
                times.sort()
                print(f"{name:26s} median {statistics.median(times):8.1f} us   "
                      f"p90 {times[int(len(times) * 0.9)]:8.1f} us   ({calls} calls)")
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=30)


if __name__ == "__main__":
    main()
