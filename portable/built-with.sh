#!/bin/sh
# Prints what a portable program is built with: the compiler, and the C library linked into
# it with the Debian package that holds it, for the tarball's BUILT-WITH.
# Usage: built-with.sh COMPILER
set -eu
compiler=$1
echo "compiler:  $("$(realpath "$(command -v "$compiler")")" --version | head -n 1)"
library=$(realpath "$("$compiler" -print-file-name=libc.a)")
package=$(dpkg -S "$library" 2>/dev/null | sed -n '1s/: .*//p' || true)
if [ -n "$package" ]; then
  echo "C library: $package $(dpkg-query -W -f '${Version}' "$package") (linked in)"
else
  echo "C library: $library (linked in)"
fi
