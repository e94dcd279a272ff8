#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the program need.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-websockets-dev qt6-multimedia-dev qt6-httpserver-dev
  libqt6sql6-sqlite libqt6svg6 qt6-translations-l10n qt6-l10n-tools qt6-qpa-plugins
  zlib1g-dev libminizip-dev libssl-dev libqrencode-dev sqlite3 openssl
  libgl-dev libxkbcommon-dev
  epubcheck gzip unzip xvfb xauth
  fonts-noto-cjk clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
