#!/usr/bin/env bash
# Builds Mercaro and runs its command line on the bundled sample result page:
# the result-page addresses the reference plug-in builds for a query, then the hits it
# decodes from the page. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target mercaro sengine_al

plugin=build/plugins/sengine_al/sengine_al.so
echo "== Result-page addresses for \"led lamp\", records 0 to 100 =="
build/app/mercaro plugin-urls --plugin "$plugin" --keyword "led lamp" --start 0 --end 100
echo "== Hits decoded from samples/result_page.html =="
build/app/mercaro plugin-decode --plugin "$plugin" samples/result_page.html
