#!/usr/bin/env bash
# The demo's headless road on a small demo web of its own: search the demo engine through
# the catalogue's signed plug-in (or, with --local-catalogue, the local catalogue's engine and
# the program's own plug-in), harvest the sites it found, and compare both with what the
# demo web holds. The sites a query must find and the addresses a harvest of depth 1 must
# bring back from each come from the demo web's manifest.
#
# usage: demo_cli_test.sh SOURCE_DIR BUILD_DIR [--local-catalogue]
set -euo pipefail

source_dir=$1
build_dir=$2
demo_options=("${@:3}")
keyword="tea lamp pump valve glass"

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# A /24 of its own, so that another test run at the same time does not collide with this one.
first_address="127.$((100 + RANDOM % 100)).$((RANDOM % 256)).1"
status=0
bash "$source_dir/scripts/demo.sh" --cli "${demo_options[@]}" --build "$build_dir" --sites 30 \
  --first-address "$first_address" --keyword "$keyword" --out "$work/out" \
  --max-seconds 600 >"$work/demo.log" 2>&1 || status=$?
if ((status == 77)); then
  echo "skipped: the demo's sites need port 80"
  cat "$work/demo.log"
  exit 77
fi
if ((status != 0)); then
  echo "demo.sh --cli failed with $status:"
  cat "$work/demo.log"
  exit 1
fi

out=$work/out
failed=0
check() {  # NAME EXPECTED-FILE ACTUAL-FILE
  if ! diff -u "$2" "$3" >"$work/diff"; then
    echo "FAILED: $1"
    cat "$work/diff"
    failed=1
  fi
}

# The sites that share a word with the query (at most 120 with the default record range).
awk -F'\t' -v query="$keyword" '
  BEGIN { n = split(query, q, " "); for (i = 1; i <= n; i++) wanted[q[i]] = 1 }
  NR > 1 { m = split($5, words, ","); for (i = 1; i <= m; i++) if (words[i] in wanted) { print $1; break } }
' "$out/sites.tsv" | sort >"$work/expected-sites"
# The exports end their lines with CR LF.
awk -F'\t' 'NR > 1 { sub(/\r$/, ""); print $2 }' "$out/search.tsv" | sort >"$work/found-sites"
check "the search finds exactly the sites whose words the query holds" \
  "$work/expected-sites" "$work/found-sites"

# "site address" pairs: what the manifest promises for the found sites, and what the harvest
# brought, letter case ignored. Duplicates stay in, so a site reported twice shows up.
awk -F'\t' 'NR == FNR { found[$1] = 1; next }
  FNR > 1 && ($1 in found) { n = split($6, mails, ","); for (i = 1; i <= n; i++) print $1, mails[i] }
' "$work/found-sites" "$out/sites.tsv" | sort >"$work/expected-mails"
awk -F'\t' 'NR > 1 { sub(/\r$/, ""); n = split(tolower($3), mails, ","); for (i = 1; i <= n; i++) print $2, mails[i] }
' "$out/harvest.tsv" | sort >"$work/harvested-mails"
check "the harvest finds every address of depth 1, each once, and nothing else" \
  "$work/expected-mails" "$work/harvested-mails"

# A comparison of two empty lists proves nothing.
sites_found=$(wc -l <"$work/found-sites")
mails_found=$(wc -l <"$work/harvested-mails")
if ((sites_found < 3 || mails_found < 10)); then
  echo "FAILED: too little to compare ($sites_found sites, $mails_found addresses)"
  failed=1
fi
echo "$sites_found sites found, $mails_found addresses harvested"
if ((failed)); then
  echo "--- demo output ---"
  cat "$work/demo.log"
fi
exit "$failed"
