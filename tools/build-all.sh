#!/usr/bin/env bash
# Rebuilds every content file in src/assets/data/ (and the console font) from the sources in
# tools/: the pictures and palettes, the fonts and words, the song. Same bytes on every run.
set -euo pipefail
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,3p' "$0" | sed 's/^# //'
  exit 0
fi
cd "$(dirname "$0")"
/usr/bin/python3 pictures/build.py
./fonts/build.sh
./song/build.sh
git -C .. status --short -- src/assets/data src/machine/console_font.inc
