#!/bin/sh
# The release command: builds every file a release ships into DIST (dist/ by default), from the
# committed sources alone, in a fresh minimal Debian root of its own: the Debian packages and
# the portable tarballs of the targets in targets/targets.txt, the two Windows zips and the
# source tarball, with SHA256SUMS beside them. The root is made with mmdebstrap from this
# machine's apt sources (tools/lib/) for RELEASE_DEBIAN (trixie, Debian 13, by default), gets
# the package's build dependencies and the cross compilers (tools/lib/packages.sh cross), and
# builds with tools/lib/release-build.sh; so what a release holds depends on the sources and that
# Debian release alone, and two runs give the same bytes. Needs root.
# DIST must be new, empty, or an earlier release's folder (tools/lib/release-dist.sh): it is
# replaced whole.
# Usage: sh tools/release.sh [DIST]
set -eu
# DIST as the caller names it, from the caller's folder; dist/ in the clone by default.
dist=$(realpath -m "${1:-$(dirname "$0")/../dist}")
cd "$(dirname "$0")/.."

# A release is what was committed; an unpacked source tarball has no commits to build from.
if ! said=$(git rev-parse --verify --quiet HEAD 2>&1 >/dev/null); then
  case $said in
  "") why="has no commits" ;;
  *"not a git repository"*) why="is not one (an unpacked source tarball is not)" ;;
  *)
    # Such as a clone that belongs to another user, which git refuses to read.
    printf 'release.sh: git cannot read the clone in %s:\n%s\n' "$(pwd)" "$said" >&2
    exit 2
    ;;
  esac
  echo "release.sh: needs a git clone of tarvelin: it builds the committed sources, and" \
    "$(pwd) $why" >&2
  exit 2
fi
# What would fail the release only at its end, or build what was not meant, or delete what is
# not a release's, stops it before any work.
version=$(sh tools/lib/release-version.sh) || exit 2
sh tools/lib/release-dist.sh check "$dist" || exit 2
if [ "$(id -u)" != 0 ]; then
  echo "release.sh: needs root, to make the root it builds in" >&2
  exit 2
fi
sh tools/install-missing.sh release
debian=${RELEASE_DEBIAN:-trixie}
if [ -n "$(git status --porcelain)" ]; then
  echo "release.sh: the uncommitted changes are not in the release" >&2
fi

work=$(mktemp -d /var/tmp/tarvelin-release.XXXXXX)
# Deleting a root with the machine's /dev still mounted in it would delete the machine's.
trap 'grep -q " $work/" /proc/mounts || rm -rf --one-file-system "$work"' EXIT
trap 'exit 1' INT TERM HUP
source=tarvelin-$version
sh tools/lib/source-tarball.sh "$work/$source.tar.gz"
mkdir "$work/apt" "$work/dist"
sh tools/lib/apt-sources.sh "$debian" "$work/apt" >"$work/apt.list"
cross=$(sh tools/lib/packages.sh cross | xargs | tr ' ' ,)

echo "=== building $source in a fresh Debian $debian root"
# mmdebstrap mounts /dev, /proc and /sys for the hooks and takes them down after; the root
# itself is a temporary folder in the work folder that goes when it is done (--format=null).
# shellcheck disable=SC2016,SC2046 # $1 is the root, for mmdebstrap's hooks to expand; the
# sources' paths, in the work folder, hold no spaces
TMPDIR=$work mmdebstrap --quiet --variant=apt --mode=root --format=null --dpkgopt=force-unsafe-io \
  --include="build-essential,$cross" \
  --customize-hook='mkdir "$1/build"' \
  --customize-hook="copy-in $work/$source.tar.gz /build" \
  --customize-hook="chroot \"\$1\" sh -euc 'cd /build && tar -xzf $source.tar.gz && cd $source &&
    sh tools/lib/release-build.sh /build/dist'" \
  --customize-hook="sync-out /build/dist $work/dist" \
  "$debian" /dev/null $(cat "$work/apt.list")

sh tools/lib/release-dist.sh publish "$work/$source.tar.gz" "$work/dist" "$dist"
echo "=== the release, in $dist"
cat "$dist/SHA256SUMS"
