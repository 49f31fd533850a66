#!/bin/bash
# Tries the README's quick start as a newcomer would: each of its two commands runs in a fresh
# minimal Debian 12 root of its own (mmdebstrap --variant=apt, plus git), on a clone of the
# commit under test, as root in a clean login-like environment. A third root builds the Debian
# package with nothing but what `apt-get build-dep` brings, and runs its autopkgtest against
# the package installed there. Needs root.
#
# The roots get this machine's Debian apt sources: /etc/apt/sources.list.d/debian.sources and
# /etc/apt/sources.list, where they exist, or the files named in FRESH_APT_SOURCES.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" != 0 ]; then
  echo "fresh-machine.sh: needs root, to make and enter the roots" >&2
  exit 2
fi
sh tools/install-missing.sh mmdebstrap

commit=$(git rev-parse HEAD)
run_command=$(sh tools/readme-command.sh run)
test_command=$(sh tools/readme-command.sh test)
if [ -z "${FRESH_APT_SOURCES:-}" ]; then
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -s "$f" ] && FRESH_APT_SOURCES="${FRESH_APT_SOURCES:-} $f"
  done
fi
read -r -a sources <<<"${FRESH_APT_SOURCES:?no apt sources found; name them in FRESH_APT_SOURCES}"

work=$(mktemp -d /var/tmp/tarvelin-fresh.XXXXXX)
mounts=() # what this script mounted, in order

unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" || umount --lazy "${mounts[i]}"
  done
  mounts=()
}

# Deleting a root with the machine's /dev still mounted in it would delete the machine's.
remove() {
  if grep -q " $1/" /proc/mounts; then
    echo "fresh-machine.sh: $1 still has mounts in it; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

cleanup() {
  unmount_all
  remove "$work"
}
trap cleanup EXIT

mount_into() { # ROOT: /proc, /sys, /dev and /dev/pts, as a chroot needs them
  mount -t proc proc "$1/proc" || return
  mounts+=("$1/proc")
  mount -t sysfs sysfs "$1/sys" || return
  mounts+=("$1/sys")
  mount --bind /dev "$1/dev" || return
  mounts+=("$1/dev")
  mount --bind /dev/pts "$1/dev/pts" || return
  mounts+=("$1/dev/pts")
}

# Makes a fresh root called NAME with a clone of the commit in /root/tarvelin, runs COMMAND
# there and keeps what it printed in $work/NAME.log. Returns the command's status. (It runs
# as an `if` condition, where set -e does not hold, hence the explicit returns.)
try_in_fresh_root() {
  local name=$1 command=$2 root=$work/$1 status=0
  echo "=== $name: a fresh minimal Debian 12"
  mmdebstrap --quiet --variant=apt --include=git,ca-certificates bookworm "$root" \
    "${sources[@]}" || return
  git clone --quiet --no-local . "$root/root/tarvelin" || return
  git -C "$root/root/tarvelin" checkout --quiet --detach "$commit" || return

  echo "=== $name: $command"
  mount_into "$root" || { unmount_all; return 1; }
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c "cd /root/tarvelin && $command" 2>&1 | tee "$work/$name.log" || status=$?
  unmount_all
  remove "$root" || true # the disk it takes; cleanup tries again
  return "$status"
}

failed=""
if ! try_in_fresh_root run "$run_command"; then
  failed="$failed run"
# The pattern of tests/expected_line.py, for a four-digit year.
elif ! grep -Eq '^Datum/Zeit :  [A-Z][a-z] [0-9]{2}-[0-9]{2}-[0-9]{4} [ 0-9][0-9]:[0-9]{2}:[0-9]{2}\.[0-9]{2}$' \
  "$work/run.log"; then
  echo "the run command printed no date and time line" >&2
  failed="$failed run"
fi

try_in_fresh_root test "$test_command" || failed="$failed test"

# Expanded in the fresh root, not here.
# shellcheck disable=SC2016
package_command='export DEBIAN_FRONTEND=noninteractive && apt-get update &&
  apt-get build-dep -y --no-install-recommends ./ && dpkg-buildpackage -us -uc -b &&
  apt-get install -y --no-install-recommends autopkgtest &&
  autopkgtest ../tarvelin_*_$(dpkg --print-architecture).deb ./ -- null'
try_in_fresh_root package "$package_command" || failed="$failed package"

if [ -n "$failed" ]; then
  echo "fresh-machine check FAILED:$failed"
  exit 1
fi
echo "fresh-machine check passed: the run and the test command work on a fresh Debian 12," \
  "and the package builds and passes its autopkgtest there"
