#!/bin/sh
# Prints this machine's Debian apt source files, those that exist and are not empty, on one
# line separated by spaces: the fresh roots of the checks take their packages from the same
# archive.
set -eu
found=""
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  [ -s "$file" ] && found="$found $file"
done
[ -n "$found" ] || { echo "apt-sources.sh: no Debian apt sources on this machine" >&2; exit 1; }
echo "${found# }"
