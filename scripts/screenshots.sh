#!/usr/bin/env bash
# Pictures of the program as users see it: the desktop road (tests/demo/test_desktop_road.cpp)
# runs on a small demo web under a virtual X server (Xvfb) at 1024x768, 1280x800 and
# 1920x1080, in Chinese and in English, and keeps the window's pictures along the way
# (ready, searched, harvested, the website screen after the harvest). Not a test: look at
# the pictures.
#
#   bash scripts/screenshots.sh [OUTPUT_DIR]    (default: docs/pictures)
#
# OUTPUT_DIR/<Chinese|English>/<size>/{1-ready,2-searched,3-harvested,4-websites}.png, beside
# m<NN>-<window>.png for each dialog and message as it comes up (keywords, the engine settings,
# the export's save dialogs, the messages) and engine-settings-tested.png with the settings'
# test answered. The build directory is "build" or $MERCARO_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

build=${MERCARO_BUILD_DIR:-build}
output=$(realpath -m "${1:-docs/pictures}")
sizes=${MERCARO_SHOT_SIZES:-"1024x768 1280x800 1920x1080"}
languages=${MERCARO_SHOT_LANGUAGES:-"Chinese English"}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$(nproc)"

# The first free display number.
display=99
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done

for lang in $languages; do
  for size in $sizes; do
    dir="$output/$lang/$size"
    mkdir -p "$dir"
    echo "== $lang $size -> $dir"
    DISPLAY=":${display}" QT_QPA_PLATFORM=xcb \
      MERCARO_ROAD_SIZE="$size" MERCARO_ROAD_SHOTS="$dir" \
      bash scripts/demo.sh --build "$build" --sites 30 --local-catalogue \
      --run "$build/tests/demo/desktop_road_tests" --gtest_filter="*/DesktopRoad.*/$lang"
  done
done
