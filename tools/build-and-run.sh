#!/bin/sh
# The quick start: installs the build tools if they are missing (Debian), builds the program
# without its tests, and runs it once.
set -eu
cd "$(dirname "$0")/.."
if ! command -v cc >/dev/null || ! command -v c++ >/dev/null || ! command -v cmake >/dev/null ||
  ! command -v ninja >/dev/null; then
  sh tools/install-missing.sh build
fi
cmake --preset release
cmake --build --preset release
./build/release/tarvelin
