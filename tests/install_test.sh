#!/bin/sh
# The README's way in: `./run.sh` in a copy of the sources, then `cmake --install build` into a
# scratch prefix installs every program, its manual page (with help2man), the desktop entry and
# the icon. Then the same build without help2man: the install still works and says what it left out.
#   tests/install_test.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude=./scratch --exclude=node_modules -cf - . |
  tar -C "$work" -xf -
cd "$work"
./run.sh --version >run.txt 2>&1 || { cat run.txt; echo "./run.sh --version failed"; exit 1; }
grep -q "^intro [0-9]" run.txt || { cat run.txt; echo "./run.sh --version did not run the intro"; exit 1; }

status=0
check() {  # prefix, then "pages" when the manual pages must be there, "none" when they must not
  prefix=$1
  for program in pixelpuszta-intro intro-capture modplay modconvert; do
    [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; status=1; }
    page="$prefix/share/man/man1/$program.1"
    if [ "$2" = pages ]; then
      for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" FILES; do
        grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" 2>/dev/null || { echo "no $section in $page"; status=1; }
      done
      grep -q -F '\-\-version' "$page" 2>/dev/null || { echo "no options in $page"; status=1; }
    elif [ -e "$page" ]; then
      echo "a manual page without help2man: $page"; status=1
    fi
  done
  "$prefix/bin/intro-capture" --version | grep -q "^intro-capture [0-9]" || { echo "the installed intro-capture does not run"; status=1; }
  "$prefix/bin/pixelpuszta-intro" --version | grep -q "^intro [0-9]" || { echo "the installed pixelpuszta-intro does not run"; status=1; }
  entry="$prefix/share/applications/pixelpuszta-intro.desktop"
  for line in Exec=pixelpuszta-intro Icon=pixelpuszta-intro StartupWMClass=pixelpuszta-intro; do
    grep -q "^$line\$" "$entry" || { echo "no $line in $entry"; status=1; }
  done
  for size in 48 64 128; do
    icon="$prefix/share/icons/hicolor/${size}x$size/apps/pixelpuszta-intro.png"
    head -c 24 "$icon" 2>/dev/null | od -An -tx1 | tr -d ' \n' | grep -q "^89504e470d0a1a0a.\{16\}000000$(printf %02x "$size")000000$(printf %02x "$size")\$" ||
      { echo "no ${size}x$size PNG icon: $icon"; status=1; }
  done
}

if command -v help2man >/dev/null; then
  cmake --install build --prefix "$work/with" >install.txt 2>&1 || { cat install.txt; echo "install failed"; exit 1; }
  check "$work/with" pages
fi
cmake -S . -B build -DHELP2MAN= >/dev/null
cmake --build build >/dev/null
cmake --install build --prefix "$work/without" >install.txt 2>&1 || { cat install.txt; echo "install without help2man failed"; exit 1; }
grep -q "Left out: the manual pages" install.txt || { cat install.txt; echo "the install did not say it left out the manual pages"; status=1; }
check "$work/without" none
exit $status
