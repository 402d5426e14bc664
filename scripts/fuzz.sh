#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (tree build-fuzz, MERCARO_FUZZ=ON) and
# runs each for a bounded time from its seed corpus. The corpus is copied to a temporary
# folder first, so a run never writes into the repository. A crash, a sanitizer report, a
# broken property or a hang fails the run; the input that did it is kept under
# build-fuzz/artifacts/<target>/ and can be replayed with `build-fuzz/fuzz/fuzz_<target> FILE`.
#
#   bash scripts/fuzz.sh                         every target, 30 s each, one after another
#   bash scripts/fuzz.sh --seconds 5 links       one target, 5 s
#   bash scripts/fuzz.sh --minutes 10 --jobs 4   the long run: every target 10 min, four at once
#   MERCARO_FUZZ_SECONDS=10 bash scripts/test.sh
#
# --jobs N runs N targets at once, each in a process of its own (the build uses every core
# first); the wall time is then about targets x time / N. The summary gives the executions
# of each target. MERCARO_WERROR=ON (as scripts/test.sh sets it) builds the tree with
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${MERCARO_FUZZ_SECONDS:-30}
jobs=1
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --minutes) seconds=$(($2 * 60)); shift 2 ;;
    --minutes=*) seconds=$((${1#*=} * 60)); shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ! [[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 && $jobs =~ ^[0-9]+$ && $jobs -gt 0 ]]; then
  echo "fuzz.sh: --seconds, --minutes and --jobs take a whole number above 0" >&2
  exit 2
fi
if ((${#targets[@]} == 0)); then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The largest input of each target where the default (4 KiB) would hide what matters: the
# page decoders whose cost on hostile pages of up to a megabyte must stay linear.
max_len_of() {
  case "$1" in
    email_forms|robots_txt) echo 1048576 ;;
    *) echo 0 ;;  # libFuzzer's own choice
  esac
}

bash scripts/deps.sh

echo "== Fuzz targets (clang, libFuzzer + ASan + UBSan), ${seconds} s each, ${jobs} at once =="
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERCARO_FUZZ=ON -DMERCARO_WERROR="${MERCARO_WERROR:-OFF}"
cmake --build build-fuzz -j "$(nproc)" --target fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  [ -x "build-fuzz/fuzz/fuzz_$target" ] || { echo "fuzz.sh: no fuzz target '$target'" >&2; exit 2; }
done

# One target from its copied corpus; its log is $work/<target>.log, its verdict
# $work/<target>.status (0: no finding).
run_target() {
  local target=$1
  local corpus=$work/$target
  local artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$target"/* "$corpus"/
  # halt_on_error and abort_on_error turn every sanitizer report into a crash libFuzzer keeps.
  local status=0
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len_of "$target")" -artifact_prefix="$artifacts/" "$corpus" \
      >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

running=0
for target in "${targets[@]}"; do
  echo "-- fuzz_$target"
  run_target "$target" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

summary=()
failed=()
for target in "${targets[@]}"; do
  log=$work/$target.log
  if [ "$(cat "$work/$target.status")" = 0 ]; then
    # The last status line: "#RUNS DONE cov: N ft: N corp: ...".
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
    runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$done_line")
    cov=$(sed -E 's/.*cov: ([0-9]+).*/\1/' <<<"$done_line")
    ft=$(sed -E 's/.*ft: ([0-9]+).*/\1/' <<<"$done_line")
    summary+=("$(printf '%-20s runs %10s  cov %5s  ft %6s' "$target" "$runs" "$cov" "$ft")")
  else
    echo "== fuzz_$target"
    tail -n 60 "$log"
    failed+=("$target")
    summary+=("$(printf '%-20s FAILED (input kept in %s)' "$target" "build-fuzz/artifacts/$target")")
  fi
done

echo "== Fuzz summary (${seconds} s each) =="
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
