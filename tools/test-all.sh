#!/bin/sh
# Installs what the tests need (Debian), then builds and runs every test.
set -eu
cd "$(dirname "$0")/.."

packages="cmake ninja-build g++ libgtest-dev python3 faketime tzdata man-db dpkg-dev
  clang-format clang-tidy cppcheck g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 python3-pefile"
missing=""
for p in $packages; do
  dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
fi

for preset in default sanitize windows-x86 windows-x64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
