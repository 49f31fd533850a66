#!/bin/sh
# Writes Debian apt source files for RELEASE into DIR and prints their paths, one a line, for
# the fresh roots that the release command and the checks make: this machine's own sources (or
# the files named, separated by spaces, in APT_SOURCES), with this machine's release's name
# changed to RELEASE, so that every root takes its packages from the same archive.
# Usage: apt-sources.sh RELEASE DIR
set -eu
release=$1
dir=$2
files=${APT_SOURCES:-}
if [ -z "$files" ]; then
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -s "$file" ] && files="$files $file"
  done
fi
[ -n "$files" ] || { echo "apt-sources.sh: no Debian apt sources on this machine" >&2; exit 1; }
host=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
n=0
for file in $files; do
  n=$((n + 1))
  copy=$dir/$release-$n.${file##*.}
  sed "s/\b$host\b/$release/g" "$file" >"$copy"
  echo "$copy"
done
