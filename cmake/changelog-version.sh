#!/bin/sh
# Prints the upstream version of the newest entry of CHANGELOG (debian/changelog), the one place
# the version is written: CMake's project() takes it from here, and the archives' names and
# every text that shows it follow. It is the four numbers joined by dots that lead the entry's
# version, after any epoch: what project() takes and the Windows version record holds, number
# for number, so each must be below 65536; and without leading zeros, which the file names
# would keep while Debian's version order and the version record read past them. What a
# distribution adds after them, a revision, a binNMU's +b1, a backport's ~bpo12+1, Ubuntu's
# ubuntu1, is the package's alone: dpkg names the package with the whole version, while the
# program's texts show the upstream one. A number or a dot right after the four makes them part
# of another version, such as 4.0.5.0.1; for that, as for any version they do not lead, it says
# why on standard error, for its caller to show, and exits 1.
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
# The digits and dots that lead the version after any epoch, where what follows, if anything,
# starts as Debian lets a revision or suffix start: with -, +, ~ or a letter.
upstream=$(printf '%s\n' "$version" |
  sed -nE 's/^([0-9]+:)?([0-9.]+)([-+~A-Za-z][-+~.A-Za-z0-9]*)?$/\2/p')
if ! takes "$upstream"; then
  echo "the version $version in debian/changelog is not one the build can take: four numbers" \
    "below 65536 joined by dots, without leading zeros, such as 4.0.6.0, must lead it, after" \
    "any epoch; what a distribution adds after them starts with -, +, ~ or a letter, as in" \
    "1:4.0.6.0-1ubuntu1 or 4.0.6.0+b1" >&2
  exit 1
fi
echo "$upstream"
