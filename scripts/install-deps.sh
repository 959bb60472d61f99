#!/usr/bin/env bash
# Installs the Debian packages Parlivo needs to build, test and run (fonts-noto-cjk: the
# Chinese locale draws boxes on a desktop without a CJK font).
# Idempotent: installs only what is missing.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  libsqlite3-dev sqlite3 nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev
  libzip-dev zlib1g-dev libdeflate-dev libssl-dev libxlsxwriter-dev libpugixml-dev libexpat1-dev libbrotli-dev brotli zstd
  libhowardhinnant-date-dev libdate-tz3 tzdata libre2-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libayatana-appindicator3-dev libnotify-dev
  gnome-keyring dbus dbus-x11 xvfb xauth imagemagick
  fonts-noto-cjk
  nodejs npm chromium curl ca-certificates python3
  clang libclang-rt-14-dev
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# node/npm may come from outside Debian on some machines: accept what is on PATH.
if command -v node >/dev/null 2>&1; then
  tmp=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || tmp+=("$p"); done; missing=("${tmp[@]}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The interface builds with Vite 7, which needs Node.js 20 or newer. Debian 12's
# own nodejs is 18: then take Node 20 from the npm registry's node package.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "Node.js $node_major is too old for the interface build; installing Node 20 from npm"
  SUDO=""; if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  $SUDO npm install -g --no-audit --no-fund node@20
  hash -r
fi
