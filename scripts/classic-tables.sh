#!/usr/bin/env bash
# Writes src/hosts/classic_module/classic_tables.inc again: the finetune and volume tables of the
# classic conversion, computed from the player's pitch and volume tables (run it after either
# changes; a test fails while the file is out of date). Then docs/pixelpuszta-1995.mod follows.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target classic-tables >/dev/null
build/classic-tables > src/hosts/classic_module/classic_tables.inc.new
mv src/hosts/classic_module/classic_tables.inc.new src/hosts/classic_module/classic_tables.inc
echo "src/hosts/classic_module/classic_tables.inc written; run scripts/classic-song.sh next"
