#!/usr/bin/env bash
# Builds everything, the content builders included, and runs the tests.
#   ./test.sh                  every test
#   ./test.sh CTEST_ARGS...    what ctest is given besides, e.g. -R Web (only the
#                              tests whose names match) or --repeat until-fail:5
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  -h|--help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
scripts/ensure-deps.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTRO_TESTS=ON -DINTRO_CONTENT_TOOLS=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
