#!/usr/bin/env bash
# Builds everything, the content builders included, and runs the tests.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=ON -DINTRO_CONTENT_TOOLS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
