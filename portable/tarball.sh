#!/bin/sh
# Packs the portable program with the files that go beside it into TARBALL, which unpacks into
# one folder named like it, so that it never overwrites what is next to it. The bytes depend on
# nothing but those files: every timestamp is the one cmake/source-date.sh gives
# (SOURCE_DATE_EPOCH, or the date of CHANGELOG's newest entry); owner and group are root (0),
# modes fixed, names sorted, and gzip stores no name or time.
# Usage: tarball.sh TARBALL CHANGELOG PROGRAM FILE...
set -eu
tarball=$1
changelog=$2
program=$3
shift 3
mtime=@$(sh "$(dirname "$0")/../cmake/source-date.sh" "$changelog")
folder=$(basename "$tarball" .tar.gz)
stage=$(mktemp -d "$tarball.XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir -m 755 "$stage/$folder"
install -m 755 "$program" "$stage/$folder/tarvelin"
for file in "$@"; do
  install -m 644 "$file" "$stage/$folder/"
done
(cd "$stage" && tar --format=ustar --sort=name --owner=root:0 --group=root:0 \
  --mtime="$mtime" -cf tar -- "$folder")
gzip -9n "$stage/tar"
mv "$stage/tar.gz" "$tarball"
