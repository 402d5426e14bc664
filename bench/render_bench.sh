#!/usr/bin/env bash
# The cost of rendering pages in the headless browser:
#   1. pages rendered per second and the browser's peak memory with 4 and 16 tabs
#      (bench_render: a page its scripts build, served on loopback),
#   2. mercaro harvest --render auto against --render never on the synthetic bench web
#      (bench/harvest_bench_web: 200 sites of 20 pages, none of which needs rendering), taken
#      in turns; medians of the wall times and their ratio (goal: auto under 1.05).
# Everything runs in a network namespace of its own with only loopback, so the browser can
# reach no one whatever it tries.
#
# Usage: bench/render_bench.sh [BUILD_DIR] [RUNS]   (a Release tree, default build-rel;
#        RUNS of each harvest, default 5)
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build-rel mercaro harvest_bench_web bench_render
# MERCARO_BENCH_SKIP_RENDER=1 leaves out the first part.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${MERCARO_BENCH_NETNS:-}" ]; then
  userns=()
  [ "$(id -u)" -eq 0 ] || userns=(--map-root-user)
  exec env MERCARO_BENCH_NETNS=1 unshare --net "${userns[@]}" bash "$0" "$@"
fi
ip link set lo up

build=${1:-build-rel}
runs=${2:-5}
mercaro="$build/app/mercaro"
web="$build/bench/harvest_bench_web"
render="$build/bench/bench_render"
for tool in "$mercaro" "$web" "$render"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first (see the usage above)" >&2; exit 1; }
done

if [ "${MERCARO_BENCH_SKIP_RENDER:-}" != 1 ]; then
  echo "== rendering, $(nproc) cores"
  for tabs in 4 16; do
    "$render" --tabs "$tabs" --pages 200
  done
  echo
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mercaro-render-bench-XXXXXX")
mkfifo "$tmp/control" "$tmp/ready"
"$web" --sites 200 --pages 20 --threads 32 --max-seconds 900 \
  --sites-file "$tmp/sites.txt" <"$tmp/control" >"$tmp/ready" 2>"$tmp/server.err" &
server=$!
exec 3>"$tmp/control"
cleanup() {
  exec 3>&- || true
  wait "$server" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
read -r word port <"$tmp/ready"
[ "$word" = READY ] || { echo "the bench web did not start" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
run() {  # mode run -> "wall addresses cpu"
  local mode=$1 n=$2
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" \
    "$mercaro" harvest --threads 30 --depth 2 --render "$mode" --emails-only \
    "$tmp/sites.txt" >"$tmp/emails-$mode.txt" 2>"$tmp/harvest-$mode.err"
  read -r wall user sys < <(tail -n 1 "$tmp/time")
  echo "$wall $(wc -l <"$tmp/emails-$mode.txt") $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    >"$tmp/$mode-$n"
}
for ((n = 1; n <= runs; ++n)); do
  run never "$n"
  run auto "$n"
done
never=$(cat "$tmp"/never-* | awk '{ print $1 }' | median)
auto=$(cat "$tmp"/auto-* | awk '{ print $1 }' | median)
never_cpu=$(cat "$tmp"/never-* | awk '{ print $3 }' | median)
auto_cpu=$(cat "$tmp"/auto-* | awk '{ print $3 }' | median)
echo "-- the bench web (200 sites x 20 pages, depth 2, 30 threads), medians of $runs runs"
echo "   --render never: ${never}s wall, ${never_cpu}s cpu, $(cut -d' ' -f2 "$tmp/never-1") addresses"
echo "   --render auto:  ${auto}s wall, ${auto_cpu}s cpu, $(cut -d' ' -f2 "$tmp/auto-1") addresses"
echo "   ratio auto/never: $(awk -v a="$auto" -v b="$never" 'BEGIN { printf "%.3f", a / b }')" \
  "(goal: under 1.05), cpu $(awk -v a="$auto_cpu" -v b="$never_cpu" 'BEGIN { printf "%.3f", a / b }')"
