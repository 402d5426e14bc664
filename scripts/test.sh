#!/usr/bin/env bash
# Builds and runs every test, then builds and runs them again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer, and last runs every fuzz target for a bounded time (scripts/fuzz.sh,
# which also runs on its own). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Every tree below is built with warnings as errors, the fuzz tree of fuzz.sh too.
export MERCARO_WERROR=ON

echo "== Layout (clang-format, the project's .clang-format) =="
bash scripts/check-style.sh --format-only

echo "== Plain build and tests =="
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERCARO_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERCARO_WERROR=ON \
  -DMERCARO_SANITIZE=address,undefined -DMERCARO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600

echo "== ThreadSanitizer build and the concurrency tests =="
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERCARO_WERROR=ON \
  -DMERCARO_SANITIZE=thread -DMERCARO_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 600 -L concurrency

bash scripts/fuzz.sh
