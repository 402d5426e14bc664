#!/usr/bin/env bash
# Runs Mercaro on a demo web that lives on this machine alone: a catalogue server with a
# freshly signed reference plug-in, a demo account, a fake web search engine and a few
# hundred company sites on loopback addresses; or, with --local-catalogue, no catalogue
# server at all: the engine tree comes from a catalogue file beside the program and the
# reference plug-in loads from the program's own plug-in folder, as a user without a
# catalogue service has it. Their host names exist only in a resolve
# file handed to the programs through MERCARO_RESOLVE, so no name lookup leaves the machine
# and /etc/hosts is left alone. Everything started here is stopped when the program ends.
#
# usage: scripts/demo.sh [--build DIR] [--offscreen] [--local-catalogue] [--sites N]
#                        [--first-address A] [--max-seconds N] [--show-password]
#        scripts/demo.sh --cli [--keyword WORDS] [--out DIR] [--build DIR] [--sites N] ...
#        scripts/demo.sh --run COMMAND [ARGS...]   (the last option)
#   (default)        opens prTrawlixV10 signed in to the demo account
#   --offscreen      the same without a display (QT_QPA_PLATFORM=offscreen)
#   --local-catalogue  no catalogue server: the demo engine is an engine of the local
#                    catalogue ("Catalogue.json" beside the program); the demo account
#                    only passes the sign-in, nothing checks it
#   --cli            instead of the desktop program: "mercaro search" for the keyword, then
#                    "mercaro harvest" of the sites it found; prints both exports
#   --keyword WORDS  with --cli: what to search for (default: the first site's first word)
#   --out DIR        with --cli: keep the exports and the sites' manifest there
#   --run COMMAND    instead of the desktop program: run COMMAND in the demo's environment
#                    (see below) and stop everything when it ends
#   --build DIR      the build tree (default: build)
#   --sites N        company sites (default 250; all stay in the /24 of --first-address)
#   --first-address A  loopback address of the first site (default 127.0.2.1)
#   --max-seconds N  stop everything after N seconds at the latest (default 43200)
#   --show-password  print the demo account's password (it is never written to a file)
#
# The program (or COMMAND) gets: MERCARO_RESOLVE, SENGINE_AL_ENDPOINT, MERCARO_ACCOUNT,
# MERCARO_PASSWORD, MERCARO_DEMO_PROGRAM_DIR (the program folder holding "Trawlix.ini"),
# MERCARO_DEMO_CATALOGUE ("service" or "local") and MERCARO_DEMO_MANIFEST (one line per site
# with the addresses a harvest must find).
# Exits with 77 when the sites cannot listen on port 80, which a search hands on to the
# harvest without a port.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
mode=gui
offscreen=0
sites=250
first_address=127.0.2.1
max_seconds=43200
keyword=""
out=""
show_password=0
catalogue=service
run_command=()

while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --offscreen) offscreen=1; shift ;;
    --local-catalogue) catalogue=local; shift ;;
    --cli) mode=cli; shift ;;
    --keyword) keyword=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --sites) sites=$2; shift 2 ;;
    --first-address) first_address=$2; shift 2 ;;
    --max-seconds) max_seconds=$2; shift 2 ;;
    --show-password) show_password=1; shift ;;
    --run) mode=run; shift; run_command=("$@"); break ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [[ $mode == run && ${#run_command[@]} -eq 0 ]]; then
  echo "demo.sh: --run needs a command" >&2
  exit 2
fi

build=$(cd "$build" && pwd)
mercaro="$build/app/mercaro"
gui="$build/app/prTrawlixV10"
plugin="$build/plugins/sengine_al/sengine_al.so"
catalogue_server="$build/tools/catalogue-server/mercaro-catalogue-server"
sign_plugin="$build/tools/sign-plugin/mercaro-sign-plugin"
demo_web="$build/tools/demo-web/mercaro-demo-web"
# The program's own plug-ins, where the programs of the tree find them: the same path
# relative to app/ is kept in the demo's copy.
program_plugin=$(find "$build/lib" -path '*/mercaro/sengine_al.so' -print -quit 2>/dev/null || true)
needed=("$mercaro" "$plugin" "$catalogue_server" "$sign_plugin" "$demo_web" "$program_plugin")
[[ $mode == gui ]] && needed+=("$gui")
for file in "${needed[@]}"; do
  if [[ ! -x $file && ! -f $file ]]; then
    echo "demo.sh: $file is missing; build the tree first (scripts/run.sh does)" >&2
    exit 1
  fi
done

# ---- the private run folder and the clean-up -------------------------------------------

run=$(mktemp -d "${XDG_RUNTIME_DIR:-/tmp}/mercaro-demo.XXXXXX")
chmod 700 "$run"
pids=()

cleanup() {
  local status=$?
  set +e
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  rm -rf -- "$run"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Starts a server in the background; it gets SIGTERM when this script ends, however it ends,
# and after --max-seconds at the latest.
start_server() {
  local log=$1
  shift
  setpriv --pdeathsig TERM -- timeout --signal=TERM "$max_seconds" "$@" >"$log" 2>&1 &
  pids+=("$!")
}

# Waits until LOG holds a line matching PATTERN, while the process PID lives.
wait_for_line() {
  local log=$1 pattern=$2 pid=$3 name=$4 tries
  for ((tries = 0; tries < 1200; tries++)); do
    if grep -q -- "$pattern" "$log"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "demo.sh: the $name stopped:" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "demo.sh: the $name did not start in time:" >&2
  cat "$log" >&2
  return 1
}

random_secret() {
  head -c 24 /dev/urandom | base64 | tr -d '/+=\n'
}

# ---- the demo web ------------------------------------------------------------------------

echo "Starting the demo web ($sites company sites)..."
mkfifo "$run/web.stdin"
setpriv --pdeathsig TERM -- timeout --signal=TERM "$max_seconds" "$demo_web" \
  --hosts-out "$run/web.hosts" --manifest-out "$run/sites.tsv" --sites "$sites" \
  --first-address "$first_address" <"$run/web.stdin" >"$run/web.log" 2>&1 &
pids+=("$!")
web_pid=$!
# Held open until this script ends: then the demo web reads the end of its input and stops.
exec {web_stdin}>"$run/web.stdin"
wait_for_line "$run/web.log" '^READY ' "$web_pid" "demo web"
ready=$(grep '^READY ' "$run/web.log")
engine_endpoint=$(sed -n 's/.* engine=\([^ ]*\).*/\1/p' <<<"$ready")
site_port=$(sed -n 's/.* site-port=\([0-9]*\).*/\1/p' <<<"$ready")

# ---- keys, plug-in, catalogue, account ---------------------------------------------------

# Without a catalogue server the account only passes the sign-in.
account="demo@mercaro-demo.test"
account_password=$(random_secret)
mkdir -m 700 "$run/keys" "$run/server" "$run/server/plugins" "$run/tree"
catalogue_port=0
header_user=""
header_password=""
public_key=""

# The demo's engine tree, the same for the server and the local file; only the plug-in's file
# name differs (the server's name gets "01" appended, the local one is the library itself).
write_catalogue() {
  local file=$1 plugin_file=$2
  cat >"$file" <<EOF
[
  {"CatalogCode": "01", "CatalogName": "通用搜索引擎", "CatalogNameE": "General search engines",
   "ParentCatalogCode": "", "NodeType": 0, "SortId": 1, "SearchEngineType": 0},
  {"CatalogCode": "0101", "CatalogName": "演示搜索引擎", "CatalogNameE": "Demo search engine",
   "ParentCatalogCode": "01", "NodeType": 1, "SearchEngineFile": "$plugin_file",
   "SearchEngineCode": "AL", "SortId": 1, "VerNo": "1.0.0.0", "SearchEngineType": 1}
]
EOF
}

start_catalogue_server() {
  (cd "$run/keys" && "$sign_plugin" --generate-key demo >/dev/null)
  public_key=$(cat "$run/keys/demo.pub")
  # Signed for the catalogue row below: its engine code and version.
  "$sign_plugin" --key "$run/keys/demo.secret" --engine AL --version 1.0.0.0 \
    "$plugin" "$run/server/plugins/sengine_al.dll01" >/dev/null

  write_catalogue "$run/server/catalogue.json" sengine_al.dll

  header_user="mercaro-demo"
  header_password=$(random_secret)
  # Secrets go to the tools on standard input, not in their environment or arguments.
  local header_hash
  header_hash=$(printf '%s\n' "$header_password" | env -u MERCARO_PASSWORD "$catalogue_server" \
    --hash-password)

  cat >"$run/server/server.ini" <<EOF
[Server]
Listen=127.0.0.1
Port=0
PluginFolder=plugins
Catalogue=catalogue.json
Accounts=accounts.txt
HeaderUserName=$header_user
HeaderPasswordHash=$header_hash
ServiceNamespace=urn:mercaro:catalogue/
AuthHeaderNamespace=urn:mercaro:catalogue/security
MaxRequestBytes=65536
EOF
  printf '%s\n' "$account_password" | env -u MERCARO_PASSWORD "$catalogue_server" \
    --config "$run/server/server.ini" --add-account "$account" >/dev/null

  echo "Starting the catalogue server..."
  start_server "$run/server.log" "$catalogue_server" --config "$run/server/server.ini" {web_stdin}>&-
  wait_for_line "$run/server.log" 'listening on ' "${pids[-1]}" "catalogue server"
  catalogue_port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$run/server.log")
}

if [[ $catalogue == service ]]; then
  start_catalogue_server
fi

# The programs reach the catalogue server by a name of the resolve file too.
{
  cat "$run/web.hosts"
  echo "127.0.0.1 catalogue.demo.test"
} >"$run/hosts"

# ---- the program folder ------------------------------------------------------------------

# The portable layout keeps the settings beside the program, so the demo gets its own copy,
# laid out as the build tree is: the programs in app/, their own plug-ins at the same place
# relative to it.
program_dir="$run/tree/app"
mkdir -p "$program_dir" "$run/tree/$(dirname "${program_plugin#"$build/"}")"
cp "$program_plugin" "$run/tree/${program_plugin#"$build/"}"
cp "$mercaro" "$program_dir/"
if [[ $mode != cli && -x $gui ]]; then
  cp "$gui" "$program_dir/"
  # Its translations, where a program of the build tree finds them.
  if [[ -d $build/app/translations ]]; then
    cp -r "$build/app/translations" "$program_dir/"
  fi
fi
if [[ $catalogue == service ]]; then
  cat >"$program_dir/Trawlix.ini" <<EOF
[Server]
Service=http://catalogue.demo.test:$catalogue_port/TrawlixServiceShare/
ServiceNamespace=urn:mercaro:catalogue/
AuthHeaderNamespace=urn:mercaro:catalogue/security
ServiceHeaderUserName=$header_user
ServiceHeaderPassword=$header_password
ServiceTimeOut=30
PluginPublicKey=$public_key
EOF
else
  # No service: the tree is the local catalogue, whose demo engine is the program's own
  # reference plug-in.
  printf '[Server]\n' >"$program_dir/Trawlix.ini"
  write_catalogue "$program_dir/Catalogue.json" sengine_al.so
fi
chmod 600 "$program_dir/Trawlix.ini"
cat >"$program_dir/Orvanta.ini" <<EOF
[Login]
UserName=Demo user
LoginAccount=$account
EOF

export MERCARO_RESOLVE="$run/hosts"
export SENGINE_AL_ENDPOINT="$engine_endpoint"
export MERCARO_DEMO_PROGRAM_DIR="$program_dir"
export MERCARO_DEMO_CATALOGUE="$catalogue"
export MERCARO_DEMO_MANIFEST="$run/sites.tsv"

echo "Demo web:        $engine_endpoint (search engine), $sites sites on port $site_port"
if [[ $catalogue == service ]]; then
  echo "Catalogue:       http://catalogue.demo.test:$catalogue_port/TrawlixServiceShare/"
else
  echo "Catalogue:       $program_dir/Catalogue.json (no catalogue server)"
fi
echo "Account:         $account"
if ((show_password)); then
  echo "Password:        $account_password"
fi
echo "Resolve file:    $MERCARO_RESOLVE"
if [[ $site_port != 80 ]]; then
  echo "demo.sh: the sites could not get port 80 (run as root, or allow it with" \
    "sysctl net.ipv4.ip_unprivileged_port_start=80); a search hands its sites to the" \
    "harvest without a port, so the harvest would find nothing" >&2
  if [[ $mode == cli ]]; then
    exit 77
  fi
fi

# ---- the road --------------------------------------------------------------------------

run_cli() {
  local dir=${out:-$run/out}
  mkdir -p "$dir"
  cp "$run/sites.tsv" "$dir/sites.tsv"
  if [[ -z $keyword ]]; then
    keyword=$(awk -F'\t' 'NR == 2 { split($5, words, ","); print words[1] }' "$run/sites.tsv")
  fi
  # An engine of the local catalogue needs no account.
  local account_options=()
  [[ $catalogue == service ]] && account_options=(--account "$account")
  echo
  echo "== mercaro search --engine AL --keyword \"$keyword\" ($catalogue catalogue) =="
  MERCARO_PASSWORD="$account_password" "$program_dir/mercaro" search --engine AL \
    --ini "$program_dir/Trawlix.ini" "${account_options[@]}" --keyword "$keyword" \
    >"$dir/search.tsv"
  cat "$dir/search.tsv"
  # Company and site of every row, the harvest's input.
  awk -F'\t' 'NR > 1 && $2 != "" { print $1 "\t" $2 }' "$dir/search.tsv" >"$dir/sites.txt"
  echo
  echo "== mercaro harvest ($(wc -l <"$dir/sites.txt") sites) =="
  "$program_dir/mercaro" harvest "$dir/sites.txt" >"$dir/harvest.tsv"
  cat "$dir/harvest.tsv"
  echo
}

case "$mode" in
  cli)
    run_cli {web_stdin}>&-
    ;;
  run)
    MERCARO_ACCOUNT="$account" MERCARO_PASSWORD="$account_password" \
      setpriv --pdeathsig TERM -- "${run_command[@]}" {web_stdin}>&-
    ;;
  gui)
    ((offscreen)) && export QT_QPA_PLATFORM=offscreen
    echo "Opening prTrawlixV10; closing it stops the demo."
    # In the background, so that an interrupt reaches the clean-up, which stops it too.
    (cd "$program_dir" && MERCARO_ACCOUNT="$account" MERCARO_PASSWORD="$account_password" \
      exec setpriv --pdeathsig TERM -- timeout --signal=TERM "$max_seconds" ./prTrawlixV10) \
      {web_stdin}>&- &
    pids+=("$!")
    wait "${pids[-1]}"
    ;;
esac
