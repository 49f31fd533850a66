#!/bin/sh
# Packs the portable program with its manual page, licence and README so that the tarball's
# bytes depend on nothing but those files: every timestamp is the one cmake/source-date.sh
# gives (SOURCE_DATE_EPOCH, or the date of CHANGELOG's newest entry); owner and group are root
# (0), names sorted, and gzip stores no name or time.
# Usage: tarball.sh TARBALL CHANGELOG PROGRAM FILE...
set -eu
tarball=$1
changelog=$2
program=$3
shift 3
mtime=@$(sh "$(dirname "$0")/../cmake/source-date.sh" "$changelog")
stage=$(mktemp -d "$tarball.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/files"
install -m 755 "$program" "$stage/files/tarvelin"
for file in "$@"; do
  install -m 644 "$file" "$stage/files/"
done
(cd "$stage/files" && tar --format=ustar --sort=name --owner=root:0 --group=root:0 \
  --mtime="$mtime" -cf ../tar -- *)
gzip -9n "$stage/tar"
mv "$stage/tar.gz" "$tarball"
