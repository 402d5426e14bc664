#!/usr/bin/env bash
# The e-mail harvest over a slow network, on loopback: latency_bench_web serves the sites by
# name behind a delay per request and one more per new connection, bench_dns answers their
# names after a delay of its own, and mercaro harvest looks them up there (MERCARO_DNS_SERVERS;
# MERCARO_RESOLVE must stay unset, or the lookups would not reach it).
#
# For each number of sites and each thread count it prints the harvest's wall time beside the
# polite lower bound, computed from the requests the server counted per site: a site crawled
# one request after another over one connection takes requests x RTT + one RTT for the
# connection, and the whole harvest at least the longest site and the sum of the sites divided
# by the thread count, after one lookup. The harvest looks hosts up ahead of its free crawls,
# so a lookup per site on the crawl's own path would put the bound above what it reaches.
# Also the ratio, the peak memory and the addresses found.
# A fresh server per run: its counts and its connections are the run's own.
#
# Usage: bench/latency_bench.sh [--build DIR] [--sizes 200,2000,10000] [--threads 30,300,1000]
#            [--rtt-ms 100] [--dns-ms 50] [--pages 20] [--depth 1] [--runs 1] [--literal]
#            [--host-connections 1] [--classic-crawl] [--wget]
#   --literal also harvests the same sites given as addresses (no lookups) for comparison.
#   --host-connections N fetches each site's pages over N connections (the bound stays that of
#   one); --classic-crawl follows the links alone (the bench's sites link no contact page, so
#   otherwise each also has its sitemap and the usual contact paths asked for).
#   --wget    also fetches the sites given as addresses with Debian's wget, recursive to the
#             same depth, as many at once as the thread count (xargs -P), as
#             bench/harvest_bench.sh compares on loopback; its addresses are those a grep for
#             the harvest's pattern finds in what it saved.
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build-rel mercaro latency_bench_web bench_dns
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-rel
sizes=200,2000,10000
thread_counts=30,300,1000
rtt=100
dns_ms=50
pages=20
depth=1
runs=1
literal=0
host_connections=1
classic=()
wget=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --threads) thread_counts=$2; shift 2 ;;
    --rtt-ms) rtt=$2; shift 2 ;;
    --dns-ms) dns_ms=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --depth) depth=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --literal) literal=1; shift ;;
    --host-connections) host_connections=$2; shift 2 ;;
    --classic-crawl) classic=(--classic-crawl); shift ;;
    --wget) wget=1; shift ;;
    *) sed -n '/^# Usage/,/^#   ninja/p' "$0" >&2; exit 2 ;;
  esac
done
mercaro="$build/app/mercaro"
web="$build/bench/latency_bench_web"
dns="$build/bench/bench_dns"
for tool in "$mercaro" "$web" "$dns" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool: build it first (see the usage above)" >&2; exit 1; }
done
if [ "$wget" = 1 ] && ! command -v wget >/dev/null; then
  echo "missing wget: run scripts/deps.sh" >&2
  exit 1
fi
if [ -n "${MERCARO_RESOLVE:-}" ]; then
  echo "MERCARO_RESOLVE is set: the harvest would not look the sites up; unset it" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mercaro-latency-bench-XXXXXX")
web_pid=
dns_pid=
stop_servers() {  # closing their standard input ends both
  { exec 3>&- 4>&-; } 2>/dev/null || true
  [ -z "$web_pid" ] || wait "$web_pid" 2>/dev/null || true
  [ -z "$dns_pid" ] || wait "$dns_pid" 2>/dev/null || true
  web_pid=
  dns_pid=
}
cleanup() {
  stop_servers
  rm -rf "$tmp"
}
trap cleanup EXIT

start_servers() {  # sites literal -> sets port and dns_address; the server listens
  local sites=$1 lit=$2 word
  rm -f "$tmp"/web.in "$tmp"/web.out "$tmp"/dns.in "$tmp"/dns.out "$tmp/counts" "$tmp/sites.txt"
  mkfifo "$tmp/web.in" "$tmp/web.out" "$tmp/dns.in" "$tmp/dns.out"
  "$web" --sites "$sites" --pages "$pages" --rtt-ms "$rtt" --threads 1100 --literal "$lit" \
    --sites-file "$tmp/sites.txt" --counts-file "$tmp/counts" \
    <"$tmp/web.in" >"$tmp/web.out" 2>"$tmp/web.err" &
  web_pid=$!
  exec 3>"$tmp/web.in"
  read -r word port <"$tmp/web.out" || true
  [ "$word" = READY ] || { echo "the bench web did not start: $(cat "$tmp/web.err")" >&2; exit 1; }
  "$dns" --sites "$sites" --delay-ms "$dns_ms" <"$tmp/dns.in" >"$tmp/dns.out" 2>"$tmp/dns.err" &
  dns_pid=$!
  exec 4>"$tmp/dns.in"
  read -r word dns_address <"$tmp/dns.out" || true
  [ "$word" = READY ] || { echo "the bench DNS did not start" >&2; exit 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_once() {  # sites threads mode run -> "wall bound rss requests addresses" in a file
  # mode: 0 the harvest by name, 1 the harvest by address, 2 wget by address
  local sites=$1 threads=$2 lit=$3 run=$4 lookup=$dns_ms
  [ "$lit" != 0 ] && lookup=0
  start_servers "$sites" "$([ "$lit" = 0 ] && echo 0 || echo 1)"
  if [ "$lit" = 2 ]; then
    rm -rf "$tmp/wget"
    mkdir -p "$tmp/wget"
    # xargs waits for every wget, so its time holds theirs; a 404 among the pages ends wget
    # non-zero, which says nothing about the figures.
    cut -f2 "$tmp/sites.txt" |
      /usr/bin/time -v -o "$tmp/time" xargs -P "$threads" -I{} wget --recursive \
        --level="$depth" --quiet --directory-prefix="$tmp/wget" "http://{}/" || true
    grep -rhoE '[_a-zA-Z0-9.-]+@[_a-zA-Z0-9-]+(\.[_a-zA-Z0-9]+)+' "$tmp/wget" |
      sort -u >"$tmp/emails.txt" || true
  else
    MERCARO_DNS_SERVERS=$dns_address /usr/bin/time -v -o "$tmp/time" \
      "$mercaro" harvest --threads "$threads" --depth "$depth" --max-host-connections \
      "$host_connections" "${classic[@]}" --emails-only "$tmp/sites.txt" \
      >"$tmp/emails.txt" 2>"$tmp/harvest.err" || {
      echo "the harvest failed: $(tail -n 3 "$tmp/harvest.err")" >&2
      exit 1
    }
  fi
  stop_servers
  local wall rss bound
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
    for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$tmp/time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tmp/time")
  # Per site: its requests one after another and one more round trip for the connection; sites
  # the server never saw count as nothing. The first lookup comes before any of them.
  bound=$(awk -v rtt="$rtt" -v dns="$lookup" -v threads="$threads" '
    { t = ($2 + 1) * rtt; sum += t; if (t > longest) longest = t; requests += $2 }
    END { b = sum / threads; if (longest > b) b = longest
          printf "%.2f %d", (b + dns) / 1000, requests }' \
    "$tmp/counts")
  echo "$wall $bound $rss $(wc -l <"$tmp/emails.txt")" >"$tmp/r-$sites-$threads-$lit-$run"
}

echo "== RTT ${rtt} ms (one more per connection), DNS ${dns_ms} ms, $pages pages a site," \
  "depth $depth, $host_connections connection(s) a site${classic:+, classic crawl};" \
  "$(nproc) cores; medians of $runs run(s)"
printf '%-7s %-8s %-8s %9s %9s %6s %9s %9s %9s\n' sites threads sites-as wall-s bound-s ratio \
  requests addresses rss-MB
IFS=, read -ra size_list <<<"$sizes"
IFS=, read -ra thread_list <<<"$thread_counts"
modes=(0)
[ "$literal" = 1 ] && modes+=(1)
[ "$wget" = 1 ] && modes+=(2)
for sites in "${size_list[@]}"; do
  for threads in "${thread_list[@]}"; do
    for lit in "${modes[@]}"; do
      for ((run = 1; run <= runs; ++run)); do
        run_once "$sites" "$threads" "$lit" "$run"
      done
      files=("$tmp"/r-"$sites"-"$threads"-"$lit"-*)
      col() { cat "${files[@]}" | awk -v c="$1" '{ print $c }' | median; }
      wall=$(col 1)
      bound=$(col 2)
      printf '%-7s %-8s %-8s %9.2f %9.2f %6.2f %9.0f %9.0f %9.0f\n' "$sites" "$threads" \
        "$(case $lit in 0) echo name ;; 1) echo address ;; *) echo wget ;; esac)" "$wall" "$bound" \
        "$(awk -v a="$wall" -v b="$bound" 'BEGIN { print a / b }')" "$(col 3)" "$(col 5)" \
        "$(awk -v k="$(col 4)" 'BEGIN { print k / 1024 }')"
    done
  done
done
