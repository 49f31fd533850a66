#!/bin/sh
# Installs and removes tarvelin in a fresh root, as a user would, with the README's own
# commands: the portable tarball, then the Debian package. After each install the program must
# print its line (the fresh-machine check reads it from the log) and `man tarvelin` must show
# the page; after each removal nothing of tarvelin may be left outside the download folder,
# and the user's own files there, named like the tarball's, must be as they were.
# Run by fresh-machine.sh, in the root, as root.
# Usage: install-check.sh RELEASE_DIR COMMANDS_DIR   (COMMANDS_DIR: one file per README command)
set -eu
release=$1
commands=$2
downloads=/root/downloads
mkdir "$downloads"
cp "$release"/tarvelin-*-linux-x86_64.tar.gz "$release"/tarvelin_*_amd64.deb "$downloads/"
# The user's own files, named like the tarball's.
own="tarvelin tarvelin.1.gz README README.md LICENSE BUILT-WITH"
for name in $own; do
  echo "the user's own $name" >"$downloads/$name"
done
own_sums() {
  # shellcheck disable=SC2086 # one word a name
  (cd "$downloads" && sha256sum $own)
}
sums=$(own_sums)

readme() { # NAME: runs the README's command NAME in the download folder, as the user would,
  # answering yes where it asks (apt asks before it removes a package)
  echo "=== $1"
  (cd "$downloads" && yes | sh -e "$commands/$1")
}

installed() { # WHAT
  echo "=== tarvelin, installed from $1"
  tarvelin
  man tarvelin | grep -q 'tarvelin - print the local date and time as one line' ||
    { echo "man tarvelin shows no page"; exit 1; }
}

removed() { # WHAT
  if sh -c "command -v tarvelin"; then # a new shell: this one remembers where it was
    echo "tarvelin is still there after removing $1"
    exit 1
  fi
  # man-db keeps the page it formatted in its cache, and its daily job deletes what has not
  # been read for a week: that is man-db's, as for every package.
  left=$(find / -xdev -path "$downloads" -prune -o -path "$release" -prune -o \
    -path /var/cache/man -prune -o -name '*tarvelin*' -print)
  if [ -n "$left" ]; then
    printf 'left behind after removing %s:\n%s\n' "$1" "$left"
    exit 1
  fi
  echo "=== nothing of tarvelin left after removing $1"
}

readme tarball-install
installed "the tarball"
readme tarball-remove
removed "the tarball"
readme deb-install
installed "the Debian package"
readme deb-remove
removed "the Debian package"

if [ "$(own_sums)" != "$sums" ]; then
  echo "unpacking the tarball changed the user's own files"
  exit 1
fi
echo "=== the user's own files beside the tarball are as they were"
