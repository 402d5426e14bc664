#!/usr/bin/env bash
# Team mode on this machine alone: one queue server (redis-server) and one results store
# (PostgreSQL), both in a temporary folder and listening on 127.0.0.1 only, the demo web of
# scripts/demo.sh, the demo sites queued with "mercaro enqueue", three "mercaro worker"s that
# share them and end when the queue is empty, and the result printed with
# "mercaro export --store". Everything started here is stopped when the script ends.
#
# usage: scripts/team-demo.sh [--build DIR] [--sites N] [--workers N] [--first-address A]
#   --build DIR      the build tree (default: build)
#   --sites N        company sites of the demo web (default 30)
#   --workers N      workers started at once (default 3)
#   --first-address A  loopback address of the first site (default 127.0.3.1)
# Needs redis-server and PostgreSQL 15 (scripts/deps.sh installs them). Run as root, the
# database server runs as the user nobody, since its tools refuse to run as root.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

if [[ -z ${MERCARO_TEAM_DEMO_INNER:-} ]]; then
  build="$root/build"
  sites=30
  workers=3
  first_address=127.0.3.1
  while (($#)); do
    case "$1" in
      --build) build=$2; shift 2 ;;
      --sites) sites=$2; shift 2 ;;
      --workers) workers=$2; shift 2 ;;
      --first-address) first_address=$2; shift 2 ;;
      -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
      *) echo "team-demo.sh: unknown option $1" >&2; exit 2 ;;
    esac
  done
  for program in redis-server /usr/lib/postgresql/*/bin/initdb; do
    if ! command -v "$program" >/dev/null; then
      echo "team-demo.sh: $program is missing; run scripts/deps.sh" >&2
      exit 1
    fi
  done
  # The demo web, its resolve file and the program folder come from demo.sh, which runs this
  # script again inside them and stops the web when it ends.
  export MERCARO_TEAM_DEMO_INNER=1 MERCARO_TEAM_DEMO_WORKERS=$workers
  exec bash "$root/scripts/demo.sh" --build "$build" --local-catalogue --sites "$sites" \
    --first-address "$first_address" --max-seconds 1800 --run bash "$0"
fi

# ---- inside the demo: MERCARO_RESOLVE, MERCARO_DEMO_MANIFEST, MERCARO_DEMO_PROGRAM_DIR -----

workers=${MERCARO_TEAM_DEMO_WORKERS:-3}
mercaro="$MERCARO_DEMO_PROGRAM_DIR/mercaro"
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
run=$(mktemp -d "${TMPDIR:-/tmp}/mercaro-team-demo.XXXXXX")
# The database server's user must pass through to its own folder.
chmod 711 "$run"
pids=()
postgres_pid=""

cleanup() {
  local status=$?
  set +e
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  # SIGINT: the database server's fast shutdown, which does not wait for clients.
  [[ -n $postgres_pid ]] && kill -INT "$postgres_pid" 2>/dev/null
  for pid in "${pids[@]}" $postgres_pid; do
    wait "$pid" 2>/dev/null
  done
  rm -rf -- "$run"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

as_server_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_server_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

echo "Starting the queue server..."
redis_port=$(free_port)
mkdir "$run/redis"
setpriv --pdeathsig TERM -- redis-server --port "$redis_port" --bind 127.0.0.1 \
  --dir "$run/redis" --appendonly yes --save '' >"$run/redis.log" 2>&1 &
pids+=("$!")
for ((tries = 0; tries < 100; tries++)); do
  grep -q 'Ready to accept connections' "$run/redis.log" && break
  sleep 0.1
done

echo "Starting the results store..."
pg_port=$(free_port)
mkdir -p "$run/pg/socket"
[[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$run/pg"
"${as_server_user[@]}" "$pg_bin/initdb" -D "$run/pg/data" -U postgres -A trust -E UTF8 \
  --locale=C --no-sync --no-instructions >"$run/initdb.log" 2>&1
"${as_server_user[@]}" setpriv --pdeathsig TERM -- "$pg_bin/postgres" -D "$run/pg/data" \
  -c listen_addresses=127.0.0.1 -p "$pg_port" -k "$run/pg/socket" >"$run/postgres.log" 2>&1 &
postgres_pid=$!
for ((tries = 0; tries < 300; tries++)); do
  "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" && break
  sleep 0.1
done

queue="redis://127.0.0.1:$redis_port/demo"
store="postgresql://postgres@127.0.0.1:$pg_port/postgres"
echo "Queue:           $queue"
echo "Store:           $store"

# Company and site of every demo site, the port added unless it is 80.
awk -F'\t' 'NR > 1 { print $4 "\t" $1 ($3 == 80 ? "" : ":" $3) }' "$MERCARO_DEMO_MANIFEST" \
  >"$run/sites.txt"
echo
echo "== mercaro enqueue =="
"$mercaro" enqueue --queue "$queue" "$run/sites.txt"

echo
echo "== $workers x mercaro worker --exit-when-idle 3 =="
worker_pids=()
for ((i = 1; i <= workers; i++)); do
  "$mercaro" worker --queue "$queue" --store "$store" --consumer "worker$i" --exit-when-idle 3 \
    --threads 10 2>"$run/worker$i.log" &
  worker_pids+=("$!")
  pids+=("$!")
done
for ((i = 1; i <= workers; i++)); do
  wait "${worker_pids[i - 1]}"
  echo "worker$i: $(grep -c ': stored ' "$run/worker$i.log") sites stored"
done

echo
echo "== mercaro export --store $store --queue-name demo =="
"$mercaro" export --store "$store" --queue-name demo
