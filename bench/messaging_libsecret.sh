#!/usr/bin/env bash
# Runs the transport benchmark with the credential read from a real Secret
# Service (gnome-keyring-daemon in a private D-Bus session) on every send.
# Usage: bench/messaging_libsecret.sh build
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  PARLIVO_BENCH_LIBSECRET=1 "$0/bench/messaging_bench" --benchmark_filter=BM_TemplateSends
' "$build"
