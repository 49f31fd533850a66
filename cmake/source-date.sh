#!/bin/sh
# Prints the time the packages' entries and the manual page carry: SOURCE_DATE_EPOCH if it is
# set, else the date of the newest entry of CHANGELOG (debian/changelog), which a plain source
# tarball has as well as a clone. As epoch seconds, or in the date(1) FORMAT given, in UTC.
# Usage: source-date.sh CHANGELOG [+FORMAT]
set -eu
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  date="@$SOURCE_DATE_EPOCH"
else
  date=$(sed -n '/^ -- /{s/^ -- .*>  //p;q;}' "$1")
  if [ -z "$date" ]; then
    echo "source-date.sh: no date in $1" >&2
    exit 1
  fi
fi
date -u -d "$date" "${2:-+%s}"
