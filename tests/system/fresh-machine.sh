#!/bin/bash
# Tries the README as a newcomer would, on each Debian release we support (12 and 13), each try
# in a fresh minimal root of its own (mmdebstrap --variant=apt), as root in a clean login-like
# environment:
# - run, test: the quick start's two commands, on a clone of the commit under test;
# - package: the Debian package built with nothing but what `apt-get build-dep` brings, and its
#   autopkgtest run against the package installed there;
# - install: the README's commands that install and remove the portable tarball and the Debian
#   package, on the files the release command builds (tests/system/install-check.sh);
# - manual: the tarball's manual page read as its README says where there is neither man nor
#   nroff, in a root of the required packages alone (tests/system/manual-check.sh).
# The release command runs twice, in folders of different names, and both must give the same
# bytes. Everything works side by side; each try's output goes to a log, and the tail of a
# failed one is shown. Needs root.
#
# The roots get this machine's Debian apt sources, or the files named in APT_SOURCES, with
# their release's name changed to the root's (tools/lib/apt-sources.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" != 0 ]; then
  echo "fresh-machine.sh: needs root, to make and enter the roots" >&2
  exit 2
fi
sh tools/install-missing.sh fresh-machine release

releases=(bookworm trixie)
commit=$(git rev-parse HEAD)
declare -A commands
commands[run]=$(sh tests/system/readme-command.sh run)
commands[test]=$(sh tests/system/readme-command.sh test)
# shellcheck disable=SC2016 # expanded in the root, not here
commands[package]='export DEBIAN_FRONTEND=noninteractive && apt-get update &&
  apt-get build-dep -y --no-install-recommends ./ && dpkg-buildpackage -us -uc -b &&
  apt-get install -y --no-install-recommends autopkgtest &&
  autopkgtest ../tarvelin_*_$(dpkg --print-architecture).deb ./ -- null'

work=$(mktemp -d /var/tmp/tarvelin-fresh.XXXXXX)
pids=()
mkdir "$work/commands"
for name in tarball-install tarball-remove deb-install deb-remove; do
  sh tests/system/readme-command.sh "$name" >"$work/commands/$name"
done

# Deleting a root with the machine's /dev still mounted in it would delete the machine's.
remove() {
  if grep -q " $1/" /proc/mounts; then
    echo "fresh-machine.sh: $1 still has mounts in it; left in place" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

cleanup() {
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    wait || true
  fi
  remove "$work"
}
trap cleanup EXIT

mounts=() # what a root's subshell mounted, in order

unmount() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" || umount --lazy "${mounts[i]}"
  done
  mounts=()
}

# Makes a fresh root of RELEASE called NAME with a clone of the commit in /root/tarvelin, and
# runs COMMAND there. Meant to run in a subshell of its own, under set -e: its mounts are its
# own, and its trap takes them down. The status is the command's.
try_in_fresh_root() {
  local name=$1 release=$2 command=$3 root=$work/$1 sources
  trap unmount EXIT
  trap 'exit 1' TERM INT
  mkdir "$root.apt"
  mapfile -t sources < <(sh tools/lib/apt-sources.sh "$release" "$root.apt")
  echo "=== $name: a fresh minimal $release"
  # dpkg in the root skips its fsyncs (as mmdebstrap's own unpacking does): a root lives for
  # one command, and the test command installs some 500 packages into it.
  mmdebstrap --quiet --variant=apt --include=git,ca-certificates --dpkgopt=force-unsafe-io \
    "$release" "$root" "${sources[@]}"
  git clone --quiet --no-local . "$root/root/tarvelin"
  git -C "$root/root/tarvelin" checkout --quiet --detach "$commit"

  echo "=== $name: $command"
  mount -t proc proc "$root/proc"
  mounts+=("$root/proc")
  mount -t sysfs sysfs "$root/sys"
  mounts+=("$root/sys")
  mount --bind /dev "$root/dev"
  mounts+=("$root/dev")
  mount --bind /dev/pts "$root/dev/pts"
  mounts+=("$root/dev/pts")
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c "cd /root/tarvelin && $command"
  local status=$?
  unmount
  remove "$root" || true # the disk it takes; cleanup tries again
  return "$status"
}

# Installs and removes tarvelin with the README's commands in a fresh root of RELEASE with
# man-db, from the files of the release in the folder RELEASE_DIR. mmdebstrap mounts and
# unmounts what the root needs, and deletes it.
install_in_fresh_root() { # RELEASE RELEASE_DIR
  local sources
  mkdir "$work/install-$1.apt"
  mapfile -t sources < <(sh tools/lib/apt-sources.sh "$1" "$work/install-$1.apt")
  echo "=== install-$1: a fresh minimal $1 with man-db"
  # Its temporary root goes under the work folder, which cleanup never deletes with mounts.
  # shellcheck disable=SC2016 # $1 is the root, for mmdebstrap's hooks to expand
  TMPDIR=$work mmdebstrap --quiet --variant=apt --mode=root --format=null \
    --dpkgopt=force-unsafe-io --include=man-db \
    --customize-hook="copy-in $2 $work/commands tests/system/install-check.sh /root" \
    --customize-hook='chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      sh /root/install-check.sh /root/release /root/commands' \
    "$1" /dev/null "${sources[@]}"
}

# Reads the x86-64 tarball's manual page as its README says to where there is neither man nor
# nroff, in a fresh root of RELEASE's required packages alone (tests/system/manual-check.sh).
manual_in_minimal_root() { # RELEASE RELEASE_DIR
  local sources tarball
  tarball=$(cd "$2" && echo tarvelin-*-linux-x86_64.tar.gz)
  mkdir "$work/manual-$1.apt"
  mapfile -t sources < <(sh tools/lib/apt-sources.sh "$1" "$work/manual-$1.apt")
  echo "=== manual-$1: a fresh $1 of its required packages alone"
  TMPDIR=$work mmdebstrap --quiet --variant=minbase --mode=root --format=null \
    --dpkgopt=force-unsafe-io \
    --customize-hook="copy-in $2/$tarball tests/system/manual-check.sh /root" \
    --customize-hook="chroot \"\$1\" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
      PATH=/usr/sbin:/usr/bin:/sbin:/bin sh /root/manual-check.sh /root/$tarball" \
    "$1" /dev/null "${sources[@]}"
}

declare -A pid status
names=()
start() { # NAME COMMAND...: runs COMMAND in the background, its output in NAME's log
  local name=$1
  shift
  ("$@") >"$work/$name.log" 2>&1 &
  pid[$name]=$!
  pids+=($!)
  names+=("$name")
}
finish() { # NAME: waits for it, and checks what its log must show
  local name=$1 result=0
  wait "${pid[$name]}" || result=$?
  if [ "$result" = 0 ] && [[ $name == *-run ]] &&
    ! python3 tests/expected_line.py "$work/$name.log" >/dev/null; then
    echo "the run command printed no date and time line" >>"$work/$name.log"
    result=1
  fi
  if [ "$result" = 0 ] && [[ $name == install-* ]] &&
    [ "$(python3 tests/expected_line.py "$work/$name.log" | wc -l)" != 2 ]; then
    echo "not each install printed a date and time line" >>"$work/$name.log"
    result=1
  fi
  if [ "$result" = 0 ] && [[ $name == *-package ]] &&
    ! grep -Eq '^process +PASS' "$work/$name.log"; then
    echo "autopkgtest did not report its test as passed" >>"$work/$name.log"
    result=1
  fi
  status[$name]=$result
}

start release sh tools/release.sh "$work/release"
start release-again sh tools/release.sh "$work/the release again"
for release in "${releases[@]}"; do
  for kind in run test package; do
    start "$release-$kind" try_in_fresh_root "$release-$kind" "$release" "${commands[$kind]}"
  done
done

finish release
finish release-again
if [ "${status[release]}" = 0 ] && [ "${status[release-again]}" = 0 ] &&
  ! diff -r "$work/release" "$work/the release again" >>"$work/release-again.log" 2>&1; then
  echo "the two releases differ" >>"$work/release-again.log"
  status[release-again]=1
fi
if [ "${status[release]}" = 0 ]; then
  for release in "${releases[@]}"; do
    start "install-$release" install_in_fresh_root "$release" "$work/release"
    start "manual-$release" manual_in_minimal_root "$release" "$work/release"
  done
fi
for name in "${names[@]}"; do
  [ -n "${status[$name]:-}" ] || finish "$name"
done
pids=()

failed=""
for name in "${names[@]}"; do
  if [ "${status[$name]}" = 0 ]; then
    echo "=== $name: passed"
    python3 tests/expected_line.py "$work/$name.log" || true
    grep -E "^process +PASS|^all passed|newly installed|^Need to get|^After this operation" \
      "$work/$name.log" || true
    if [[ $name == install-* || $name == manual-* ]]; then
      grep "^=== " "$work/$name.log" || true
    fi
  else
    echo "=== $name: FAILED (status ${status[$name]}); what went wrong, then the end of its log:"
    grep -E -m 40 'error:|FAILED|\*\*\*Failed|^FAIL:|^ERROR:' "$work/$name.log" || true
    echo "..."
    tail -n 80 "$work/$name.log"
    failed="$failed $name"
  fi
done

if [ -n "$failed" ]; then
  echo "fresh-machine check FAILED:$failed"
  exit 1
fi
echo "fresh-machine check passed: on fresh Debian ${releases[*]} the run and the test command" \
  "work, the package builds and passes its autopkgtest, the README's commands install and" \
  "remove the tarball and the package, its manual page shows without man, and two releases" \
  "give the same bytes"
