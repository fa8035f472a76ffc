#!/usr/bin/env bash
# The browser build against the native one: the whole intro as the page's fast mode runs it
# (every frame drawn and checksummed, keys answered by a Space two seconds after each wait), in
# node, beside intro-capture --keys auto --trace-frames. Whole processes in paired rounds, the
# order turned round each round; each ratio from one round, the figures the medians with the
# ratios' range, and the two traces compared. Also the wasm run alone (node's start and the
# module's compile left out) against the native whole process. With EARLIER_SITE, the wasm of
# that site in the same rounds, whole processes and the runs alone.
#   bench/web-vs-native.sh [ROUNDS [EARLIER_SITE]]   (default: 9 rounds; builds build-web and build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
earlier=${2:+$(realpath "$2")}
./web.sh --no-serve >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >/dev/null
cmake --build build-bench --target intro-capture >/dev/null
[ -z "$earlier" ] || [ -f "$earlier/intro.wasm" ] || { echo "bench/web-vs-native.sh: $earlier holds no intro.wasm" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source bench/paired.sh
capture=$(realpath build-bench/intro-capture)
site=$(realpath build-web/site)
runner=$(realpath bench/web-run.cjs)

native() {  # whole process: wall seconds and peak KiB
  rm -rf "$scratch/native" && mkdir "$scratch/native"
  (cd "$scratch/native" && bench_time "$capture" --keys auto --trace-frames t.csv)
}
wasm() {  # site, trace file: whole process wall seconds and peak KiB; the run's own seconds into $scratch/run
  rm -rf "$scratch/wasm" && mkdir "$scratch/wasm"
  (cd "$scratch/wasm" && bench_time node --no-experimental-fetch "$runner" "$1" "$2" && cp "$scratch/bench-out" "$scratch/run")
}

: > "$scratch/whole"; : > "$scratch/alone"; : > "$scratch/earlier"; : > "$scratch/earlier-alone"
machine=
for round in $(seq "$rounds"); do
  if (( round % 2 )); then n=$(native); w=$(wasm "$site" "$scratch/web.csv"); else w=$(wasm "$site" "$scratch/web.csv"); n=$(native); fi
  read -r alone machine < "$scratch/run"
  echo "$machine $n $machine $w" >> "$scratch/whole"
  echo "$machine $n $machine $alone 0" >> "$scratch/alone"
  if [ -n "$earlier" ]; then
    if (( round % 2 )); then a=$(wasm "$site" "$scratch/web.csv"); read -r a_alone _ < "$scratch/run"
      b=$(wasm "$earlier" "$scratch/earlier.csv"); read -r b_alone _ < "$scratch/run"
    else b=$(wasm "$earlier" "$scratch/earlier.csv"); read -r b_alone _ < "$scratch/run"
      a=$(wasm "$site" "$scratch/web.csv"); read -r a_alone _ < "$scratch/run"; fi
    echo "$machine $b $machine $a" >> "$scratch/earlier"
    echo "$machine $b_alone 0 $machine $a_alone 0" >> "$scratch/earlier-alone"
  fi
done
cmp -s "$scratch/web.csv" "$scratch/native/t.csv" || echo "bench/web-vs-native.sh: the wasm's frame trace differs from intro-capture's" >&2
[ -z "$earlier" ] || cmp -s "$scratch/earlier.csv" "$scratch/native/t.csv" ||
  echo "bench/web-vs-native.sh: the earlier wasm's frame trace differs from intro-capture's" >&2

printf 'The whole intro, every frame traced (%s s of machine time), %d paired rounds, medians\n' "$machine" "$rounds"
echo "  $(bench_load) after"
printf '  %-30s %9s %9s %10s   %9s %9s %10s   %s\n' "" native wall peak wasm wall peak "ratio: wasm's time / native's (range)"
bench_figure "whole processes" "$scratch/whole"
bench_figure "the wasm run alone" "$scratch/alone" | sed 's/  0\.0 MiB/    -    /'
if [ -n "$earlier" ]; then
  printf '  %-30s %9s %9s %10s   %9s %9s %10s   %s\n' "" earlier wall peak this wall peak "ratio: this wasm's time / earlier's (range)"
  bench_figure "wasm, whole processes" "$scratch/earlier"
  bench_figure "wasm, the run alone" "$scratch/earlier-alone" | sed 's/  0\.0 MiB/    -    /g'
fi
