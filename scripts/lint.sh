#!/usr/bin/env bash
# Checks our C and C++ sources, changing none of them:
#   format: every source and header under engine/, output/, shell/,
#     platform/, tests/, bench/ and fuzz/ must already be laid out as
#     .clang-format says;
#   tidy: every .cpp of ours that the build directory compiles is checked by
#     clang-tidy (.clang-tidy) with the flags of its compile_commands.json.
# Any format difference or tidy finding fails.
#
# Usage: lint.sh [--format-only | --tidy-only] [build-dir]
#   build-dir defaults to build/release; it must have been configured (the
#   top CMakeLists.txt turns on CMAKE_EXPORT_COMPILE_COMMANDS).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

runFormat=1
runTidy=1
buildDir="$ROOT/build/release"
for arg in "$@"; do
  case "$arg" in
    --format-only) runTidy=0 ;;
    --tidy-only) runFormat=0 ;;
    -h | --help)
      sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "lint.sh: unknown option $arg" >&2
      exit 2
      ;;
    *)
      if [ ! -d "$arg" ]; then
        echo "lint.sh: no build directory $arg" >&2
        exit 2
      fi
      buildDir="$(cd "$arg" && pwd)"
      ;;
  esac
done
if [ "$runFormat" -eq 0 ] && [ "$runTidy" -eq 0 ]; then
  echo "lint.sh: --format-only and --tidy-only exclude each other" >&2
  exit 2
fi

# The Debian 12 tools; a different major version lays out and checks
# differently, so the versioned names come first.
tool() {
  local name
  for name in "$1-14" "$1"; do
    if command -v "$name" >/dev/null 2>&1; then
      echo "$name"
      return
    fi
  done
  echo "lint.sh: $1 is not installed" >&2
  exit 2
}

OURS=(engine output shell platform tests bench fuzz)
# The source tree and our folders in it, as an extended regular expression.
rootRe="$(printf '%s' "$ROOT" | sed 's/[][\.^$*+?(){}|]/\\&/g')"
oursRe="^$rootRe/($(
  IFS='|'
  echo "${OURS[*]}"
))/"
failed=0

if [ "$runFormat" -eq 1 ]; then
  echo "-- clang-format"
  format="$(tool clang-format)"
  dirs=()
  for d in "${OURS[@]}"; do
    if [ -d "$ROOT/$d" ]; then dirs+=("$ROOT/$d"); fi
  done
  mapfile -t sources < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
  log="$(mktemp)"
  # --dry-run reports each place that would change and rewrites nothing; one
  # process, so the reports do not interleave.
  if ! printf '%s\0' "${sources[@]}" |
    xargs -0 "$format" --dry-run --Werror --style=file >"$log" 2>&1; then
    sed "s|^$ROOT/||" "$log"
    places="$(grep -c ': error:' "$log" || true)"
    files="$(grep ': error:' "$log" | cut -d: -f1 | sort -u | wc -l)"
    echo "clang-format: $places places in $files of ${#sources[@]} files differ from .clang-format"
    failed=1
  else
    echo "clang-format: all ${#sources[@]} files laid out as .clang-format says"
  fi
  rm -f "$log"
fi

if [ "$runTidy" -eq 1 ]; then
  echo "-- clang-tidy"
  tidy="$(tool clang-tidy)"
  db="$buildDir/compile_commands.json"
  if [ ! -f "$db" ]; then
    echo "lint.sh: no $db; configure that build first" >&2
    exit 2
  fi
  # Our .cpp files in the database; what moc generates lives in the build
  # directory and is left out.
  mapfile -t units < <(sed -n 's/^ *"file": *"\(.*\)",\{0,1\}$/\1/p' "$db" |
    grep -E "$oursRe.*\.cpp\$" | sort -u)
  if [ "${#units[@]}" -eq 0 ]; then
    echo "lint.sh: $db names none of our sources" >&2
    exit 2
  fi
  # One report file for each source, so the parallel runs do not interleave.
  logs="$(mktemp -d)"
  if ! printf '%s\0' "${units[@]}" |
    xargs -0 -n 1 -P "$JOBS" sh -c \
      '"$1" -p "$2" --quiet --header-filter="$3" "$5" >"$4/$(echo "$5" | tr / _)" 2>&1' \
      sh "$tidy" "$buildDir" "$oursRe" "$logs"; then
    log="$logs/all"
    cat "$logs"/_* | grep -v '^[0-9]* warnings\{0,1\} generated\.$' >"$log" || true
    sed "s|^$ROOT/||" "$log"
    echo "clang-tidy findings by file and check:"
    grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" | sort -u |
      sed -E "s|^$ROOT/||; s/^([^:]+):.*\[([^],]+)[],].*\$/\1 \2/" | sort | uniq -c
    failed=1
  else
    echo "clang-tidy: ${#units[@]} files without findings"
  fi
  rm -rf "$logs"
fi

exit "$failed"
