#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over every source of the tree, warnings counted as errors: the
# whole-tree run that scripts/test.sh leaves out for time (it checks only the sources changed
# since its tidy_base). About 30 CPU-minutes; builds the plain tree first, as the Qt sources
# need the headers the build generates.
#
#   bash scripts/tidy-all.sh              tree build, all cores
#   bash scripts/tidy-all.sh --jobs 6     fewer parallel clang-tidy runs
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
while (($#)); do
  case "$1" in
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "tidy-all.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
bash scripts/check-style.sh --tidy-only --build build --jobs "$jobs" --all
