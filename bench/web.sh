#!/usr/bin/env bash
# The browser build's real-time factor in node beside the native build's, and the site's size.
set -euo pipefail
cd "$(dirname "$0")/.."
./web.sh --no-serve >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >/dev/null
cmake --build build-bench --target intro-capture >/dev/null
exec node --no-experimental-fetch bench/web.cjs build-web/site build-bench/intro-capture
