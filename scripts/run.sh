#!/usr/bin/env bash
# Installs what is missing, builds Mercaro and runs it on the demo web of scripts/demo.sh:
# a catalogue server, a demo account, a search engine and a few hundred company sites, all
# on this machine. Closing the program stops them again. Arguments go to scripts/demo.sh
# (--offscreen, --cli, --sites N, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=(mercaro sengine_al mercaro-catalogue-server mercaro-sign-plugin mercaro-demo-web)
if [[ " $* " != *" --cli "* && " $* " != *" --run "* ]]; then
  targets+=(prTrawlixV10)
fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"

exec bash scripts/demo.sh --build build "$@"
