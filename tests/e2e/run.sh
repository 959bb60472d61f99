#!/usr/bin/env bash
# End-to-end tests of the web interface against the loopback bridge.
# Usage: tests/e2e/run.sh path/to/parlivo-web
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
bin="${1:?usage: run.sh path/to/parlivo-web}"

if [ ! -x "$bin" ]; then
  echo "parlivo-web not found at $bin" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "chromium is missing: run scripts/install-deps.sh" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
if [ ! -d "$root/web/node_modules/playwright-core" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund)
fi

exec node "$here/run.mjs" "$bin"
