#!/bin/sh
# Installs and removes tarvelin in a fresh root, as a user would, with the README's own
# commands: the portable tarball for x86-64 (the README's example) and the Debian package, as
# KINDS asks, from a download folder that holds every package of the release (the README's
# command must pick the one for this machine). The system's zone is set to ZONE first. After
# each install the program must print its line, between two reads of the clock (the
# fresh-machine check holds the line against them in ZONE: installed_line.py), and `man
# tarvelin` must show the page; after each removal nothing of tarvelin may be left outside the
# download folder, and the user's own files there, named like the tarball's, must be as they
# were. Run by fresh-machine.sh, in the root, as root: natively, or under qemu-user in a root of
# another architecture.
# Usage: install-check.sh RELEASE_DIR COMMANDS_DIR ZONE KIND...
#   COMMANDS_DIR: one file per README command; KIND: tarball or deb
set -eu
release=$1
commands=$2
zone=$3
shift 3
downloads=/root/downloads
mkdir "$downloads"
cp "$release"/tarvelin-*-linux-x86_64.tar.gz "$release"/tarvelin_*.deb "$downloads/"
[ -f "/usr/share/zoneinfo/$zone" ] || { echo "no zone $zone in this root"; exit 1; }
ln -sf "/usr/share/zoneinfo/$zone" /etc/localtime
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
  echo "=== tarvelin, installed from $1, in $zone on $(dpkg --print-architecture)"
  echo "clock: $(date +%s.%N)"
  tarvelin
  echo "clock: $(date +%s.%N)"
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

for kind in "$@"; do
  case $kind in
    tarball) what="the tarball" ;;
    deb) what="the Debian package" ;;
    *) echo "install-check.sh: no such kind: $kind"; exit 2 ;;
  esac
  readme "$kind-install" # the README names its commands after the kind
  installed "$what"
  readme "$kind-remove"
  removed "$what"
done

if [ "$(own_sums)" != "$sums" ]; then
  echo "unpacking the tarball changed the user's own files"
  exit 1
fi
echo "=== the user's own files in the download folder are as they were"
