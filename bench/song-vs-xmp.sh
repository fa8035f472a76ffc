#!/usr/bin/env bash
# The built-in song rendered by modplay's player and card, and in the same run the same song
# converted to a classic module (build/modconvert) and played by xmp with linear interpolation,
# to a WAV file and to xmp's null output. Rounds alternate the two players; each figure is the
# median of the rounds, in seconds of audio per second of wall time, with the ratio of ours to
# xmp's and peak memory.
#   bench/song-vs-xmp.sh [BUILD_DIR [ROUNDS]]    (default: build-bench, 7 rounds)
# BUILD_DIR must hold bench_song_render (cmake -DINTRO_BENCH=ON; Release for figures worth
# comparing). The converter comes from BUILD_DIR, or from $MODCONVERT.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-7}
if [ "$build" = build-bench ] && [ ! -x build-bench/bench_song_render ]; then
  scripts/ensure-deps.sh bench
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_BENCH=ON -DINTRO_TESTS=OFF >/dev/null
  cmake --build build-bench >/dev/null
fi
modconvert=${MODCONVERT:-$build/modconvert}
for tool in "$build/bench_song_render" "$modconvert"; do
  [ -x "$tool" ] || { echo "bench/song-vs-xmp.sh: $tool is not built" >&2; exit 1; }
done
for tool in xmp /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/song-vs-xmp.sh: needs $tool (scripts/ensure-deps.sh bench)" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$modconvert" src/assets/data/module_image.bin "$scratch/song.mod" >/dev/null 2>&1 ||
  { echo "bench/song-vs-xmp.sh: $modconvert could not convert the song" >&2; exit 1; }

now() { date +%s%N; }

# One round of xmp: wall seconds to WAV, wall seconds to null, audio seconds, peak KiB (of the two).
xmp_round() {
  local start wav_ns null_ns peak_wav peak_null
  start=$(now)
  /usr/bin/time -f %M -o "$scratch/mem" xmp --norc -q -i linear -o "$scratch/xmp.wav" "$scratch/song.mod" >/dev/null 2>&1
  wav_ns=$(( $(now) - start ))
  peak_wav=$(cat "$scratch/mem")
  start=$(now)
  /usr/bin/time -f %M -o "$scratch/mem" xmp --norc -q -i linear -d null "$scratch/song.mod" >/dev/null 2>&1
  null_ns=$(( $(now) - start ))
  peak_null=$(cat "$scratch/mem")
  local bytes
  bytes=$(stat -c %s "$scratch/xmp.wav")
  awk -v w="$wav_ns" -v n="$null_ns" -v b="$bytes" -v p="$peak_wav" -v q="$peak_null" \
    'BEGIN { printf "%.6f %.6f %.3f %d\n", w / 1e9, n / 1e9, (b - 44) / 4 / 44100, (p > q ? p : q) }'
}

# One round of ours: wall seconds to WAV, wall seconds with no output, audio seconds, from what
# bench_song_render prints for its two runs ("... machine S s  wall S s ...").
ours_round() {
  (cd "$scratch" && /usr/bin/time -f %M -o mem.ours "$OLDPWD/$build/bench_song_render") | awk '
    { for (i = 1; i < NF; ++i) { if ($i == "machine") m = $(i + 1); if ($i == "wall") w = $(i + 1) } }
    /WAV written/ { wav = w; next }
    { none = w; audio = m }
    END { printf "%s %s %s\n", wav, none, audio }'
}

: > "$scratch/ours"
: > "$scratch/xmp"
for _ in $(seq "$rounds"); do
  ours_round >> "$scratch/ours"
  xmp_round >> "$scratch/xmp"
done
peak_ours=$(cat "$scratch/mem.ours" 2>/dev/null || echo 0)

median() {  # column of a file
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ours_wav=$(median "$scratch/ours" 1); ours_null=$(median "$scratch/ours" 2)
ours_audio=$(median "$scratch/ours" 3)
xmp_wav=$(median "$scratch/xmp" 1); xmp_null=$(median "$scratch/xmp" 2)
xmp_audio=$(median "$scratch/xmp" 3); xmp_peak=$(median "$scratch/xmp" 4)

awk -v ow="$ours_wav" -v on="$ours_null" -v oa="$ours_audio" -v xw="$xmp_wav" -v xn="$xmp_null" -v xa="$xmp_audio" \
    -v r="$rounds" -v xp="$xmp_peak" -v op="$peak_ours" 'BEGIN {
  printf "The song, %d rounds, medians: seconds of audio per second of wall time\n", r
  printf "  %-34s %8.1fx   xmp -i linear to WAV  %8.1fx   ratio %.2f\n", "our player and card to WAV", oa / ow, xa / xw, (oa / ow) / (xa / xw)
  printf "  %-34s %8.1fx   xmp -i linear, null   %8.1fx   ratio %.2f\n", "our player and card, no output", oa / on, xa / xn, (oa / on) / (xa / xn)
  printf "  audio: ours %.1f s, xmp %.1f s; peak memory: ours %.1f MiB (both runs of the last round), xmp %.1f MiB\n", oa, xa, op / 1024, xp / 1024
}'
