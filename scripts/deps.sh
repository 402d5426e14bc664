#!/usr/bin/env bash
# Installs the Debian packages Mercaro needs to build, test and run.
# Does nothing when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  clang-tidy clang-format-16
  libpcre2-dev libcurl4-openssl-dev libpsl-dev libsodium-dev libc-ares-dev
  libcpp-httplib-dev libinih-dev libpugixml-dev nlohmann-json3-dev libxlsxwriter-dev
  libsqlite3-dev libphonenumber-dev libboost-dev libssl-dev chromium-headless-shell
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-l10n-tools qt6-translations-l10n fonts-noto-cjk ca-certificates xvfb
  wget wrk curl time unzip python3 libreoffice-calc-nogui
  libhiredis-dev libpq-dev redis-server postgresql
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
