#!/usr/bin/env bash
# The whole intro through intro-capture with --keys auto (a Space two seconds after each wait for
# a key): headless, with its sound to WAV, with every frame traced, and with every frame to PNG.
# Each figure is the median of the rounds (the PNG run: of at most 3), in seconds of machine time
# per second of wall time, with peak memory.
#   bench/intro-figures.sh [BUILD_DIR [ROUNDS]]    (default: build-bench, 7 rounds)
# BUILD_DIR must hold intro-capture (a Release build for figures worth comparing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-7}
if [ "$build" = build-bench ] && [ ! -x build-bench/intro-capture ]; then
  scripts/ensure-deps.sh bench
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_BENCH=ON -DINTRO_TESTS=OFF >/dev/null
  cmake --build build-bench >/dev/null
fi
[ -x "$build/intro-capture" ] || { echo "bench/intro-figures.sh: $build/intro-capture is not built" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "bench/intro-figures.sh: needs /usr/bin/time (scripts/ensure-deps.sh bench)" >&2; exit 1; }
capture=$(realpath "$build/intro-capture")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One run in the scratch folder: prints wall seconds, machine seconds (from intro-capture's
# closing line, "... S s of machine time ...") and peak KiB.
run_once() {
  rm -rf "${scratch:?}/work" && mkdir "$scratch/work"
  local start end
  start=$(date +%s%N)
  (cd "$scratch/work" && /usr/bin/time -f %M -o ../mem "$capture" --keys auto "$@" >/dev/null 2>../err)
  end=$(date +%s%N)
  local machine
  machine=$(sed -n 's/.* \([0-9.]*\) s of machine time.*/\1/p' "$scratch/err" | tail -1)
  echo "$(( end - start )) $machine $(cat "$scratch/mem")"
}

figure() {  # label, rounds, then intro-capture's options
  local label=$1 n=$2; shift 2
  : > "$scratch/runs"
  for _ in $(seq "$n"); do run_once "$@" >> "$scratch/runs"; done
  sort -n "$scratch/runs" | awk -v l="$label" '{ w[NR] = $1; m = $2; if ($3 > p) p = $3 }
    END { x = (NR % 2) ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2
          printf "  %-34s %8.1fx   (%.3f s for %.1f s)   peak memory %5.1f MiB\n", l, m / (x / 1e9), x / 1e9, m, p / 1024 }'
}

echo "The whole intro, --keys auto, medians: seconds of machine time per second of wall time"
figure "headless" "$rounds"
figure "sound to WAV" "$rounds" --wav out.wav
figure "every frame traced" "$rounds" --trace-frames t.csv
figure "every frame to PNG" "$(( rounds < 3 ? rounds : 3 ))" --png frames
