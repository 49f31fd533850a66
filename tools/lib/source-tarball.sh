#!/bin/sh
# Packs the committed sources (HEAD) into TARBALL, which unpacks into one folder named like it,
# the way the release's other archives are packed: modes 644 and 755 whatever the umask, owner
# and group root (0), every entry dated with the release's date (cmake/source-date.sh: the
# newest changelog entry's), names sorted, and gzip storing no name or time. So two runs give
# the same bytes, and root unpacking it gets no group-writable files. Run from a clone.
# Usage: source-tarball.sh TARBALL
set -eu
tarball=$(realpath -m "$1")
folder=$(basename "$tarball" .tar.gz)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
git archive --format=tar --prefix="$folder/" HEAD | tar -xf - -C "$stage"
mtime=@$(sh cmake/source-date.sh "$stage/$folder/debian/changelog")
# Git keeps only whether a file is executable: the owner's bits, given to group and others
# without write, are all the modes there are.
(cd "$stage" && tar --format=ustar --sort=name --owner=root:0 --group=root:0 --mode=go=u,go-w \
  --mtime="$mtime" -cf tar -- "$folder")
gzip -9n "$stage/tar"
mv "$stage/tar.gz" "$tarball"
