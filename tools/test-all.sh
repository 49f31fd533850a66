#!/bin/sh
# Installs what the tests need (Debian), then builds and runs every test.
set -eu
cd "$(dirname "$0")/.."

packages="cmake ninja-build g++ libgtest-dev python3 faketime tzdata"
missing=""
for p in $packages; do
  dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

cmake --preset default
cmake --build --preset default
ctest --preset default
