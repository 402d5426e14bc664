#!/usr/bin/env bash
# Whether the .ts files hold every text of the code as it stands: lupdate run over the code into
# copies of them must change nothing. A text added or changed without
# `cmake --build BUILD --target update_translations` (and its translation) fails here.
# Usage: translations_current.sh LUPDATE TS_FOLDER LUPDATE_ARGUMENTS...
set -euo pipefail
lupdate=$1
ts_folder=$2
shift 2

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
copies=()
for ts in "$ts_folder"/*.ts; do
  cp "$ts" "$scratch/"
  copies+=("$scratch/$(basename "$ts")")
done
if ((${#copies[@]} == 0)); then
  echo "FAILED: no .ts files in $ts_folder"
  exit 1
fi
"$lupdate" "$@" -ts "${copies[@]}"

failed=0
for ts in "$ts_folder"/*.ts; do
  copy=$scratch/$(basename "$ts")
  if ! cmp -s "$ts" "$copy"; then
    echo "FAILED: $(basename "$ts") does not hold the code's texts as they stand" \
      "(run the update_translations target and translate what it adds):"
    diff -u "$ts" "$copy" | head -60 || true
    failed=1
  fi
done
exit "$failed"
