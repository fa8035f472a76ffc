#!/usr/bin/env bash
# Builds the intro's web page into build-web/site/ and serves it on http://127.0.0.1:8000/;
# build-web/pixelpuszta.html is the same page in one file that opens from disk.
#   ./web.sh              build, then serve (Ctrl+C stops)
#   ./web.sh --no-serve   build only
set -euo pipefail
cd "$(dirname "$0")"

serve=1
for arg in "$@"; do
  case "$arg" in
    --no-serve) serve=0 ;;
    -h|--help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "web.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
  esac
done

scripts/ensure-deps.sh web
export NODE_PATH=/usr/share/nodejs   # emcc's JavaScript optimizer needs its modules
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=node 2>&1 >/dev/null | { grep -v '^configure:' >&2 || true; }
cmake --build build-web --target intro-web intro-web-single-page
echo "web.sh: the site is in build-web/site/ (any static file server can serve it);"
echo "web.sh: build-web/pixelpuszta.html is the same page in one file that opens from disk"
[ "$serve" -eq 1 ] || exit 0
echo "web.sh: serving on http://127.0.0.1:8000/ (Ctrl+C stops)"
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory build-web/site
