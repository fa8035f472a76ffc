#!/usr/bin/env bash
# Builds every program (intro, intro-capture, modplay, modconvert) and runs the intro in a window
# with its music; arguments go to the intro (./run.sh --fullscreen).
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh run
# The tests and their packages are test.sh's business.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=OFF >/dev/null
cmake --build build --target intro intro-capture modplay modconvert
exec build/intro "$@"
