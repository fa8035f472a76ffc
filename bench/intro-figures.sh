#!/usr/bin/env bash
# The whole intro through intro-capture with --keys auto (a Space two seconds after each wait for
# a key): headless, with its sound to WAV, with every frame traced, and with every frame to PNG.
# Whole processes, in seconds of machine time per second of wall time, with peak memory. With
# EARLIER_BUILD, each figure is paired round by round with that build's intro-capture (the order
# turned round each round): each ratio comes from one round, and the figures are the medians with
# the ratios' range; the two builds' files are compared as well.
#   bench/intro-figures.sh [BUILD_DIR [ROUNDS [EARLIER_BUILD]]]   (default: build-bench, 9 rounds)
# BUILD_DIR must hold intro-capture (a Release build for figures worth comparing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-9}
earlier=${3:-}
if [ "$build" = build-bench ] && [ ! -x build-bench/intro-capture ]; then
  scripts/ensure-deps.sh bench
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_BENCH=ON -DINTRO_TESTS=OFF >/dev/null
  cmake --build build-bench >/dev/null
fi
for dir in "$build" ${earlier:+"$earlier"}; do
  [ -x "$dir/intro-capture" ] || { echo "bench/intro-figures.sh: $dir/intro-capture is not built" >&2; exit 1; }
done
command -v /usr/bin/time >/dev/null || { echo "bench/intro-figures.sh: needs /usr/bin/time (scripts/ensure-deps.sh bench)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source bench/paired.sh
this=$(realpath "$build/intro-capture")
before=${earlier:+$(realpath "$earlier/intro-capture")}

# One run in a fresh folder of its own (the program writes its info file where it runs).
run_in() {  # folder, intro-capture, then its options
  local dir=$1 capture=$2; shift 2
  rm -rf "$dir" && mkdir "$dir"
  (cd "$dir" && bench_time "$capture" --keys auto "$@")
}

# The machine time of a whole run, from intro-capture's closing line ("... S s of machine time").
machine_seconds=$(cd "$scratch" && "$this" --keys auto 2>&1 >/dev/null | sed -n 's/.* \([0-9.]*\) s of machine time.*/\1/p' | tail -n 1)

figure() {  # label, rounds, whether the files must be the same, then intro-capture's options
  local label=$1 n=$2 same=$3 round a b
  shift 3
  : > "$scratch/rounds"
  for round in $(seq "$n"); do
    if [ -z "$before" ]; then
      echo "$machine_seconds $(run_in "$scratch/this" "$this" "$@")" >> "$scratch/rounds"
    elif (( round % 2 )); then
      a=$(run_in "$scratch/this" "$this" "$@"); b=$(run_in "$scratch/earlier" "$before" "$@")
      echo "$machine_seconds $a $machine_seconds $b" >> "$scratch/rounds"
    else
      b=$(run_in "$scratch/earlier" "$before" "$@"); a=$(run_in "$scratch/this" "$this" "$@")
      echo "$machine_seconds $a $machine_seconds $b" >> "$scratch/rounds"
    fi
  done
  bench_figure "$label" "$scratch/rounds"
  if [ -n "$before" ] && [ "$same" = same ] && ! diff -r -q -x mrvel1_1.nfo "$scratch/this" "$scratch/earlier" >/dev/null; then
    echo "bench/intro-figures.sh: $label: the two builds' files differ" >&2
  fi
}

printf 'The whole intro, intro-capture --keys auto (%s s of machine time), %d rounds of whole processes, medians\n' "$machine_seconds" "$rounds"
echo "  $(bench_load) before"
if [ -n "$before" ]; then
  printf '  %-30s %9s %9s %10s   %9s %9s %10s   %s\n' "" this wall peak earlier wall peak "ratio this/earlier (range)"
fi
figure "headless" "$rounds" same
figure "sound to WAV" "$rounds" same --wav out.wav
figure "every frame traced" "$rounds" same --trace-frames t.csv
# A PNG's bytes follow the compression chosen; its pixels are what the trace's CRCs check.
figure "every frame to PNG" "$(( rounds < 5 ? rounds : 5 ))" bytes --png frames
echo "  $(bench_load) after"
