#!/usr/bin/env bash
# Builds and runs every test (the fuzz corpora replayed among them), runs clang-tidy over the
# sources changed since tidy_base, then builds and runs the tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the concurrency tests under
# ThreadSanitizer, and last runs every fuzz target for a bounded time (scripts/fuzz.sh,
# which also runs on its own). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang-tidy checks here the sources changed since this commit. The whole tree costs about
# 30 CPU-minutes, more than this command's budget on two cores, and runs on its own as
# scripts/tidy-all.sh. To move the base: run scripts/tidy-all.sh on a commit, fix what it
# finds, and once it passes put that commit's `git rev-parse HEAD` here. A base moved past a
# finding hides it until the file changes again.
tidy_base=464d849e0e02093c87d6a03569ffee41ca6c6c43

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

echo "== clang-tidy (.clang-tidy) over the sources changed since ${tidy_base:0:12} =="
git cat-file -e "$tidy_base^{commit}" 2>/dev/null || {
  echo "test.sh: the tidy base $tidy_base is not in this clone (a shallow clone?)" >&2
  exit 1
}
bash scripts/check-style.sh --tidy-only --build build --jobs "$jobs" --base "$tidy_base"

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

# The corpora are replayed by the plain suite; here each target gets a short run of its own,
# as many at once as there are cores, so the stage stays a few minutes on two cores.
bash scripts/fuzz.sh --seconds "${MERCARO_FUZZ_SECONDS:-10}" --jobs "$jobs"
