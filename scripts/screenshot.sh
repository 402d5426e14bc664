#!/usr/bin/env bash
# Starts Mercaro's main window under a virtual X server (Xvfb) with the e-mail search screen,
# hands it a few company sites served from loopback, lets the harvest finish and saves a
# picture of the window. Installs what is missing first.
#
#   bash scripts/screenshot.sh [OUTPUT.png]     (default: <build dir>/email-screen.png)
#
# The build directory is "build" (as for the other scripts) or $MERCARO_BUILD_DIR; an existing
# one keeps its build type.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=${MERCARO_BUILD_DIR:-build}
output=$(realpath -m "${1:-$build/email-screen.png}")
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build"
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$(nproc)" --target email_screen_screenshot

# The first free display number.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":${display}" -screen 0 1280x800x24 -nolisten tcp &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

DISPLAY=":${display}" QT_QPA_PLATFORM=xcb "$build/tests/screens/email_screen_screenshot" "$output"
