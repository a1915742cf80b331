#!/usr/bin/env bash
# Installs what is missing, builds Quorvel twice and runs every test in each:
#   1. an optimised build with g++ (warnings are errors), benchmarks built too,
#      and the format and tidy checks of scripts/lint.sh over our sources;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build with clang that
#      halts on the first error, with the libFuzzer targets, each of which then
#      runs for a short smoke time (FUZZ_SECONDS, default 30);
#   3. a pattern dump of a fixed table of jobs from each build: every field
#      of the patterns and the DXF and G-code bytes, which must be identical.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-30}"
export QT_QPA_PLATFORM=offscreen

bash "$ROOT/scripts/install-deps.sh" --test

echo "== optimised build =="
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DQV_WERROR=ON
cmake --build "$ROOT/build/release" -j "$JOBS"

echo "== lint =="
# clang-format and clang-tidy over our sources, with the release build's
# compile commands: a layout difference or a tidy finding fails the run.
JOBS="$JOBS" bash "$ROOT/scripts/lint.sh" "$ROOT/build/release"

ctest --test-dir "$ROOT/build/release" --output-on-failure -j "$JOBS" --timeout 600
# The windows once more on a real X server: its fonts and metrics are the
# ones a desktop shows, which the offscreen platform only approximates.
QT_QPA_PLATFORM=xcb xvfb-run -a "$ROOT/build/release/tests/gui_windows_test" --gtest_brief=1
PHOTO="$ROOT/tests/data/images/photo_rose.jpg"
"$ROOT/build/release/tests/pattern_dump" "$PHOTO" "$ROOT/build/release/pattern_dump.txt"

echo "== sanitizer build =="
cmake -S "$ROOT" -B "$ROOT/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DQV_WERROR=ON -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_BUILD_BENCH=OFF
cmake --build "$ROOT/build/asan" -j "$JOBS"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$ROOT/build/asan" --output-on-failure -j "$JOBS" --timeout 900

echo "== cross-build check =="
# The same jobs through both compilers must give the same bytes: every field
# of the patterns and the DXF and G-code files.
"$ROOT/build/asan/tests/pattern_dump" "$PHOTO" "$ROOT/build/asan/pattern_dump.txt"
if ! cmp -s "$ROOT/build/release/pattern_dump.txt" "$ROOT/build/asan/pattern_dump.txt"; then
  diff "$ROOT/build/release/pattern_dump.txt" "$ROOT/build/asan/pattern_dump.txt" | head -n 40
  echo "the g++ and clang builds differ"
  exit 1
fi
echo "g++ and clang builds agree ($(wc -c <"$ROOT/build/release/pattern_dump.txt") bytes)"

echo "== fuzz smoke runs =="
shopt -s nullglob
for fuzzer in "$ROOT"/build/asan/fuzz/fuzz_*; do
  case "$fuzzer" in *_replay) continue ;; esac
  [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  short="${name#fuzz_}"
  work="$(mktemp -d)"
  cp -r "$ROOT/fuzz/corpus/$short/." "$work/" 2>/dev/null || true
  echo "-- $name for ${FUZZ_SECONDS}s"
  (cd "$work" && "$fuzzer" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -timeout=10 \
     -print_final_stats=0 "$work" >"$work/log.txt" 2>&1) || {
    tail -n 60 "$work/log.txt"
    echo "fuzz target $name failed"
    exit 1
  }
  rm -rf "$work"
done
echo "all tests passed"
