#!/usr/bin/env bash
# Fuzzes the module path (checker, then player) for SECONDS (default 60) with JOBS parallel
# workers (default 1), in build-fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
# The corpus grows in build-fuzz/fuzz/corpus from run to run; an input that breaks something is
# written to build-fuzz/fuzz/findings/ and the script exits non-zero. Copy such an input into
# tests/fuzz/regression/ once it is fixed: every ./test.sh replays that folder.
#   scripts/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
if ! [[ "$seconds" =~ ^[0-9]+$ && "$jobs" =~ ^[0-9]+$ && "$seconds" -gt 0 && "$jobs" -gt 0 ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [JOBS]   (whole numbers, 1 or more)" >&2
  exit 2
fi
scripts/ensure-deps.sh test
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DINTRO_FUZZ=ON -DINTRO_SANITIZE=ON -DINTRO_TESTS=OFF >/dev/null
cmake --build build-fuzz --target module_fuzz write_fuzz_seeds
out=build-fuzz/fuzz
mkdir -p "$out/corpus" "$out/findings"
max_len=$(build-fuzz/write_fuzz_seeds "$out/seeds")
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-fork="$jobs")
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-fuzz/module_fuzz "${parallel[@]}" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 \
  -print_final_stats=1 -artifact_prefix="$out/findings/" \
  "$out/corpus" "$out/seeds" tests/fuzz/regression
