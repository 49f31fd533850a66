#!/bin/sh
# The quick start: installs the build tools if they are missing (Debian), builds the program
# without its tests, and runs it once.
set -eu
cd "$(dirname "$0")/.."

# Root is needed only to install the tools. What the build makes in a clone must belong to the
# clone's owner, who builds there again as themselves (the README's From source), so when root
# runs this in a clone that is not root's, the build and the run are the owner's: the ids of
# the clone's folder, whoever became root (sudo's SUDO_UID names the one who typed it, not
# whose clone it is). The ids need no passwd entry; with one, the owner's groups and HOME come
# from it, without one there are no other groups and no HOME, rather than root's.
set --
owner=$(stat -c %u .) builder=$(id -u)
if [ "$builder" = 0 ] && [ "$owner" != 0 ]; then
  builder=$owner
  set -- setpriv --reuid="$owner" --regid="$(stat -c %g .)"
  if entry=$(getent passwd "$owner"); then
    set -- "$@" --init-groups env HOME="$(printf '%s\n' "$entry" | cut -d: -f6)"
  else
    set -- "$@" --clear-groups env -u HOME
  fi
fi

# The build writes build/release: a folder its user cannot write stops it here, before any
# package is installed, not once they are.
folder=$PWD/build/release
while [ ! -e "$folder" ]; do
  folder=$(dirname "$folder")
done
if ! "$@" test -w "$folder"; then
  echo "build-and-run.sh: user $builder, who builds here, cannot write $folder" >&2
  exit 1
fi

if ! command -v cc >/dev/null || ! command -v c++ >/dev/null || ! command -v cmake >/dev/null ||
  ! command -v ninja >/dev/null; then
  sh tools/install-missing.sh build
fi
"$@" cmake --preset release
"$@" cmake --build --preset release
"$@" ./build/release/tarvelin
