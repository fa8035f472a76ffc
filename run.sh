#!/usr/bin/env bash
# Builds the intro and runs it in a window with its music.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target intro
exec build/intro "$@"
