#!/usr/bin/env bash
# The cost of keeping a harvest in a project: the same harvest of a generated web of 200 sites
# of 20 pages on loopback, with and without --project (a new project file each run), taken in
# turns so that both meet the same machine. Prints the medians of wall and CPU time, the
# difference, and the size of the project written.
#
# Usage: bench/project_bench.sh [BUILD_DIR] [RUNS] [DEPTH]   (a Release tree, default
#        build-rel; RUNS of each, default 5; crawl depth, default 1)
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build-rel mercaro harvest_bench_web
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
runs=${2:-5}
depth=${3:-1}
mercaro="$build/app/mercaro"
web="$build/bench/harvest_bench_web"
sites=200
pages=20
threads=30
for tool in "$mercaro" "$web"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first (see the usage above)" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mercaro-project-bench-XXXXXX")
mkfifo "$tmp/control" "$tmp/ready"
# The server serves until its standard input (the control pipe) closes, 15 minutes at most.
"$web" --sites "$sites" --pages "$pages" --threads 32 --max-seconds 900 \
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

run_harvest() {  # plain|project run -> "wall cpu"
  local kind=$1 run=$2 project=()
  if [ "$kind" = project ]; then
    rm -f "$tmp/bench.mercaro"*
    project=(--project "$tmp/bench.mercaro")
  fi
  /usr/bin/time -f "%e %U %S" -o "$tmp/time" \
    "$mercaro" harvest --threads "$threads" --depth "$depth" "${project[@]}" \
    "$tmp/sites.txt" >"$tmp/out-$kind.txt" 2>"$tmp/err-$kind.txt"
  read -r wall user sys < <(tail -n 1 "$tmp/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >"$tmp/$kind-$run"
}

echo "== $sites sites x $pages pages on loopback, port $port, depth $depth, $threads threads;" \
  "$(nproc) cores, medians of $runs runs each"
for ((run = 1; run <= runs; ++run)); do
  run_harvest plain "$run"
  run_harvest project "$run"
done
cmp -s "$tmp/out-plain.txt" "$tmp/out-project.txt" ||
  echo "   warning: the two harvests wrote different rows" >&2
for kind in plain project; do
  wall=$(cat "$tmp"/"$kind"-* | awk '{ print $1 }' | median)
  cpu=$(cat "$tmp"/"$kind"-* | awk '{ print $2 }' | median)
  printf "   %-8s %6.2fs wall, %6.2fs cpu; %s\n" "$kind" "$wall" "$cpu" \
    "$(tail -n 1 "$tmp/err-$kind.txt")"
  eval "${kind}_wall=$wall ${kind}_cpu=$cpu"
done
awk -v pw="$plain_wall" -v qw="$project_wall" -v pc="$plain_cpu" -v qc="$project_cpu" \
  'BEGIN { printf "   --project costs %+.2fs wall (%+.1f%%), %+.2fs cpu (%+.1f%%)\n",
           qw - pw, 100 * (qw - pw) / pw, qc - pc, 100 * (qc - pc) / pc }'
echo "   project: $(du -k "$tmp/bench.mercaro" | cut -f1) KB"
# What the project holds, when the sqlite3 shell is at hand.
if command -v sqlite3 >/dev/null; then
  echo "   holding $(sqlite3 "$tmp/bench.mercaro" 'SELECT count(*) FROM harvest_site') sites," \
    "$(sqlite3 "$tmp/bench.mercaro" 'SELECT count(*) FROM address') addresses"
fi
