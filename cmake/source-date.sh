#!/bin/sh
# Prints the time the packages' entries carry, as epoch seconds: SOURCE_DATE_EPOCH if it is
# set, else the date of the newest entry of CHANGELOG (debian/changelog), which a plain source
# tarball has as well as a clone.
# Usage: source-date.sh CHANGELOG
set -eu
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
  exit 0
fi
date=$(sed -n '/^ -- /{s/^ -- .*>  //p;q;}' "$1")
if [ -z "$date" ]; then
  echo "source-date.sh: no date in $1" >&2
  exit 1
fi
date -d "$date" +%s
