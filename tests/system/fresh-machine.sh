#!/bin/bash
# Tries the README as a newcomer would, on each Debian release we support (12 and 13), each try
# in a fresh minimal root of its own (mmdebstrap --variant=apt), as root in a clean login-like
# environment:
# - run, test: the quick start's two commands, on a clone of the commit under test;
# - package: the Debian package built with nothing but what `apt-get build-dep` brings, and its
#   autopkgtest run against the package installed there;
# - install: the README's commands that install and remove the portable tarball and the Debian
#   packages, on the files the release command builds (install-check.sh), each package in a root
#   of its own architecture, the foreign ones under qemu-user.
# - manual: the tarball's manual page read as its README says where there is neither man nor
#   nroff, in a root of the required packages alone (manual-check.sh).
# The release command runs twice, in folders of different names, and both must give the same
# bytes. Everything works side by side; each try's output goes to a log, and the tail of a
# failed one is shown. Needs root. What the tries run in their roots, and the reading of an
# install's line, are in tests/system/fresh-machine/.
#
# The roots get this machine's Debian apt sources, or the files named in APT_SOURCES, with
# their release's name changed to the root's (tools/lib/apt-sources.sh).
#
# To try a part alone: FRESH_TRIES, a pattern of the names of the tries to run (all by default;
# "install-*" say), and FRESH_RELEASE, an earlier release's folder for the install roots, in
# place of the two releases built here.
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=tests/system/fresh-machine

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

# Each try runs in a process group of its own, which cleanup can end whole.
set -m
cleanup() {
  # The tries that install the release may be waiting for it.
  [ -e "$work/release.status" ] || echo "interrupted" >"$work/release.status"
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" || true
  done
  # Deleting a root with the machine's /dev still mounted in it would delete the machine's.
  if grep -q " $work/" /proc/mounts; then
    echo "fresh-machine.sh: $work still has mounts in it; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

git clone --quiet --no-local . "$work/tarvelin"
git -C "$work/tarvelin" checkout --quiet --detach "$commit"
native=$(dpkg --print-architecture)
# The environment every try's command starts with, as after a login as root.
login="HOME=/root LANG=C.UTF-8 TERM=${TERM:-dumb}"
login="$login PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

# Runs the try NAME in a fresh root of Debian RELEASE for ARCH, made by mmdebstrap (VARIANT,
# with the packages INCLUDE): FILES are copied into its /root and COMMAND runs there, in /root.
# A try that copies in the release waits for it first (release.status, 0 when there is one).
# mmdebstrap mounts /dev, /proc and /sys for its hooks, takes them down after, and deletes the
# root (--format=null). A root of another architecture is made and entered under qemu-user, in
# a namespace with a binfmt_misc of its own (tools/lib/foreign-arch.sh).
in_fresh_root() { # NAME RELEASE ARCH VARIANT INCLUDE COMMAND FILE...
  local name=$1 release=$2 arch=$3 variant=$4 include=$5 command=$6 sources emulator=() \
    options=()
  shift 6
  mkdir "$work/$name"
  mapfile -t sources < <(sh tools/lib/apt-sources.sh "$release" "$work/$name")
  printf 'cd /root && %s\n' "$command" >"$work/$name/try.sh"
  [ -z "$include" ] || options+=(--include="$include")
  if [ "$arch" != "$native" ]; then
    emulator=(sh tools/lib/foreign-arch.sh "$arch")
    # The hook makes /usr merged from the start, where usrmerge would convert it, slowly.
    options+=(--skip=check/qemu --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr)
  fi
  if [[ " $* " == *" $work/release "* ]]; then
    options+=(--customize-hook="n=0; until [ -e $work/release.status ] || [ \$n = 7200 ]; do
      sleep 1; n=\$((n + 1)); done
      [ \"\$(cat $work/release.status)\" = 0 ] || { echo 'no release to install'; exit 1; }")
  fi
  echo "=== $name: a fresh $variant root of Debian $release for $arch${include:+ with $include}"
  echo "=== $name: $command"
  # The root itself is a temporary folder in the work folder. dpkg in it skips its fsyncs (as
  # mmdebstrap's own unpacking does): a root lives for one command, and the test command
  # installs some 500 packages into it.
  TMPDIR=$work "${emulator[@]}" mmdebstrap --quiet --mode=root --format=null --arch="$arch" \
    --variant="$variant" --dpkgopt=force-unsafe-io "${options[@]}" \
    --customize-hook="copy-in $* $work/$name/try.sh /root" \
    --customize-hook="chroot \"\$1\" /usr/bin/env -i $login sh /root/try.sh" \
    "$release" /dev/null "${sources[@]}"
}

# The roots that the release's packages are installed and removed in, a root a line: its
# architecture, its Debian release, the zone set as its system's, and what is tried there
# (install-check.sh's kinds). Every package of the release needs a root. Each architecture
# other than this machine's runs under qemu-user, on the release its users most likely have:
# arm64 on Debian 12, as Raspberry Pi OS is, armhf on 13, riscv64 on 13, its first, and i386 on
# 12, the last Debian that installs on a 32-bit PC. The zones are far from UTC, and some off
# the whole hour.
installs=(
  "amd64 bookworm America/St_Johns tarball deb"
  "amd64 trixie Asia/Kathmandu tarball deb"
  "arm64 bookworm Pacific/Kiritimati deb"
  "armhf trixie Pacific/Pago_Pago deb"
  "i386 bookworm Pacific/Chatham deb"
  "riscv64 trixie America/Anchorage deb"
)

declare -A pid status
names=()
start() { # NAME COMMAND...: runs COMMAND in the background, its output in NAME's log
  local name=$1
  # shellcheck disable=SC2053 # a pattern
  [[ $name == ${FRESH_TRIES:-*} ]] || return 0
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
    ! lines=$(python3 "$parts/installed_line.py" "$work/$name.log" "${tries[$name]}"); then
    printf '%s\nnot each install printed the right line\n' "$lines" >>"$work/$name.log"
    result=1
  fi
  if [ "$result" = 0 ] && [[ $name == *-package ]] &&
    ! grep -Eq '^process +PASS' "$work/$name.log"; then
    echo "autopkgtest did not report its test as passed" >>"$work/$name.log"
    result=1
  fi
  status[$name]=$result
}

if [ -n "${FRESH_RELEASE:-}" ]; then
  cp -r "$FRESH_RELEASE" "$work/release"
else
  start release sh tools/release.sh "$work/release"
  start release-again sh tools/release.sh "$work/the release again"
fi
for release in "${releases[@]}"; do
  for kind in run test package; do
    start "$release-$kind" in_fresh_root "$release-$kind" "$release" "$native" apt \
      git,ca-certificates "cd tarvelin && ${commands[$kind]}" "$work/tarvelin"
  done
done
declare -A tries rooted # how many installs each install root's log must show; the arches
for install in "${installs[@]}"; do
  read -r -a row <<<"$install"
  tries[install-${row[0]}-${row[1]}]=$((${#row[@]} - 3))
  rooted[${row[0]}]=1
  start "install-${row[0]}-${row[1]}" in_fresh_root "install-${row[0]}-${row[1]}" "${row[1]}" \
    "${row[0]}" apt man-db,tzdata \
    "sh install-check.sh /root/release /root/commands ${row[*]:2}" \
    "$work/release" "$work/commands" "$parts/install-check.sh"
done
# The tarball's name, once the release is copied in, is for the root's shell to find.
tarball='tarvelin-*-linux-x86_64.tar.gz'
for release in "${releases[@]}"; do
  start "manual-$release" in_fresh_root "manual-$release" "$release" "$native" minbase "" \
    "sh manual-check.sh /root/release/$tarball" "$work/release" "$parts/manual-check.sh"
done

released=1 # what the install roots learn from release.status: 0 when there is a release
if [ -n "${pid[release]:-}" ]; then
  finish release
  released=${status[release]}
elif [ -n "${FRESH_RELEASE:-}" ]; then
  released=0
fi
if [ "$released" = 0 ]; then
  for deb in "$work"/release/tarvelin_*.deb; do
    arch=${deb##*_}
    if [ -z "${rooted[${arch%.deb}]:-}" ]; then
      echo "fresh-machine.sh: no root installs the package ${deb##*/}" |
        tee -a "$work/release.log" >&2
      released=1
      [ -z "${pid[release]:-}" ] || status[release]=1
    fi
  done
fi
echo "$released" >"$work/release.status" # the tries that install the release wait for it
if [ -n "${pid[release-again]:-}" ]; then
  finish release-again
  if [ "${status[release]}" = 0 ] && [ "${status[release-again]}" = 0 ] &&
    ! diff -r "$work/release" "$work/the release again" >>"$work/release-again.log" 2>&1; then
    echo "the two releases differ" >>"$work/release-again.log"
    status[release-again]=1
  fi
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
if [ -n "${FRESH_TRIES:-}" ]; then # the summary below is for the whole check
  echo "fresh-machine check passed, the tries that FRESH_TRIES chose: ${names[*]}"
  exit 0
fi
echo "fresh-machine check passed: on fresh Debian ${releases[*]} the run and the test command" \
  "work, the package builds and passes its autopkgtest, the README's commands install and" \
  "remove the tarball and every package, each in a root of its own architecture, the tarball's" \
  "manual page shows without man, and two releases give the same bytes"
