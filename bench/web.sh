#!/usr/bin/env bash
# The browser build: its real-time factor in node beside the native build's, the site's size, and
# the page in headless Chromium playing for SECONDS (20 by default) in real time: CPU seconds per
# second of Chromium's processes, the first picture after the start, the bytes sent; then, in the
# same run, the native window's figures for as long (bench/window-live.sh).
#   bench/web.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
./web.sh --no-serve >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF >/dev/null
cmake --build build-bench --target intro-capture intro >/dev/null
node --no-experimental-fetch bench/web.cjs build-web/site build-bench/intro-capture
echo
PLAYWRIGHT_CORE=$(tests/web/playwright.sh) node bench/web-live.cjs build-web/site "$seconds"
echo
bench/window-live.sh "$seconds" build-bench/intro
