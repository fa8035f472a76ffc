#!/usr/bin/env bash
# Live figures of the window: the intro runs SECONDS (default 20) in a virtual display with SDL's
# dummy sound device (it plays nothing but keeps time), at the title, logo and first page. Prints
# the CPU seconds per second of the whole process and of its main thread, the time to the first
# frame on screen, the presents, and peak memory; once with the renderer the window picks, once
# with OpenGL (a software rasterizer without a GPU).
#   bench/window-live.sh [SECONDS] [path/to/intro]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
intro=${2:-build/intro}
[ -x "$intro" ] || { echo "bench/window-live.sh: $intro is not built (./run.sh or cmake --build build)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "bench/window-live.sh: needs xvfb-run (scripts/ensure-deps.sh test)" >&2; exit 1; }
intro=$(realpath "$intro")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

measure() {  # label, then environment settings for the run
  local label=$1; shift
  env "$@" SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    cd "$1"
    "$2" --stats >/dev/null 2>stats.txt & pid=$!
    sleep "$3"
    ticks=$(getconf CLK_TCK)
    read -r -a all < "/proc/$pid/stat"
    read -r -a main < "/proc/$pid/task/$pid/stat"
    peak=$(awk "/^VmHWM/ {print \$2}" "/proc/$pid/status")
    wakes=$(awk "/^voluntary_ctxt_switches/ {print \$2}" "/proc/$pid/task/$pid/status")
    kill -TERM $pid; wait $pid || true
    # Fields 14 and 15 (from 1) are user and system time; a name with spaces would shift them.
    echo "$(( ${all[13]} + ${all[14]} )) $(( ${main[13]} + ${main[14]} )) $ticks $peak $wakes" > figures.txt
  ' _ "$scratch" "$intro" "$seconds"
  read -r process main ticks peak wakes < "$scratch/figures.txt"
  local first presents
  first=$(sed -n 's/.*the first after \([0-9.]*\) ms.*/\1/p' "$scratch/stats.txt")
  presents=$(sed -n 's/.* \([0-9]*\) presented.*/\1/p' "$scratch/stats.txt")
  awk -v l="$label" -v p="$process" -v m="$main" -v t="$ticks" -v s="$seconds" -v f="$first" -v n="$presents" -v k="$peak" -v w="$wakes" 'BEGIN {
    printf "%-22s process %.3f CPU-s/s  main thread %.3f CPU-s/s (%3.0f wake-ups/s)  first frame %5.1f ms  %4d presents  peak memory %5.1f MiB\n",
      l, p / t / s, m / t / s, w / s, f, n, k / 1024 }'
}

echo "intro in a 960x720 window for $seconds s under Xvfb (CPU-s/s: CPU seconds per second of wall time)"
measure "renderer of its choice"
measure "OpenGL, vsync on" SDL_RENDER_DRIVER=opengl SDL_RENDER_VSYNC=1
