#!/usr/bin/env bash
# Rebuilds the fonts and the words: src/machine/console_font.inc and title_font.bin, page_font.bin,
# page_script.bin, info_text.bin in src/assets/data/, with previews in previews/. Same bytes each run.
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,3p' "$0" | sed 's/^# //'
  echo "usage: tools/fonts/build.sh   (build directory: \$BUILD_DIR, default build-content)"
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "build.sh: unknown argument '$1' (try --help)" >&2
  exit 2
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-content}

packages=(cmake ninja-build g++ libgtest-dev libfreetype-dev libpng-dev fonts-liberation2 fonts-terminus-otb)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "build.sh: please install: ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S "$root" -B "$build" -G Ninja -DINTRO_CONTENT_TOOLS=ON >/dev/null
ninja -C "$build" font_builder words_builder test_words
"$build/tests/test_words" --gtest_brief=1
mkdir -p "$root/previews"
# The words are measured with the PageFont just written, so the fonts come first.
"$build/tools/font_builder" --root "$root" --previews "$root/previews"
"$build/tools/words_builder" --root "$root" --previews "$root/previews"
