#!/usr/bin/env bash
# The e-mail harvest against a generated web of 200 sites of 20 pages on loopback:
#   1. the server's own capacity on those pages (wrk, with and without keep-alive),
#   2. mercaro harvest at depth 1 and 2 with 30 threads,
#   3. wget --recursive at level 1 and 2 over the same sites, 30 at a time.
# Prints wall and CPU time (medians), pages per second and addresses found for each, and the
# ratios of mercaro's times to wget's.
#
# Usage: bench/harvest_bench.sh [BUILD_DIR] [RUNS] [CRAWL]   (a Release tree, default build-rel;
#        RUNS of each harvest and each wget, taken in turns, default 5; CRAWL "classic", the
#        default, follows the links alone as wget does, "contacts" also seeks the contact pages
#        these sites do not link, asking each for its sitemap and the usual paths)
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build-rel mercaro harvest_bench_web
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
runs=${2:-5}
crawl=()
[ "${3:-classic}" = classic ] && crawl=(--classic-crawl)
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

# /usr/bin/time puts "Command exited with non-zero status N" before its line when wget (a
# 404 among the pages) or xargs ends non-zero: the figures are on the last line.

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

# 2. and 3. mercaro harvest and wget --recursive over the same sites, 30 at a time, at level
# 1 and 2, taken in turns so that both meet the same machine; medians of the runs.
pattern='[_a-zA-Z0-9.-]+@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9]+)+'
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_mercaro() {  # depth run -> "wall cpu pages"
  local depth=$1 run=$2 before
  before=$(served)
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" \
    "$mercaro" harvest --threads "$threads" --depth "$depth" "${crawl[@]}" --emails-only \
    "$tmp/sites.txt" >"$tmp/emails-$depth.txt" 2>"$tmp/harvest-$depth.err"
  read -r wall user sys rss < <(tail -n 1 "$tmp/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $(($(served) - before)) $rss" \
    >"$tmp/m-$depth-$run"
}

run_wget() {  # level run -> "wall cpu requests"
  local level=$1 run=$2 dir="$tmp/wget-$1" before
  rm -rf "$dir"
  mkdir -p "$dir"
  before=$(served)
  # xargs waits for every wget, so the time of xargs holds theirs too. Both ask each site for
  # its robots.txt once (the bench web has none), as mercaro harvest does by default.
  cut -f2 "$tmp/sites.txt" |
    /usr/bin/time -f "%e %U %S" -o "$tmp/time" \
      xargs -P "$threads" -I{} wget --recursive --level="$level" --quiet \
      --directory-prefix="$dir" "http://{}/" || true
  read -r wall user sys < <(tail -n 1 "$tmp/time")
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $(($(served) - before))" \
    >"$tmp/w-$level-$run"
}

for depth in 1 2; do
  for ((run = 1; run <= runs; ++run)); do
    run_mercaro "$depth" "$run"
    run_wget "$depth" "$run"
  done
  m_wall=$(cat "$tmp"/m-"$depth"-* | awk '{ print $1 }' | median)
  m_cpu=$(cat "$tmp"/m-"$depth"-* | awk '{ print $2 }' | median)
  m_pages=$(cat "$tmp"/m-"$depth"-* | awk '{ print $3 }' | median)
  m_rss=$(cat "$tmp"/m-"$depth"-* | awk '{ print $4 }' | median)
  w_wall=$(cat "$tmp"/w-"$depth"-* | awk '{ print $1 }' | median)
  w_cpu=$(cat "$tmp"/w-"$depth"-* | awk '{ print $2 }' | median)
  w_pages=$(cat "$tmp"/w-"$depth"-* | awk '{ print $3 }' | median)
  addresses=0
  for site in "$tmp/wget-$depth"/*; do
    n=$(grep -ohE "$pattern" -r "$site" | tr 'A-Z' 'a-z' | sort -u | wc -l)
    addresses=$((addresses + n))
  done
  echo "-- depth $depth, $threads at a time, medians of $runs runs each"
  echo "   mercaro harvest --depth $depth: ${m_wall}s wall, ${m_cpu}s cpu, $m_pages pages" \
    "($(rate "$m_pages" "$m_wall") pages/s, $(awk -v r="$(rate "$m_pages" "$m_wall")" \
      -v c="$capacity_close" 'BEGIN { printf "%.0f%%", 100 * r / c }') of the server's capacity" \
    "without keep-alive), max rss ${m_rss} KB; $(tail -n 1 "$tmp/harvest-$depth.err")"
  echo "   wget -r -l $depth:              ${w_wall}s wall, ${w_cpu}s cpu, $w_pages requests" \
    "($(rate "$w_pages" "$w_wall") pages/s), $addresses addresses (unique per site)"
  echo "   ratio mercaro/wget: wall $(awk -v a="$m_wall" -v b="$w_wall" 'BEGIN { printf "%.2f", a / b }')," \
    "cpu $(awk -v a="$m_cpu" -v b="$w_cpu" 'BEGIN { printf "%.2f", a / b }')" \
    "(goal: wall <= 0.50, cpu <= 1.00)"
done
