#!/bin/sh
# Builds the Windows executable twice more, in folders of different names, and compares the
# bytes with the build under test: no timestamp and no build path may get into it.
set -eu
source_dir=$1
toolchain=$2
built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for dir in "$work/a" "$work/second-build-folder"; do
  if ! { cmake -S "$source_dir" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" && cmake --build "$dir" --target tarvelin; } \
    >"$work/log" 2>&1; then
    cat "$work/log"
    exit 1
  fi
  cmp "$built" "$dir/TARVELIN.EXE"
done
echo "identical: $(sha256sum <"$built")"
