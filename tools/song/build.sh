#!/bin/sh
# Rebuilds src/assets/data/module_image.bin from song.score; the same bytes on every run.
#   tools/song/build.sh [--preview WAV] [--seconds S] [--channels LIST] [--instruments DIR]
# BUILD_DIR (default build-content) is where the builder is compiled.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-content}
case "${1:-}" in
-h | --help)
    sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'
    exec "$build/tools/build_song" --help 2>/dev/null || exit 0
    ;;
esac
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DINTRO_CONTENT_TOOLS=ON >/dev/null
ninja -C "$build" build_song >/dev/null
exec "$build/tools/build_song" "$root/tools/song/song.score" "$root/src/assets/data/module_image.bin" "$@"
