#!/bin/sh
# Prints what a portable program is built with: the compiler, and the C library linked into
# it with the Debian package that holds it, for the tarball's BUILT-WITH.
#
# A cross compiler links the C library Debian builds for it (libc6-dev-ARCH-cross), which Debian
# rebuilds less often than its own, so it can lag behind libc6's security updates; hence the
# version here. The multiarch libc6-dev:ARCH is current, but the cross compilers put their own
# copy first on every path (g++-ARCH depends on it), and using the other would take -nostdinc
# with the include path written out by hand.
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
