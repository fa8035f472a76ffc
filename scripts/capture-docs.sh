#!/usr/bin/env bash
# Takes the README's pictures again from the running intro (after content changes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target intro-capture >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Frame numbers of a run with --keys auto: the title's last letter, the logo under its first
# palette, mid-dissolve, under its second palette, the first wipe at step 20, page 1, page 4,
# the end lettering, and the fade to white after it.
declare -A frames=(
  [470]=frame-title [800]=pictures-intro-logo-high [1185]=pictures-intro-logo-dissolve
  [1300]=pictures-intro-logo-low [1422]=frame-wipe-midway [1500]=frame-page-01 [2200]=frame-page-04
  [6100]=frame-end [6230]=frame-end-to-white
)
list=$(IFS=,; echo "${!frames[*]}")
(cd "$tmp" && "$OLDPWD/build/intro-capture" --quiet --keys auto --png "$tmp/png" --frames "$list" --png-4x3)
for f in "${!frames[@]}"; do
  cp "$tmp/png/frame-$(printf %06d "$f").png" "docs/${frames[$f]}.png"
done
echo "docs/: ${#frames[@]} pictures taken again"
