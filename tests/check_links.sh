#!/bin/sh
# The program must start with nothing but the C library and the dynamic loader.
set -eu
libs=$(ldd "$1" | awk '{print $1}')
echo "$libs"
for lib in $libs; do
  case $lib in
  linux-vdso.so.* | libc.so.* | /lib*/ld-linux*.so.* | ld-linux*.so.*) ;;
  *)
    echo "unexpected run-time dependency: $lib" >&2
    exit 1
    ;;
  esac
done
