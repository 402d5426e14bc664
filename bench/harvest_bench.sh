#!/usr/bin/env bash
# The e-mail harvest against a generated web of 200 sites of 20 pages on loopback:
#   1. the server's own capacity on those pages (wrk, with and without keep-alive),
#   2. mercaro harvest at depth 1 and 2 with 30 threads,
#   3. wget --recursive at level 1 and 2 over the same sites, 30 at a time.
# Prints pages per second and addresses found for each.
#
# Usage: bench/harvest_bench.sh [BUILD_DIR]   (a Release tree; default build-rel)
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build-rel mercaro harvest_bench_web
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
mercaro="$build/app/mercaro"
web="$build/bench/harvest_bench_web"
sites=200
pages=20
threads=30
for tool in "$mercaro" "$web"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first (see the usage above)" >&2; exit 1; }
done
for tool in wget wrk curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mercaro-harvest-bench-XXXXXX")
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
first="127.0.1.1:$port"

served() { curl -s "http://$first/__stats"; }
now() { date +%s.%N; }
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / t }'; }

echo "== $sites sites x $pages pages on 127.0.1.1-$sites, port $port; $(nproc) cores"
echo

# 1. Capacity: every page of one site in turn, 30 connections, 2 client threads.
lua="$tmp/pages.lua"
{
  echo 'local paths = {"/"'
  for ((p = 1; p < pages; ++p)); do echo ", \"/p$p.html\""; done
  echo '}'
  echo 'local i = 0'
  echo 'request = function() i = i % #paths + 1; return wrk.format(nil, paths[i]) end'
} >"$lua"
echo "-- server capacity (wrk -t2 -c30 -d10s over the $pages pages of one site)"
for mode in keep-alive close; do
  header=()
  [ "$mode" = close ] && header=(-H "Connection: close")
  rps=$(wrk -t2 -c30 -d10s "${header[@]}" -s "$lua" "http://$first/" |
    awk '/Requests\/sec/ { printf "%.0f", $2 }')
  echo "   $mode: $rps pages/s"
  [ "$mode" = close ] && capacity_close=$rps
done
echo

# 2. mercaro harvest.
for depth in 1 2; do
  before=$(served)
  start=$(now)
  /usr/bin/time -f "%U %S %M" -o "$tmp/time" \
    "$mercaro" harvest --threads "$threads" --depth "$depth" --emails-only \
    "$tmp/sites.txt" >"$tmp/emails-$depth.txt" 2>"$tmp/harvest-$depth.err"
  elapsed=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  fetched=$(($(served) - before))
  read -r user sys rss <"$tmp/time"
  echo "-- mercaro harvest --threads $threads --depth $depth"
  echo "   $(tail -n 1 "$tmp/harvest-$depth.err"); $(wc -l <"$tmp/emails-$depth.txt") lines written"
  echo "   $fetched pages in ${elapsed}s: $(rate "$fetched" "$elapsed") pages/s;" \
    "cpu ${user}s user ${sys}s sys; max rss ${rss} KB;" \
    "$(awk -v r="$(rate "$fetched" "$elapsed")" -v c="$capacity_close" \
      'BEGIN { printf "%.0f%%", 100 * r / c }') of the server's capacity without keep-alive"
done
echo

# 3. wget, 30 sites at a time, each recursively to the same level.
pattern='[_a-zA-Z0-9.-]+@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9]+)+'
for level in 1 2; do
  dir="$tmp/wget-$level"
  mkdir -p "$dir"
  before=$(served)
  start=$(now)
  cut -f2 "$tmp/sites.txt" |
    xargs -P "$threads" -I{} wget --recursive --level="$level" --quiet -e robots=off \
      --directory-prefix="$dir" "http://{}/" || true
  elapsed=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
  fetched=$(($(served) - before))
  addresses=0
  for site in "$dir"/*; do
    n=$(grep -ohE "$pattern" -r "$site" | tr 'A-Z' 'a-z' | sort -u | wc -l)
    addresses=$((addresses + n))
  done
  echo "-- wget --recursive --level=$level, $threads at a time"
  echo "   $fetched requests ($(find "$dir" -type f | wc -l) files kept) in ${elapsed}s:" \
    "$(rate "$fetched" "$elapsed") pages/s; $addresses addresses (unique per site)"
done
