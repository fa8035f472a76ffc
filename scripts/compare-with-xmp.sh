#!/usr/bin/env bash
# Renders a classic module through modplay and through xmp and draws both as spectrograms, to
# hear and see whether they play the same notes at the same times:
#   scripts/compare-with-xmp.sh MODULE OUTDIR [FROM SECONDS]
# xmp counts every timer tick; the player leaves one interrupt in 55 to the BIOS, so its ticks
# come 54/55 as often. xmp's rendering is stretched by that much before the pictures are drawn.
# Needs xmp and sox (apt-get install xmp sox).
set -euo pipefail
module=$1 out=$2 from=${3:-30} length=${4:-6}
cd "$(dirname "$0")/.."
cmake --build build --target modplay >/dev/null
mkdir -p "$out"
build/modplay "$module" --wav "$out/modplay.wav"
xmp --quiet -o "$out/xmp-raw.wav" "$module" >/dev/null
sox "$out/xmp-raw.wav" "$out/xmp.wav" tempo -m 0.981818
for name in modplay xmp; do
  sox "$out/$name.wav" -n remix 1,2 spectrogram -x 1600 -y 400 -o "$out/$name-whole.png" -t "$name: $module"
  sox "$out/$name.wav" -n remix 1,2 trim "$from" "$length" rate 6k spectrogram -x 1000 -y 360 -z 70 \
    -o "$out/$name-zoom.png" -t "$name: $from to $((from + length)) s, up to 3 kHz"
done
echo "$out: modplay-*.png and xmp-*.png ($(soxi -D "$out/modplay.wav") s and $(soxi -D "$out/xmp.wav") s)"
