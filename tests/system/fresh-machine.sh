#!/bin/bash
# Tries the README as a newcomer would, on each Debian release we support (12 and 13), each try
# in a fresh minimal root of its own: the tries, and what each shows, are the table below, which
# `bash tests/system/fresh-machine.sh --list` prints, a try a row. Every root is made by
# mmdebstrap, which mounts what the root needs while the try's command runs there and deletes
# the root after; tries whose rows give the same root unpack it from one tarball that mmdebstrap
# made for them. The command runs as root in a clean login environment. All tries run side by
# side, each with its own log; the end shows what each try's log showed, each try's time, and
# the end of a failed one's log. Needs root. The machinery (the roots, the proxy, a try's start
# and finish) is tests/system/fresh-machine/helpers.sh; what the tries run inside their roots is
# beside it.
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
# shellcheck source=tests/system/fresh-machine/helpers.sh
. "$parts/helpers.sh"

releases=(bookworm trixie)

# The roots that the release's packages are installed and removed in, a root a line: its
# architecture, its Debian release, the zone set as its system's, and what is tried there
# (install-check.sh's kinds). Each target's row of targets/targets.txt names its package's roots
# (deb), and its native ones take the tarball too. Each architecture other than this machine's
# runs under qemu-user.
installs=()
rooted="" # the architectures that have an install root
for arch in $(sh targets/targets.sh debian deb!=no); do
  kinds=deb
  [ "$(sh targets/targets.sh built debian="$arch")" != native ] || kinds="tarball deb"
  for root in $(sh targets/targets.sh deb debian="$arch"); do
    if [[ "$root" != [a-z]*:[A-Z]*/* ]]; then
      echo "fresh-machine.sh: $arch's root $root in targets/targets.txt is not RELEASE:ZONE" >&2
      exit 2
    fi
    installs+=("$arch ${root%%:*} ${root#*:} $kinds")
  done
  rooted="$rooted $arch"
done
has_root() { # ARCH
  [[ "$rooted " == *" $1 "* ]]
}

# What a try's log must show (each try's row names its check): each prints what it found, and
# fails, saying why, when the log (LOG) lacks it.
date_line() { # LOG
  python3 tests/expected_line.py "$1" ||
    { echo "the run command printed no date and time line" && return 1; }
}
test_results() { # LOG: each CTest test's result line, and test-all.sh's closing summary with
  # each preset's skips; the try runs as root, with every capability and user, in a root that is
  # a mount point, so that no case may skip for a reason only a run's own traits give
  # (tests/skips.py)
  local reasons
  reasons=$(python3 tests/skips.py) || return 1
  [ -n "$reasons" ] || { echo "tests/skips.py gives no reasons to look for" && return 1; }
  awk -v reasons="$reasons" 'BEGIN { n = split(reasons, reason, "\n") }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { results++; print }
    /^=== summary: / { summary = 1 }
    summary { print }
    summary && /^skipped: / {
      for (i = 1; i <= n; i++) {
        at = index($0, ": " reason[i])
        rest = at ? substr($0, at + 2 + length(reason[i])) : ""
        if (at && (rest == "" || rest ~ /^: /)) rootless++
      }
    }
    END {
      if (!results) print "the test command shows no test'\''s result"
      if (!summary) print "the test command shows no summary"
      if (rootless) print "cases skipped for want of root, of CAP_SYS_ADMIN and a user" \
        " namespace, of another user, or of / as a mount point, though the test command ran" \
        " as root, with every capability and user, in a root that is one"
      exit !(results && summary && !rootless)
    }' "$1"
}
autopkgtest_passed() { # LOG
  grep -E '^process +PASS' "$1" ||
    { echo "autopkgtest did not report its test as passed" && return 1; }
}
installed_lines() { # LOG COUNT: COUNT installs, each printing the right line
  python3 "$parts/installed_line.py" "$1" "$2" ||
    { echo "not each install printed the right line" && return 1; }
  grep '^=== ' "$1"
}
steps() { # LOG: what the command said it did
  grep '^=== ' "$1"
}
rooted_packages() { # RELEASE: every Debian package in it has an install root of its
  # architecture, the one its name gives, which the README's command picks it by
  local deb arch missing=0
  for deb in "$1"/*.deb; do
    [ -e "$deb" ] || continue
    arch=${deb##*_}
    arch=${arch%.deb}
    if ! has_root "$arch"; then
      echo "fresh-machine.sh: the release's ${deb##*/} has no install root of its architecture"
      missing=1
    fi
  done
  return "$missing"
}
same_bytes() { # RELEASE AGAIN
  if [ ! -f "$1/SHA256SUMS" ]; then
    echo "no first release to compare the second with"
    return 1
  fi
  diff -r "$1" "$2" || { echo "the two releases differ" && return 1; }
  echo "the second release has the same bytes as the first"
}

# The tries, in the order they start, a try a row: try NAME ROOT FILES COMMAND CHECK SHOWS, as
# helpers.sh says. The release that the install roots wait for is the try named release.
run=$(sh tests/system/readme-command.sh run)
test=$(sh tests/system/readme-command.sh test)
# shellcheck disable=SC2016 # expanded in the root
package='export DEBIAN_FRONTEND=noninteractive && apt-get update &&
  apt-get build-dep -y --no-install-recommends ./ && dpkg-buildpackage -us -uc -b &&
  apt-get install -y --no-install-recommends autopkgtest &&
  autopkgtest ../tarvelin_*_$(dpkg --print-architecture).deb ./ -- null'
tarball='tarvelin-*-linux-x86_64.tar.gz' # named by the root's shell, once the release is in
# shellcheck disable=SC2016 # $work and $log: expanded when the try runs, or its check
{
  try release host "" 'sh tools/release.sh "$work/release"' 'rooted_packages "$work/release"' \
    "the release command builds every file a release ships"
  try release-again host "" 'sh tools/release.sh "$work/the release again"' \
    'same_bytes "$work/release" "$work/the release again"' \
    "the release command again, in a folder with a space: the same bytes"
  for release in "${releases[@]}"; do
    root="$release $native apt git,ca-certificates"
    try "$release-run" "$root" tarvelin "cd tarvelin && $run" 'date_line "$log"' \
      "the quick start's first command builds and runs the program"
    try "$release-test" "$root" tarvelin "cd tarvelin && $test" 'test_results "$log"' \
      "the quick start's second command installs the tests' tools; all pass, as root"
    try "$release-package" "$root" tarvelin "cd tarvelin && $package" \
      'autopkgtest_passed "$log"' \
      "the package builds from what apt-get build-dep brings; autopkgtest passes"
  done
  for install in "${installs[@]}"; do
    read -r arch release zone kinds <<<"$install"
    read -ra each <<<"$kinds"
    what="the package"
    [[ " $kinds " != *" tarball "* ]] || what="the tarball and the package"
    try "install-$arch-$release" "$release $arch apt man-db,tzdata" \
      "release commands install-check.sh" \
      "sh install-check.sh /root/release /root/commands $zone $kinds" \
      'installed_lines "$log" '"${#each[@]}" \
      "the README's install and removal: $what, in $zone"
  done
  for release in "${releases[@]}"; do
    try "manual-$release" "$release $native minbase" "release manual-check.sh" \
      "sh manual-check.sh /root/release/$tarball" 'steps "$log"' \
      "the manual page read as the tarball's README says, with no man and no nroff"
  done
}

if [ "${1:-}" = --list ]; then
  list_tries
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "usage: bash tests/system/fresh-machine.sh [--list]" >&2
  exit 2
fi
if [ -n "${FRESH_RELEASE:-}" ]; then
  [ -f "$FRESH_RELEASE/SHA256SUMS" ] ||
    { echo "fresh-machine.sh: FRESH_RELEASE=$FRESH_RELEASE holds no release" >&2 && exit 2; }
  rooted_packages "$FRESH_RELEASE" >&2 || exit 2
fi
need_root_and_tools
make_work_folder
proxy_start

# What the roots get, in the work folder: a clone of what is committed, the README's install
# and removal commands, the parts, and an earlier release when one is given.
git clone --quiet --no-local . "$work/tarvelin"
git -C "$work/tarvelin" checkout --quiet --detach "$(git rev-parse HEAD)"
mkdir "$work/commands"
for name in tarball-install tarball-remove deb-install deb-remove; do
  sh tests/system/readme-command.sh "$name" >"$work/commands/$name"
done
cp "$parts/install-check.sh" "$parts/manual-check.sh" "$work/"
[ -z "${FRESH_RELEASE:-}" ] || cp -r "$FRESH_RELEASE" "$work/release"

for name in "${tries[@]}"; do
  if chosen "$name"; then start_try "$name"; fi
done
[ -z "${pid[release]:-}" ] || finish_try release
if [ -f "$work/release/SHA256SUMS" ]; then echo 0; else echo 1; fi >"$work/release.status"
for name in "${tries[@]}"; do
  [ -z "${pid[$name]:-}" ] || [ -n "${status[$name]:-}" ] || finish_try "$name"
done

failed=""
for name in "${tries[@]}"; do
  [ -z "${status[$name]:-}" ] || report_try "$name" || failed="$failed $name"
done
proxy_stop
echo
if [ -n "$failed" ]; then
  echo "fresh-machine check FAILED:$failed. Each try's time:"
else
  echo "fresh-machine check passed: each try in a fresh root of its own, with its time:"
fi
time_table
[ -z "$failed" ]
