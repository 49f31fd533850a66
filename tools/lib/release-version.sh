#!/bin/sh
# Prints the version a release of HEAD builds and names its files with, once the sources pass the
# checks that would otherwise fail the release only at its end, or build what was not meant:
# - debian/changelog and README.md's file names have no uncommitted changes: the release builds
#   the committed sources, so a bump not yet committed would build the version before it;
# - the newest debian/changelog entry's version is one the build takes
#   (cmake/changelog-version.sh), and an upstream release's: the four numbers alone, with no
#   epoch, revision or suffix, which are a distribution's to add to its own package of a
#   release; and the entry is released (dch -v leaves it UNRELEASED until dch -r);
# - it has a trailer of its own, and one lintian takes, whose rejection would come only after the
#   build: signed by the package's Maintainer or one of its Uploaders (debian/control), as dch
#   signs it with DEBEMAIL set (without it, dch makes up USER@HOST, which lintian rejects as a
#   bogus mail host), and dated as dch dates it, two spaces after the signature, with the
#   date's own weekday, after the entry before;
# - README.md's file names, whose install commands the fresh-machine check runs, name that
#   version.
# Else it says why and exits 2, in the release command's name. Run from a clone, by
# tools/release.sh.
# Usage: release-version.sh
set -eu

refuse() {
  echo "release.sh: $*" >&2
  exit 2
}

# The names of release files that README.md on stdin gives, sorted, one a line.
file_names() {
  grep -oE '(tarvelin|TARVELIN)[-_][0-9][^ `]*' | sort -u
}

if ! git diff --quiet HEAD -- debian/changelog; then
  refuse "debian/changelog has changes that are not committed, and the release builds the" \
    "committed sources: commit them first"
fi
if [ "$(file_names <README.md)" != "$(git show HEAD:README.md | file_names)" ]; then
  refuse "README.md's file names have changes that are not committed, and the release builds" \
    "the committed sources: commit them first"
fi

changelog=$(git show HEAD:debian/changelog)
if ! version=$(printf '%s\n' "$changelog" | sh cmake/changelog-version.sh /dev/stdin 2>&1); then
  refuse "$version"
fi
# The whole version, of which the build took the upstream part.
whole=$(printf '%s\n' "$changelog" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
if [ "$whole" != "$version" ]; then
  refuse "the version $whole in debian/changelog is a distribution's, not an upstream" \
    "release's: an upstream release's version is the four numbers alone, $version here, with" \
    "no epoch, revision or suffix"
fi
distribution=$(printf '%s\n' "$changelog" | sed -n '1s/^[^)]*) \([^;]*\);.*/\1/p')
if [ "$distribution" = UNRELEASED ]; then
  refuse "the committed debian/changelog entry for $version is UNRELEASED, as dch -v leaves it:" \
    "finish it with dch -r \"\", and commit"
fi

# Each entry's trailer, " -- NAME <ADDRESS>  DATE" without its " -- ", a line each, the newest
# first; an empty line for an entry without one, whose signature and date would otherwise be
# taken from the entry below it.
trailers=$(printf '%s\n' "$changelog" |
  awk '/^[^ \t]/ { if (entries++) print trailer; trailer = "" }
    /^ -- / && trailer == "" { trailer = substr($0, 5) } END { print trailer }')
trailer=$(printf '%s\n' "$trailers" | sed -n 1p)
if [ -z "$trailer" ]; then
  refuse "the newest debian/changelog entry has no trailer, ' -- NAME <ADDRESS>  DATE', in" \
    "which dch signs and dates it, so lintian would reject it at the end: make the entry" \
    "again with dch, as HACKING.md says"
fi
signer="${trailer%%>*}>"
# dch writes two spaces between the address and the date; any other space stays in the date,
# for the check of its form to show.
date=${trailer#"$signer"}
date=${date#  }
# Each "NAME <ADDRESS>" of the Maintainer and Uploaders fields, one a line.
signers=$(git show HEAD:debian/control |
  awk '/^(Maintainer|Uploaders):/ { field = 1; sub(/^[^:]*:/, ""); print; next }
    field && /^[ \t]/ { print; next } { field = 0 }' | grep -oE '[^,]*<[^>]*>' | sed 's/^[ \t]*//')
if ! printf '%s\n' "$signers" | grep -Fqx -- "$signer"; then
  refuse "the newest debian/changelog entry is signed '$signer', not by the package's" \
    "maintainer, '$(printf '%s\n' "$signers" | head -n 1)' (debian/control), so lintian" \
    "would reject it at the end: make the entry again with DEBEMAIL set to that, as HACKING.md" \
    "says"
fi
day='(Mon|Tue|Wed|Thu|Fri|Sat|Sun)' month='(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)'
if ! printf '%s\n' "$date" | grep -Eqx "$day, [0-9]{1,2} $month [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}" ||
  ! seconds=$(date -d "${date#*, }" +%s 2>/dev/null); then
  refuse "the newest debian/changelog entry's date, '$date', is not one dch writes, such as" \
    "'$(LC_ALL=C date -R)'"
fi
# The weekday of the date as written, whatever its offset from UTC.
weekday=$(echo "$date" | cut -d ' ' -f 2-4 | LC_ALL=C date -u -f - +%a)
if [ "${date%%,*}" != "$weekday" ]; then
  refuse "the newest debian/changelog entry's date, '$date', falls on a $weekday"
fi
before=$(printf '%s\n' "$trailers" | sed -n '2s/^.*>  //p')
if [ -n "$before" ] && [ "$seconds" -le "$(date -d "${before#*, }" +%s)" ]; then
  refuse "the newest debian/changelog entry's date, '$date', is not after the entry before's," \
    "'$before'"
fi

others=$(git show HEAD:README.md | file_names |
  sed -E 's/^[a-zA-Z]+.//; s/(-linux-.*|-win.*|_.*|\.tar\.gz.*)$//' | grep -Fvx "$version" |
  sort -u | xargs)
if [ -n "$others" ]; then
  refuse "the committed README.md names files of version $others, debian/changelog" \
    "$version: change the README's file names"
fi
echo "$version"
