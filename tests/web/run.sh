#!/usr/bin/env bash
# The browser test: builds the web page (build-web/), installs playwright-core from the lock file
# when needed, and drives the page in headless Chromium against the native intro-capture and modplay.
#   tests/web/run.sh PATH/TO/intro-capture PATH/TO/modplay
set -euo pipefail
capture=$(realpath "$1")
modplay=$(realpath "$2")
cd "$(dirname "$0")/../.."

./web.sh --no-serve >/dev/null
playwright=$(tests/web/playwright.sh)
PLAYWRIGHT_CORE=$playwright \
  exec node tests/web/browser_test.cjs build-web/site build-web/pixelpuszta.html "$capture" "$modplay" \
    src/assets/data/info_text.bin docs/pixelpuszta-1995.mod build-web/test
