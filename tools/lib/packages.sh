#!/bin/sh
# Prints the packages the named purposes need, a package a line: each purpose's list in
# tools/packages/, and for cross the compiler of each cross target of targets/targets.txt too.
# Usage: packages.sh PURPOSE...
set -eu
top=$(dirname "$0")/../..
for purpose in "$@"; do
  [ -f "$top/tools/packages/$purpose" ] ||
    { echo "packages.sh: no list for $purpose" >&2 && exit 2; }
  sed 's/#.*//' "$top/tools/packages/$purpose" | xargs -n 1
  [ "$purpose" != cross ] || sh "$top/targets/targets.sh" triple built=cross | sed 's/^/g++-/'
done
