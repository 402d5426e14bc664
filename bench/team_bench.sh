#!/usr/bin/env bash
# Team mode throughput: sites per second with 1, 2 and 3 workers sharing one queue, against the
# generated web of the harvest benchmark (200 sites of 20 pages on 127.0.1.x, depth 1: 5 pages
# a site). One queue server and one results store on loopback in a temporary folder, as the
# tests start them. Each run queues every site under a fresh name and times from the workers'
# start until the queue's group has delivered every entry and none is pending (polled every
# 50 ms), so that the workers' idle time before they end is not counted. Prints the median of
# RUNS runs per worker count, and the pages the web served per second.
#
# Usage: bench/team_bench.sh [BUILD_DIR] [RUNS] [THREADS]  (a Release tree, default build-rel;
#        RUNS per worker count, default 3; THREADS per worker, default 10)
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   ninja -C build-rel mercaro harvest_bench_web
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-rel}
runs=${2:-3}
threads=${3:-10}
mercaro="$build/app/mercaro"
web="$build/bench/harvest_bench_web"
sites=200
pages=20
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
for tool in "$mercaro" "$web" "$pg_bin/postgres"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first (see the usage above)" >&2; exit 1; }
done
for tool in redis-server redis-cli curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mercaro-team-bench-XXXXXX")
chmod 711 "$tmp"
mkfifo "$tmp/control" "$tmp/ready"
"$web" --sites "$sites" --pages "$pages" --threads 32 --max-seconds 1800 \
  --sites-file "$tmp/sites.txt" <"$tmp/control" >"$tmp/ready" 2>"$tmp/server.err" &
web_pid=$!
exec 3>"$tmp/control"
redis_pid=""
postgres_pid=""
cleanup() {
  set +e
  exec 3>&-
  [ -n "$redis_pid" ] && kill -TERM "$redis_pid"
  [ -n "$postgres_pid" ] && kill -INT "$postgres_pid"
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
read -r word port <"$tmp/ready"
[ "$word" = READY ] || { echo "the bench web did not start" >&2; exit 1; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
redis_port=$(free_port)
mkdir "$tmp/redis"
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$tmp/redis" --appendonly yes \
  --save '' >"$tmp/redis.log" 2>&1 &
redis_pid=$!
as_nobody=()
if [ "$(id -u)" -eq 0 ]; then
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
pg_port=$(free_port)
mkdir -p "$tmp/pg/socket"
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$tmp/pg"
"${as_nobody[@]}" "$pg_bin/initdb" -D "$tmp/pg/data" -U postgres -A trust -E UTF8 --locale=C \
  --no-sync >"$tmp/initdb.log" 2>&1
"${as_nobody[@]}" "$pg_bin/postgres" -D "$tmp/pg/data" -c listen_addresses=127.0.0.1 \
  -p "$pg_port" -k "$tmp/pg/socket" -c fsync=off >"$tmp/postgres.log" 2>&1 &
postgres_pid=$!
for _ in $(seq 300); do
  "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" && break
  sleep 0.1
done
redis-cli -p "$redis_port" ping >/dev/null
store="postgresql://postgres@127.0.0.1:$pg_port/postgres"

served() { curl -s "http://127.0.1.1:$port/__stats"; }
now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# True once every entry of the queue was delivered and acknowledged.
drained() {
  redis-cli -p "$redis_port" XINFO GROUPS "$1" 2>/dev/null | awk '
    $0 == "pending" { getline; pending = $0 }
    $0 == "lag" { getline; lag = $0 }
    END { exit !(pending == "0" && lag == "0") }'
}

echo "== $sites sites x $pages pages (depth 1: 5 pages a site), $threads threads per worker;" \
  "$(nproc) cores"
for workers in 1 2 3; do
  for ((run = 1; run <= runs; ++run)); do
    name="bench-$workers-$run"
    "$mercaro" enqueue --queue "redis://127.0.0.1:$redis_port/$name" "$tmp/sites.txt" >/dev/null
    before=$(served)
    start=$(now)
    worker_pids=()
    for ((w = 1; w <= workers; ++w)); do
      "$mercaro" worker --queue "redis://127.0.0.1:$redis_port/$name" --store "$store" \
        --consumer "w$w" --threads "$threads" --exit-when-idle 1 2>"$tmp/$name-w$w.log" &
      worker_pids+=("$!")
    done
    until drained "$name"; do sleep 0.05; done
    end=$(now)
    pages_served=$(($(served) - before))
    wait "${worker_pids[@]}"
    stored=$(cat "$tmp/$name"-w*.log | grep -c ': stored ')
    awk -v s="$start" -v e="$end" -v n="$stored" -v p="$pages_served" \
      'BEGIN { t = e - s; printf "%.3f %.1f %.0f %d\n", t, n / t, p / t, n }' >"$tmp/r-$workers-$run"
  done
  wall=$(awk '{ print $1 }' "$tmp"/r-"$workers"-* | median)
  rate=$(awk '{ print $2 }' "$tmp"/r-"$workers"-* | median)
  pages_rate=$(awk '{ print $3 }' "$tmp"/r-"$workers"-* | median)
  stored=$(awk '{ print $4 }' "$tmp"/r-"$workers"-* | median)
  echo "   $workers worker(s): ${wall}s for $stored sites stored, $rate sites/s," \
    "$pages_rate pages/s (medians of $runs runs)"
done
