#!/usr/bin/env bash
# Installs playwright-core from tests/web/'s lock file into build-web/npm/ when it is not there or
# the lock file changed, and prints the module's folder (for PLAYWRIGHT_CORE).
set -euo pipefail
cd "$(dirname "$0")/../.."
modules=build-web/npm
if ! cmp -s tests/web/package-lock.json "$modules/package-lock.json" || [ ! -d "$modules/node_modules/playwright-core" ]; then
  mkdir -p "$modules"
  cp tests/web/package.json tests/web/package-lock.json "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
echo "$PWD/$modules/node_modules/playwright-core"
