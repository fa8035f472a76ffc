#!/usr/bin/env bash
# Writes docs/pixelpuszta-1995.mod again: the built-in song as a classic tracker module, made by
# modconvert from src/assets/data/module_image.bin (run it after the song changes). The list of
# what the classic format cannot hold goes to docs/pixelpuszta-1995.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target modconvert >/dev/null
build/modconvert --verbose --title "PIXELPUSZTA 1995" src/assets/data/module_image.bin docs/pixelpuszta-1995.mod \
  > docs/pixelpuszta-1995.txt
tail -n 1 docs/pixelpuszta-1995.txt
