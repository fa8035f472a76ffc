#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing.
#   scripts/ensure-deps.sh run     build and run the programs
#   scripts/ensure-deps.sh test    the above, plus what the tests need (the default)
#   scripts/ensure-deps.sh bench   the above, plus what the benchmarks need
#   scripts/ensure-deps.sh web     build the web page (web.sh)
set -euo pipefail

job=${1:-test}
job=${job#--}   # --bench is still understood

run_packages=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev zlib1g-dev)
test_packages=(libgtest-dev libgmock-dev libfreetype-dev xvfb xauth clang-14 libclang-rt-14-dev valgrind
               xdotool x11-utils x11-apps openbox help2man xmp)
bench_packages=(libbenchmark-dev time)
web_packages=(cmake ninja-build emscripten nodejs python3)
browser_test_packages=(chromium)  # and npm, below

case "$job" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}" "${browser_test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${web_packages[@]}" "${browser_test_packages[@]}" "${bench_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  *) echo "usage: scripts/ensure-deps.sh [run|test|bench|web]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with some builds of nodejs; Debian's own nodejs has it as a package of its own.
if [ "$job" != run ] && [ "$job" != web ] && ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Please run: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
