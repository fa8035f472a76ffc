#!/bin/sh
# cmake --install into a scratch prefix: every program, its manual page and the desktop entry.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for program in intro intro-capture modplay modconvert; do
  [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; status=1; }
  if command -v help2man >/dev/null; then
    page="$prefix/share/man/man1/$program.1"
    grep -q -F '\-\-version' "$page" 2>/dev/null || { echo "missing or without options: $page"; status=1; }
  fi
done
"$prefix/bin/intro-capture" --version | grep -q "^intro-capture [0-9]" || { echo "the installed intro-capture does not run"; status=1; }
entry="$prefix/share/applications/pixelpuszta-intro.desktop"
grep -q "^Exec=intro$" "$entry" || { echo "no desktop entry starting intro: $entry"; status=1; }
exit $status
