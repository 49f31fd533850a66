#!/bin/sh
# Prints the version of the newest entry of CHANGELOG (debian/changelog), the one place the
# version is written: CMake's project() takes it from here, and the packages' and archives'
# names and every text that shows it follow. It must be four numbers joined by dots, each
# below 65536: what project() takes and the Windows version record holds, number for number;
# and without leading zeros, which the file names would keep while Debian's version order and
# the version record read past them. Else it says why on standard error, for its caller to
# show, and exits 1.
# Usage: changelog-version.sh CHANGELOG
set -eu
version=$(sed -n '1s/^tarvelin (\([^)]*\)).*/\1/p' "$1")
if [ -z "$version" ]; then
  echo "debian/changelog does not start with an entry for tarvelin: 'tarvelin (VERSION) ...'" >&2
  exit 1
fi
# Four numbers of up to five digits, no leading zero, none above 65535.
takes() {
  printf '%s\n' "$1" | grep -Eqx '(0|[1-9][0-9]{0,4})(\.(0|[1-9][0-9]{0,4})){3}' || return 1
  for number in $(echo "$1" | tr . ' '); do
    [ "$number" -le 65535 ] || return 1
  done
}
if ! takes "$version"; then
  echo "the version $version in debian/changelog is not one the build can take: four numbers" \
    "below 65536 joined by dots, without leading zeros, such as 4.0.6.0 (no epoch," \
    "revision or ~ suffix)" >&2
  exit 1
fi
echo "$version"
