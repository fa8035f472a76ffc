#!/usr/bin/env bash
# The built-in song rendered by modplay (our player and card) against the same song converted to a
# classic module (modconvert) and played by xmp with linear interpolation: to a WAV file, and to
# nothing (modplay into /dev/null, xmp's null output). Whole processes in paired rounds, the order
# turned round each round; each ratio of ours to xmp comes from one round, and the figures are
# medians with the ratios' range. With EARLIER_BUILD, the same against that build's modplay.
#   bench/song-vs-xmp.sh [BUILD_DIR [ROUNDS [EARLIER_BUILD]]]   (default: build-bench, 9 rounds)
# BUILD_DIR must hold modplay and modconvert (a Release build for figures worth comparing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-9}
earlier=${3:-}
if [ "$build" = build-bench ] && [ ! -x build-bench/modplay ]; then
  scripts/ensure-deps.sh bench
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_BENCH=ON -DINTRO_TESTS=OFF >/dev/null
  cmake --build build-bench >/dev/null
fi
for tool in "$build/modplay" "$build/modconvert" ${earlier:+"$earlier/modplay"}; do
  [ -x "$tool" ] || { echo "bench/song-vs-xmp.sh: $tool is not built" >&2; exit 1; }
done
for tool in xmp /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/song-vs-xmp.sh: needs $tool (scripts/ensure-deps.sh bench)" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source bench/paired.sh
song=src/assets/data/module_image.bin
"$build/modconvert" "$song" "$scratch/song.mod" >/dev/null 2>&1 ||
  { echo "bench/song-vs-xmp.sh: $build/modconvert could not convert the song" >&2; exit 1; }

audio_seconds() { awk -v b="$(stat -c %s "$1")" 'BEGIN { print (b - 44) / 4 / 44100 }'; }
# A WAV is written as a new file each time: ext4 writes a file rewritten in place out at once.
fresh() { [ "$1" = /dev/null ] || rm -f "$1"; }
ours() { fresh "$2"; bench_time "$1/modplay" "$song" --seconds 160 --wav "$2"; }
xmp_wav() { fresh "$scratch/xmp.wav"; bench_time xmp --norc -q -i linear -o "$scratch/xmp.wav" "$scratch/song.mod"; }
xmp_null() { bench_time xmp --norc -q -i linear -d null "$scratch/song.mod"; }

# The length of each side's audio, from a first run that also warms the caches.
ours "$build" "$scratch/ours.wav" >/dev/null
xmp_wav >/dev/null
ours_audio=$(audio_seconds "$scratch/ours.wav")
xmp_audio=$(audio_seconds "$scratch/xmp.wav")

load_before=$(bench_load)
for figure in wav null earlier_wav earlier_null; do : > "$scratch/$figure"; done
for round in $(seq "$rounds"); do
  # One pair: this side, the other side; every other round the other side first.
  pair() {  # file, this side's work, its command, the other's work, its command
    local file=$1 a_work=$2 a=$3 b_work=$4 b=$5 ta tb
    if (( round % 2 )); then ta=$($a); tb=$($b); else tb=$($b); ta=$($a); fi
    echo "$a_work $ta $b_work $tb" >> "$scratch/$file"
  }
  pair wav "$ours_audio" "ours $build $scratch/ours.wav" "$xmp_audio" xmp_wav
  pair null "$ours_audio" "ours $build /dev/null" "$xmp_audio" xmp_null
  if [ -n "$earlier" ]; then
    pair earlier_wav "$ours_audio" "ours $build $scratch/ours.wav" "$ours_audio" "ours $earlier $scratch/earlier.wav"
    pair earlier_null "$ours_audio" "ours $build /dev/null" "$ours_audio" "ours $earlier /dev/null"
  fi
done
if [ -n "$earlier" ] && ! cmp -s "$scratch/ours.wav" "$scratch/earlier.wav"; then
  echo "bench/song-vs-xmp.sh: the two builds' WAVs differ" >&2
fi

printf 'The song, %d paired rounds of whole processes, medians (seconds of audio per second of wall time)\n' "$rounds"
printf '  ours: modplay --seconds 160, %.1f s of audio; xmp -i linear: the converted module, %.1f s\n' "$ours_audio" "$xmp_audio"
echo "  $load_before before, $(bench_load) after"
printf '  %-30s %9s %9s %10s   %9s %9s %10s   %s\n' "" ours wall peak xmp wall peak "ratio ours/xmp (range)"
bench_figure "to WAV" "$scratch/wav"
bench_figure "to nothing (xmp: null driver)" "$scratch/null"
if [ -n "$earlier" ]; then
  printf '  %-30s %9s %9s %10s   %9s %9s %10s   %s\n' "" this wall peak earlier wall peak "ratio this/earlier (range)"
  bench_figure "to WAV" "$scratch/earlier_wav"
  bench_figure "to /dev/null" "$scratch/earlier_null"
fi
