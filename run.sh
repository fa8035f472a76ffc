#!/usr/bin/env bash
# Builds every program (intro, intro-capture, modplay, modconvert), their manual pages (with
# help2man) and the icon, and runs the intro in a window with its music; arguments go to the intro
# (./run.sh --fullscreen). `cmake --install build` installs what this built.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh run
# The tests and their packages are test.sh's business.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=OFF >/dev/null
cmake --build build
exec build/intro "$@"
