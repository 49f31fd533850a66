#!/bin/sh
# Builds the Windows executable and zip twice more, in folders of different names, the second
# time under another umask and time zone, and compares the bytes with the build under test:
# no timestamp, build path, file mode or zone may get into them.
set -eu
source_dir=$1
toolchain=$2
built_exe=$3
built_zip=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# build DIR: builds both in DIR and compares them with the build under test.
build() {
  if ! { cmake -S "$source_dir" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" && cmake --build "$1" --target tarvelin zip; } \
    >"$work/log" 2>&1; then
    cat "$work/log"
    exit 1
  fi
  cmp "$built_exe" "$1/TARVELIN.EXE"
  cmp "$built_zip" "$1/$(basename "$built_zip")"
}

build "$work/a"
(umask 002 && TZ=Asia/Kolkata && export TZ && build "$work/second-build-folder")
echo "identical: $(sha256sum <"$built_exe")"
echo "identical: $(sha256sum <"$built_zip")"
