#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (tree build-fuzz, MERCARO_FUZZ=ON) and
# runs each for a bounded time from its seed corpus. The corpus is copied to a temporary
# folder first, so a run never writes into the repository. A crash, a sanitizer report, a
# broken property or a hang fails the run; the input that did it is kept under
# build-fuzz/artifacts/<target>/ and can be replayed with `build-fuzz/fuzz/fuzz_<target> FILE`.
#
#   bash scripts/fuzz.sh                    every target, 30 s each
#   bash scripts/fuzz.sh --seconds 5 links  one target, 5 s
#   MERCARO_FUZZ_SECONDS=10 bash scripts/test.sh
#
# MERCARO_WERROR=ON (as scripts/test.sh sets it) builds the tree with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${MERCARO_FUZZ_SECONDS:-30}
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

bash scripts/deps.sh

echo "== Fuzz targets (clang, libFuzzer + ASan + UBSan), ${seconds} s each =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERCARO_FUZZ=ON -DMERCARO_WERROR="${MERCARO_WERROR:-OFF}"
cmake --build build-fuzz -j "$(nproc)" --target fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=()
failed=()
for target in "${targets[@]}"; do
  binary=build-fuzz/fuzz/fuzz_$target
  [ -x "$binary" ] || { echo "fuzz.sh: no fuzz target '$target'" >&2; exit 2; }
  corpus=$work/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  log=$work/$target.log
  echo "-- fuzz_$target"
  # halt_on_error and abort_on_error turn every sanitizer report into a crash libFuzzer keeps.
  if ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
     UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
     "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    # The last status line: "#RUNS DONE cov: N ft: N corp: ...".
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
    runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$done_line")
    cov=$(sed -E 's/.*cov: ([0-9]+).*/\1/' <<<"$done_line")
    ft=$(sed -E 's/.*ft: ([0-9]+).*/\1/' <<<"$done_line")
    summary+=("$(printf '%-20s runs %9s  cov %5s  ft %6s' "$target" "$runs" "$cov" "$ft")")
  else
    tail -n 60 "$log"
    failed+=("$target")
    summary+=("$(printf '%-20s FAILED (input kept in %s)' "$target" "$artifacts")")
  fi
done

echo "== Fuzz summary (${seconds} s each) =="
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
