#!/usr/bin/env bash
# A newcomer's first hour on a fresh Debian 12: makes a minimal root with debootstrap from this
# machine's own package source, clones the committed tree into it and runs the README's commands
# there, as a user with sudo and no terminal: ./run.sh --version, the install command, ./test.sh.
#   scripts/fresh-debian.sh [--ref REF] [--cpus N] [--keep]
#     --ref REF  the commit to clone (default HEAD: what is committed, never the working tree)
#     --cpus N   run on N processors (default: all), as on a smaller machine
#     --keep     keep the root afterwards
# Needs root (or sudo). Works in build-fresh/: the debootstrap'd base root is kept there as a
# tarball (made again after a week or when the package source changes) and so are the packages
# apt downloads; the clone, every package the scripts install, the build and the tests are new on
# every run. The log of the whole run: build-fresh/fresh-debian.log.
set -euo pipefail

usage() { sed -n '2,12s/^# \{0,1\}//p' "$0"; }
args=("$@")
self=$(realpath "$0")
ref=HEAD cpus= keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --ref) ref=${2:?--ref needs a commit}; shift ;;
    --cpus) cpus=${2:?--cpus needs a number}; shift ;;
    --keep) keep=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "fresh-debian.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ -z "$cpus" || "$cpus" =~ ^[1-9][0-9]*$ ]] || { echo "fresh-debian.sh: --cpus wants a number, not '$cpus'" >&2; exit 2; }

cd "$(dirname "$0")/.."
top=$PWD
# The checkout may belong to someone else than root.
git() { command git -c safe.directory='*' "$@"; }
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "fresh-debian.sh: needs root (debootstrap, mounts, chroot)" >&2; exit 1; }
  exec sudo "$self" "${args[@]}"
fi
# The mounts live in a mount namespace of this script's own: whatever way it ends, the kernel
# takes them away with it, and an unmount here never reaches the machine's own /dev or /sys.
if [ -z "${FRESH_DEBIAN_NAMESPACE:-}" ]; then
  FRESH_DEBIAN_NAMESPACE=1 exec unshare --mount --propagation private "$self" "${args[@]}"
fi

suite=bookworm
work=$top/build-fresh
mkdir -p "$work"
# One run at a time in a checkout: they share the caches.
exec 9>"$work/lock"
flock -n 9 || { echo "fresh-debian.sh: waiting for the other run in $work to end" >&2; flock 9; }
# Everything goes to the log; the terminal gets the steps, their times and the result.
log=$work/fresh-debian.log
exec 3>&1 >"$log" 2>&1
started=$SECONDS
say() { echo "$@"; echo "$@" >&3; }
step() { say "==== $1 (at $((SECONDS - started)) s)"; }

root=$work/root-$$
mounted=()
ran=0
session=   # of the README's commands, while they run
end_session() {
  [ -z "$session" ] || pkill -KILL -s "$session" || true
  session=
}
cleanup() {
  local status=$?
  end_session
  local i
  for (( i = ${#mounted[@]} - 1; i >= 0; --i )); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  if findmnt -rn -o TARGET | grep -q -F "$root"; then
    say "fresh-debian.sh: still mounted under $root, so it is left as it is"
  elif [ "$keep" -eq 1 ]; then
    say "fresh-debian.sh: the root is kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
  # A step before the README's commands that failed: its last words.
  [ "$status" -eq 0 ] || [ "$ran" -eq 1 ] || tail -n 20 "$log" >&3
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

commit=$(git -C "$top" rev-parse --verify "$ref^{commit}")
say "fresh-debian.sh: $(git -C "$top" log -1 --format='%h %s' "$commit") (the whole log: $log)"
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
  say "fresh-debian.sh: uncommitted changes here are not part of the test"

scripts/ensure-deps.sh fresh

# The machine's own Debian sources for the suite, its updates and its security updates.
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Origin: Debian' 'Identifier: Packages' |
          awk -v s="$suite" '$2 == s || $2 == s "-updates" || $2 == s "-security"' | sort -u |
          awk '{ line[$1 " " $2] = line[$1 " " $2] " " $3 } END { for (k in line) print "deb " k line[k] }' | sort)
mirror=$(awk -v s="$suite" '$3 == s { print $2; exit }' <<<"$sources")
[ -n "$mirror" ] || { say "fresh-debian.sh: no Debian $suite source in this machine's apt lists (apt-get update?)"; exit 1; }

# ---- The base root: debootstrap's minimal system, with what a newcomer has cloned with.
include=ca-certificates,git,sudo
key=$(printf '%s\n' "$suite" "$include" "$sources" | sha256sum | cut -c1-12)
base=$work/base-$suite-$key.tar
if [ ! -f "$base" ] || [ -n "$(find "$base" -mtime +7)" ]; then
  step "debootstrap $suite from $mirror"
  rm -f "$work"/base-"$suite"-*.tar
  staging=$work/debootstrap-$$
  rm -rf --one-file-system "$staging"
  debootstrap --variant=minbase --include="$include" "$suite" "$staging" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&3; say "fresh-debian.sh: debootstrap failed (all of it: $work/debootstrap.log)"; exit 1; }
  tar -C "$staging" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$staging"
fi

# Roots left by runs that were killed (their process is gone) go first.
for old in "$work"/root-*; do
  [ -d "$old" ] && ! kill -0 "${old##*-}" 2>/dev/null && rm -rf --one-file-system "$old"
done

step "a fresh root from $(basename "$base")"
mkdir -p "$root"
tar -C "$root" -xf "$base"
printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
rm -f "$root"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
# The same certificate authorities as this machine, also after ca-certificates runs again there.
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -a /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
chroot "$root" useradd --create-home --shell /bin/bash newcomer
echo 'newcomer ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/newcomer"
chmod 0440 "$root/etc/sudoers.d/newcomer"
uid=$(chroot "$root" id -u newcomer)

clone=/home/newcomer/pixelpuszta
git init -q -b main "$root$clone"
git -C "$root$clone" fetch -q --no-tags "$top" "$commit"
git -C "$root$clone" reset -q --hard FETCH_HEAD
chroot "$root" chown -R newcomer:newcomer "$clone"

# The root becomes the root of a mount namespace (not a chroot: a browser's sandbox may not make
# its user namespace inside one), with the machine's /proc, /sys and /dev, pseudo-terminals and
# shared memory included.
mount --bind "$root" "$root"
mounted+=("$root")
for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
mkdir -p "$work/apt-archives/partial"
mount --bind "$work/apt-archives" "$root/var/cache/apt/archives"
mounted+=("$root/var/cache/apt/archives")
mkdir -p "$root/.old-root"

# Runs COMMAND as the newcomer in the root, with no terminal, a clean environment and the
# processors asked for, in a session of its own: what it leaves running (a display server, say)
# ends with it, and so does all of it when this script is stopped.
as_newcomer() {
  local pin=()
  [ -z "$cpus" ] || pin=(taskset -c "0-$((cpus - 1))")
  "${pin[@]}" setsid unshare --mount --propagation private -- bash -c '
    cd "$1" && pivot_root . .old-root && umount -l /.old-root && shift &&
    exec setpriv --reuid="$1" --regid="$1" --init-groups env -i HOME=/home/newcomer USER=newcomer LOGNAME=newcomer \
      PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 bash -c "cd '"$clone"' && $2"' \
    - "$root" "$uid" "$1" </dev/null 3>&- 9>&- &
  session=$!   # setsid needs no fork here: a background job of a script leads no process group
  local status=0
  wait "$session" || status=$?
  end_session
  return $status
}

status=0
run() {
  ran=1
  step "$1"
  local t=$SECONDS
  local from
  from=$(wc -l <"$log")
  if as_newcomer "$1"; then
    say "---- $1: done in $((SECONDS - t)) s"
  else
    status=$?
    tail -n +$((from + 1)) "$log" | grep -v -e '^Selecting\|^Preparing\|^Unpacking\|^Setting up\|^(Reading' | tail -n 60 >&3
    say "---- $1: FAILED with exit code $status after $((SECONDS - t)) s"
  fi
  return $status
}
run "./run.sh --version" && run "cmake --install build --prefix ~/.local" && run "./test.sh" || true
# Downloads kept for the next run: only what the package lists still name.
chroot "$root" apt-get autoclean -qq >/dev/null 2>&1 || true

grep -E '^[0-9]+% tests passed|^\s+[0-9]+ - .*\((Failed|Timeout|Skipped|Not Run)\)' "$log" >&3 || true
say "fresh-debian.sh: $([ $status -eq 0 ] && echo passed || echo FAILED) in $((SECONDS - started)) s" \
    "on $(as_newcomer nproc 2>/dev/null || echo '?') processors, commit ${commit:0:12}"
exit $status
