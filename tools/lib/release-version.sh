#!/bin/sh
# Prints the version a release of HEAD builds and names its files with, once the committed
# sources pass the checks that would otherwise fail the release only at its end, or not at all:
# the newest debian/changelog entry is released (dch -v leaves it UNRELEASED until dch -r), its
# version is one the build takes (cmake/changelog-version.sh), and README.md's file names, whose
# install commands the fresh-machine check runs, name that version. Else it says why and exits
# 2, in the release command's name. Run from a clone, by tools/release.sh.
# Usage: release-version.sh
set -eu
changelog=$(git show HEAD:debian/changelog)
if ! version=$(printf '%s\n' "$changelog" | sh cmake/changelog-version.sh /dev/stdin 2>&1); then
  echo "release.sh: $version" >&2
  exit 2
fi
distribution=$(printf '%s\n' "$changelog" | sed -n '1s/^[^)]*) \([^;]*\);.*/\1/p')
if [ "$distribution" = UNRELEASED ]; then
  echo "release.sh: the committed debian/changelog entry for $version is UNRELEASED, as" \
    "dch -v leaves it: finish it with dch -r, and commit" >&2
  exit 2
fi
# The file names: tarvelin_VERSION_ARCH.deb, tarvelin-VERSION-linux-ARCH.tar.gz,
# TARVELIN-VERSION-winBITS.zip and tarvelin-VERSION.tar.gz.
others=$(git show HEAD:README.md | grep -oE '(tarvelin|TARVELIN)[-_][0-9][^_ `]*' |
  sed -E 's/^[a-zA-Z]+.//; s/(-linux-.*|-win.*|\.tar\.gz.*)$//' | grep -Fvx "$version" |
  sort -u | xargs)
if [ -n "$others" ]; then
  echo "release.sh: the committed README.md names files of version $others, debian/changelog" \
    "$version: change the README's file names" >&2
  exit 2
fi
echo "$version"
