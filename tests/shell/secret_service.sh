#!/usr/bin/env bash
# Runs the libsecret store's contract test against a real gnome-keyring-daemon
# in a private D-Bus session with a throwaway keyring.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
  set -euo pipefail
  # An empty password unlocks the new login keyring without a prompt.
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  export PARLIVO_TEST_SECRET_SERVICE=1
  "$0/tests/parlivo_tests" --gtest_filter="SecretStore.LibsecretStore*" --gtest_also_run_disabled_tests
' "$build" | tee "$tmp/out.txt"
grep -q "\[  PASSED  \] 1 test" "$tmp/out.txt" && ! grep -q SKIPPED "$tmp/out.txt"
