#!/bin/sh
# Runs a command on a virtual display of its own (1024 x 768, 24 bits), with openbox as the window
# manager when the first argument is --wm; stops both afterwards and exits with the command's code.
# Xvfb picks a free display number itself, so several of these can run at once.
set -u
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$dir/display" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 200 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "in_virtual_display: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; rm -rf "$dir"; exit 125
  fi
  sleep 0.05
done
DISPLAY=:$(cat "$dir/display")
XVFB_PID=$xvfb  # for a test that stalls the display
export DISPLAY XVFB_PID
if [ $wm = 1 ]; then
  # openbox claims the screen early in its start but drops a window that asks to be shown before
  # the start is over: it stays unmapped for good (and SDL waits for it for good). It runs its
  # --startup command once it manages windows; on a loaded machine that can take seconds.
  openbox --startup "touch '$dir/wm-ready'" >/dev/null 2>&1 &
  wm_pid=$!
  tries=0
  until [ -e "$dir/wm-ready" ] || [ $tries -gt 1200 ]; do
    tries=$((tries + 1)); sleep 0.05
  done
fi
"$@"
code=$?
[ $wm = 1 ] && kill $wm_pid 2>/dev/null
kill $xvfb 2>/dev/null
wait 2>/dev/null
rm -rf "$dir"
exit $code
