#!/usr/bin/env bash
# Checks the style the project's own configuration asks for:
#   - clang-format (.clang-format) over every C and C++ source git knows, without changing
#     any file (--dry-run -Werror);
#   - clang-tidy (.clang-tidy) over the sources changed against a base revision, over the
#     sources of the layers named, or over every source, with warnings counted as errors.
# clang-tidy reads the compile commands of a built tree (CMake exports them; the Qt sources
# also need the headers the build generates).
#
#   bash scripts/check-style.sh                     format, and tidy what changed against main
#   bash scripts/check-style.sh --base HEAD~3       tidy what changed since HEAD~3
#   bash scripts/check-style.sh --layer core --layer search
#   bash scripts/check-style.sh --all               tidy every source (scripts/tidy-all.sh)
#   bash scripts/check-style.sh --format-only | --tidy-only
#   options: --build DIR (default build), --jobs N (default nproc),
#            CLANG_FORMAT / CLANG_TIDY to pick the programs
set -euo pipefail
cd "$(dirname "$0")/.."

base=main
layers=()
build=build
jobs=$(nproc)
all=0
do_format=1
do_tidy=1
while (($#)); do
  case "$1" in
    --base) base=$2; shift 2 ;;
    --layer) layers+=("${2%/}"); shift 2 ;;
    --build) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --all) all=1; shift ;;
    --format-only) do_tidy=0; shift ;;
    --tidy-only) do_format=0; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "check-style.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# InsertBraces needs clang-format 15 or later; one pinned version keeps the layout stable.
clang_format=${CLANG_FORMAT:-clang-format-16}
clang_tidy=${CLANG_TIDY:-clang-tidy}
status=0

if ((do_format)); then
  command -v "$clang_format" >/dev/null ||
    { echo "check-style.sh: $clang_format is missing (bash scripts/deps.sh)" >&2; exit 2; }
  echo "== $clang_format --dry-run -Werror =="
  mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
  if ! "$clang_format" --dry-run -Werror "${sources[@]}"; then
    echo "check-style.sh: layout differs; $clang_format -i FILE fixes a file" >&2
    status=1
  fi
fi

if ((do_tidy)); then
  command -v "$clang_tidy" >/dev/null ||
    { echo "check-style.sh: $clang_tidy is missing (bash scripts/deps.sh)" >&2; exit 2; }
  [ -f "$build/compile_commands.json" ] || {
    echo "check-style.sh: no $build/compile_commands.json; configure first:" >&2
    echo "  cmake -S . -B $build -G Ninja" >&2
    exit 2
  }
  if ((all)); then
    mapfile -t changed < <(git ls-files -- '*.cpp' '*.c')
    what="every source"
  elif ((${#layers[@]})); then
    mapfile -t changed < <(git ls-files -- "${layers[@]/%//}" | grep -E '\.(cpp|c|h)$' || true)
    what="the layers ${layers[*]}"
  else
    # Committed and uncommitted changes alike; deleted files drop out.
    mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.c' '*.h')
    what="the files changed against $base"
  fi
  # clang-tidy checks translation units: a changed header is checked through the source of
  # the same name beside it (and through any other changed source that includes it).
  units=()
  for file in "${changed[@]}"; do
    case "$file" in
      *.h) [ -f "${file%.h}.cpp" ] && units+=("${file%.h}.cpp") ;;
      *) units+=("$file") ;;
    esac
  done
  mapfile -t units < <(printf '%s\n' "${units[@]}" | sort -u |
    while read -r unit; do
      [ -n "$unit" ] && grep -qF "/$unit\"" "$build/compile_commands.json" && echo "$unit"
    done)
  echo "== $clang_tidy over $what: ${#units[@]} sources =="
  if ((${#units[@]})); then
    if ! printf '%s\n' "${units[@]}" |
      xargs -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet --warnings-as-errors='*'; then
      status=1
    fi
  fi
fi

exit "$status"
