#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing.
#   scripts/ensure-deps.sh run     build and run the programs
#   scripts/ensure-deps.sh test    the above, plus what the tests need (the default)
#   scripts/ensure-deps.sh bench   the above, plus what the benchmarks need
#   scripts/ensure-deps.sh web     build the web page (web.sh)
#   scripts/ensure-deps.sh fresh   make a fresh Debian root (scripts/fresh-debian.sh)
set -euo pipefail

job=${1:-test}
job=${job#--}   # --bench is still understood

run_packages=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev zlib1g-dev libdeflate-dev)
test_packages=(libgtest-dev libgmock-dev libfreetype-dev xvfb xauth clang-14 libclang-rt-14-dev valgrind
               xdotool x11-utils x11-apps openbox help2man xmp
               ffmpeg  # intro-capture --video, and its test
               sox)  # reads back a WAV written into a pipe
bench_packages=(libbenchmark-dev time)
web_packages=(cmake ninja-build emscripten nodejs python3)
browser_test_packages=(chromium)  # and npm, below
fresh_packages=(debootstrap git)

case "$job" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}" "${browser_test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}" "${browser_test_packages[@]}" "${bench_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  fresh) packages=("${fresh_packages[@]}") ;;
  *) echo "usage: scripts/ensure-deps.sh [run|test|bench|web|fresh]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with some builds of nodejs; Debian's own nodejs has it as a package of its own.
if [ "$job" != run ] && [ "$job" != web ] && [ "$job" != fresh ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
  as_root() { sudo "$@"; }
else
  echo "Please run: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
# Other jobs may be installing at the same time. apt-get install waits for dpkg's lock itself;
# the package lists' lock of apt-get update it does not wait for, so that is tried again.
lock_wait=900
for (( waited = 0; ; waited += 5 )); do
  if out=$(as_root apt-get -o DPkg::Lock::Timeout=$lock_wait update -qq 2>&1); then break; fi
  if ! grep -q "Could not get lock" <<<"$out" || [ "$waited" -ge "$lock_wait" ]; then
    echo "$out" >&2
    exit 1
  fi
  [ "$waited" -gt 0 ] || echo "Waiting for another apt-get to finish with the package lists..." >&2
  sleep 5
done
[ -z "$out" ] || echo "$out" >&2
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$lock_wait install -y -qq "${missing[@]}"
