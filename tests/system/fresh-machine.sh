#!/bin/bash
# Tries the README as a newcomer would, on each Debian release we support (12 and 13), each try
# in a fresh minimal root of its own: the tries, and what each shows, are the list below, which
# `bash tests/system/fresh-machine.sh --list` prints. Every root is made by mmdebstrap, which
# mounts what the root needs while the try's command runs there and deletes the root after; the
# command runs as root in a clean login environment. All tries run side by side, each with its
# own log; the end shows each try's time, and the tail of a failed one's log. Needs root. What
# the tries run inside their roots is in tests/system/fresh-machine/.
#
# The roots get this machine's Debian apt sources, or the files named in APT_SOURCES, with their
# release's name changed to the root's (tools/lib/apt-sources.sh). Each package is downloaded
# once: apt in every root, the release command's too, goes through a caching proxy
# (apt-cacher-ng) that the check starts on 127.0.0.1, with its cache in the work folder, and
# stops at its end.
#
# To try a part alone: FRESH_TRIES, a pattern of the names of the tries to run (all by default;
# "install-*" say), and FRESH_RELEASE, an earlier release's folder for the tries that install it,
# in place of the two releases built here.
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=tests/system/fresh-machine

releases=(bookworm trixie)

# The roots that the release's packages are installed and removed in, a root a line: its
# architecture, its Debian release, the zone set as its system's, and what is tried there
# (install-check.sh's kinds). Each architecture other than this machine's runs under qemu-user,
# on the release its users most likely have: arm64 on Debian 12, as Raspberry Pi OS is, armhf on
# 13, riscv64 on 13, its first, and i386 on 12, the last Debian that installs on a 32-bit PC. The
# zones are far from UTC, and some off the whole hour.
installs=(
  "amd64 bookworm America/St_Johns tarball deb"
  "amd64 trixie Asia/Kathmandu tarball deb"
  "arm64 bookworm Pacific/Kiritimati deb"
  "armhf trixie Pacific/Pago_Pago deb"
  "i386 bookworm Pacific/Chatham deb"
  "riscv64 trixie America/Anchorage deb"
)

# The tries, in the order they start: each one's name, kind (what finish checks in its log) and
# what it shows when it passes, which --list and the closing message print.
tries=()
declare -A kind shows
try() { # NAME KIND SHOWS...
  tries+=("$1")
  kind[$1]=$2
  shows[$1]=${*:3}
}
try release release "the release command builds every file a release ships"
try release-again release-again "the release command again, in a folder with a space: the" \
  "same bytes"
for release in "${releases[@]}"; do
  try "$release-run" run "the quick start's first command builds and runs the program"
  try "$release-test" test "the quick start's second command installs the tests' tools; all pass"
  try "$release-package" package "the package builds from what apt-get build-dep brings;" \
    "autopkgtest passes"
done
declare -A row # an install root's line of the table
rooted="" # the architectures that have an install root
for install in "${installs[@]}"; do
  read -r arch release zone kinds <<<"$install"
  rooted="$rooted $arch"
  what="the package"
  [[ " $kinds " != *" tarball "* ]] || what="the tarball and the package"
  try "install-$arch-$release" install "the README's install and removal: $what, in $zone"
  row[install-$arch-$release]=$install
done
for release in "${releases[@]}"; do
  try "manual-$release" manual "the manual page read as the tarball's README says, with no man" \
    "and no nroff"
done

chosen() { # NAME: whether FRESH_TRIES chooses the try
  # shellcheck disable=SC2053 # a pattern
  [[ $1 == ${FRESH_TRIES:-*} ]]
}

# Every Debian package the release builds needs a root to be installed in: this machine's
# architecture, which the release's root has, and those it cross-builds for.
cross=$(sed -n 's/^cross_arches="\([^"]*\)"$/\1/p' tools/lib/release-build.sh)
if [ -z "$cross" ]; then
  echo "fresh-machine.sh: tools/lib/release-build.sh sets no cross_arches=\"...\"" >&2
  exit 2
fi
native=$(dpkg --print-architecture)
for arch in $native $cross; do
  if [[ "$rooted " != *" $arch "* ]]; then
    echo "fresh-machine.sh: the release builds a Debian package for $arch, and no root of" \
      "the table installs it" >&2
    exit 2
  fi
done

if [ "${1:-}" = --list ]; then
  for name in "${tries[@]}"; do
    if chosen "$name"; then printf '%-22s %s\n' "$name" "${shows[$name]}"; fi
  done
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "usage: bash tests/system/fresh-machine.sh [--list]" >&2
  exit 2
fi
if [ "$(id -u)" != 0 ]; then
  echo "fresh-machine.sh: needs root, to make and enter the roots" >&2
  exit 2
fi
sh tools/install-missing.sh fresh-machine release

commit=$(git rev-parse HEAD)
# The environment every try's command starts with, as after a login as root.
login="HOME=/root LANG=C.UTF-8 TERM=${TERM:-dumb}"
login="$login PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# Each try runs in a process group of its own, which cleanup can end whole.
set -m

work=$(mktemp -d /var/tmp/tarvelin-fresh.XXXXXX)
declare -A pid status begun
cache=""
cleanup() {
  # The tries that install the release may be waiting for it.
  [ -e "$work/release.status" ] || echo "interrupted" >"$work/release.status"
  local name
  for name in "${!pid[@]}"; do
    [ -n "${status[$name]:-}" ] && continue
    kill -TERM -- "-${pid[$name]}" 2>/dev/null || true
    wait "${pid[$name]}" || true
  done
  [ -z "$cache" ] || { kill "$cache" && wait "$cache"; } 2>/dev/null || true
  # Deleting a root with the machine's /dev still mounted in it would delete the machine's.
  if grep -q " $work/" /proc/mounts; then
    echo "fresh-machine.sh: $work still has mounts in it; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The caching proxy, on a free port of 127.0.0.1 (below 32768: apt-cacher-ng 3.7 cannot bind a
# higher one). HTTPS passes through it uncached.
mkdir "$work/cache"
port=$(python3 -c 'import socket
for port in range(3142, 32768):
    try:
        socket.socket().bind(("127.0.0.1", port))
    except OSError:
        continue
    print(port)
    break')
printf '%s\n' "CacheDir: $work/cache/files" "LogDir: $work/cache" "Port: $port" \
  "BindAddress: 127.0.0.1" "PidFile: $work/cache/pid" "SocketPath: $work/cache/socket" \
  "ForeGround: 1" "UnbufferLogs: 1" "PassThroughPattern: .*" >"$work/cache/acng.conf"
/usr/sbin/apt-cacher-ng -c "$work/cache" >"$work/cache/out.log" 2>&1 &
cache=$!
proxy=http://127.0.0.1:$port/
for ((n = 0; ; n++)); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  if [ "$n" = 100 ] || ! kill -0 "$cache" 2>/dev/null; then
    echo "fresh-machine.sh: apt-cacher-ng did not start:" >&2
    cat "$work/cache/out.log" >&2
    exit 1
  fi
  sleep 0.1
done

git clone --quiet --no-local . "$work/tarvelin"
git -C "$work/tarvelin" checkout --quiet --detach "$commit"
mkdir "$work/commands"
for name in tarball-install tarball-remove deb-install deb-remove; do
  sh tests/system/readme-command.sh "$name" >"$work/commands/$name"
done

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
    options+=(--skip=check/qemu)
  fi
  if [[ " $* " == *" $work/release "* ]]; then
    options+=(--customize-hook="n=0; until [ -e $work/release.status ] || [ \$n = 7200 ]; do
      sleep 1; n=\$((n + 1)); done
      [ \"\$(cat $work/release.status)\" = 0 ] || { echo 'no release to install'; exit 1; }")
  fi
  echo "=== $name: a fresh $variant root of Debian $release for $arch${include:+ with $include}"
  echo "=== $name: $command"
  # The root itself is a temporary folder in the work folder. Its /usr is merged from the start,
  # as the Debian installer makes it, where usrmerge would convert it, slowly (the hook). dpkg in
  # it skips its fsyncs (as mmdebstrap's own unpacking does): a root lives for one command, and
  # the test command installs some 500 packages into it. Its apt keeps the proxy for the
  # command's own installs.
  TMPDIR=$work "${emulator[@]}" mmdebstrap --quiet --mode=root --format=null --arch="$arch" \
    --variant="$variant" --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
    --dpkgopt=force-unsafe-io \
    --aptopt="Acquire::http::Proxy \"$proxy\"" "${options[@]}" \
    --customize-hook="copy-in $* $work/$name/try.sh /root" \
    --customize-hook="chroot \"\$1\" /usr/bin/env -i $login sh /root/try.sh" \
    "$release" /dev/null "${sources[@]}"
}

# Starts the try NAME in the background, its output in its log; it notes when it ends, and the
# CPU time it took (bash's `times`).
start() { # NAME COMMAND...
  local name=$1
  chosen "$name" || return 0
  shift
  begun[$name]=$SECONDS
  (
    trap 'echo "$SECONDS" >"$work/$name.ended" && times >"$work/$name.times"' EXIT
    "$@"
  ) >"$work/$name.log" 2>&1 &
  pid[$name]=$!
}
finish() { # NAME: waits for it, and checks what its log must show
  local name=$1 result=0 log=$work/$1.log lines words
  wait "${pid[$name]}" || result=$?
  if [ "$result" = 0 ]; then
    case ${kind[$name]} in
    run)
      python3 tests/expected_line.py "$log" >/dev/null ||
        { echo "the run command printed no date and time line" >>"$log" && result=1; }
      ;;
    install)
      read -r -a words <<<"${row[$name]}" # after the architecture, release and zone, the kinds
      lines=$(python3 "$parts/installed_line.py" "$log" $((${#words[@]} - 3))) ||
        { printf '%s\nnot each install printed the right line\n' "$lines" >>"$log" && result=1; }
      ;;
    package)
      grep -Eq '^process +PASS' "$log" ||
        { echo "autopkgtest did not report its test as passed" >>"$log" && result=1; }
      ;;
    esac
  fi
  status[$name]=$result
}

declare -A commands
commands[run]=$(sh tests/system/readme-command.sh run)
commands[test]=$(sh tests/system/readme-command.sh test)
# shellcheck disable=SC2016 # expanded in the root
commands[package]='export DEBIAN_FRONTEND=noninteractive && apt-get update &&
  apt-get build-dep -y --no-install-recommends ./ && dpkg-buildpackage -us -uc -b &&
  apt-get install -y --no-install-recommends autopkgtest &&
  autopkgtest ../tarvelin_*_$(dpkg --print-architecture).deb ./ -- null'
tarball='tarvelin-*-linux-x86_64.tar.gz' # named by the root's shell, once the release is in
for name in "${tries[@]}"; do
  # The release command makes a root of its own: its apt, and mmdebstrap's, take the proxy from
  # http_proxy, and what the release holds stays as it is.
  case ${kind[$name]} in
  release) [ -n "${FRESH_RELEASE:-}" ] ||
    start "$name" env http_proxy="$proxy" sh tools/release.sh "$work/release" ;;
  release-again) [ -n "${FRESH_RELEASE:-}" ] ||
    start "$name" env http_proxy="$proxy" sh tools/release.sh "$work/the release again" ;;
  run | test | package)
    start "$name" in_fresh_root "$name" "${name%-*}" "$native" apt git,ca-certificates \
      "cd tarvelin && ${commands[${kind[$name]}]}" "$work/tarvelin" ;;
  install)
    read -r arch release zone kinds <<<"${row[$name]}"
    start "$name" in_fresh_root "$name" "$release" "$arch" apt man-db,tzdata \
      "sh install-check.sh /root/release /root/commands $zone $kinds" \
      "$work/release" "$work/commands" "$parts/install-check.sh" ;;
  manual)
    start "$name" in_fresh_root "$name" "${name#manual-}" "$native" minbase "" \
      "sh manual-check.sh /root/release/$tarball" "$work/release" "$parts/manual-check.sh" ;;
  esac
done

released=1 # what release.status tells the tries that install the release: 0 if there is one
if [ -n "${pid[release]:-}" ]; then
  finish release
  released=${status[release]}
elif [ -n "${FRESH_RELEASE:-}" ]; then
  cp -r "$FRESH_RELEASE" "$work/release"
  released=0
fi
echo "$released" >"$work/release.status"
if [ -n "${pid[release-again]:-}" ]; then
  finish release-again
  if [ "${status[release]}" = 0 ] && [ "${status[release-again]}" = 0 ] &&
    ! diff -r "$work/release" "$work/the release again" >>"$work/release-again.log" 2>&1; then
    echo "the two releases differ" >>"$work/release-again.log"
    status[release-again]=1
  fi
fi
for name in "${tries[@]}"; do
  [ -z "${pid[$name]:-}" ] || [ -n "${status[$name]:-}" ] || finish "$name"
done

failed=""
for name in "${tries[@]}"; do
  [ -n "${status[$name]:-}" ] || continue
  log=$work/$name.log
  if [ "${status[$name]}" = 0 ]; then
    echo "=== $name: passed"
    python3 tests/expected_line.py "$log" || true
    grep -E "^process +PASS|^all passed|newly installed|^Need to get|^After this operation" \
      "$log" || true
    if [[ ${kind[$name]} == install || ${kind[$name]} == manual ]]; then
      grep "^=== " "$log" || true
    fi
  else
    echo "=== $name: FAILED (status ${status[$name]}); what went wrong, then the end of its log:"
    grep -E -m 40 'error:|FAILED|\*\*\*Failed|^FAIL:|^ERROR:' "$log" || true
    echo "..."
    tail -n 80 "$log"
    failed="$failed $name"
  fi
done

# What apt fetched through the cache, and what of it came from the archive.
awk -F'|' '$2 == "O" { out += $3 } $2 == "I" { got += $3 }
  END { printf "=== the roots fetched %d MB through the cache, %d MB of it from the archive\n",
    out / 1e6, got / 1e6 }' "$work/cache/apt-cacher.log" || true
echo
if [ -n "$failed" ]; then
  echo "fresh-machine check FAILED:$failed. Each try's time:"
else
  echo "fresh-machine check passed: each try in a fresh root of its own, with its time:"
fi
# The tries share the machine's cores, so a try's time from start to end says little of what
# it costs: its CPU time does.
printf '  %-22s %12s %8s\n' try "start to end" CPU
for name in "${tries[@]}"; do
  [ -n "${status[$name]:-}" ] || continue
  printf '  %-22s %10s s %6s s  %s\n' "$name" $(($(cat "$work/$name.ended") - begun[$name])) \
    "$(sh tools/lib/cpu-seconds.sh "$work/$name.times")" \
    "$([ "${status[$name]}" = 0 ] || echo "FAILED: ")${shows[$name]}"
done
[ -z "$failed" ]
