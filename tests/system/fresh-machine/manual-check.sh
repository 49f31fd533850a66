#!/bin/sh
# Reads the portable tarball's manual page the way its README gives for a system with neither
# man nor nroff. Run by fresh-machine.sh, in a fresh root of Debian's required packages alone
# (mmdebstrap --variant=minbase), which has neither.
# Usage: manual-check.sh TARBALL
set -eu
cd "$(mktemp -d)"
tar -xzf "$1"
cd tarvelin-*/
for tool in man nroff; do
  if command -v "$tool" >/dev/null; then
    echo "this root has $tool, so it shows nothing of a system without it"
    exit 1
  fi
done
ways=$(sed -n '/nroff/d; s/^    \(gzip -dc tarvelin\.1\.gz | .*\)$/\1/p' README)
if [ -z "$ways" ]; then
  echo "the README gives no way to read the manual page without man and nroff"
  exit 1
fi
echo "$ways" | while IFS= read -r way; do
  echo "=== $way"
  sh -ec "$way" >page
  if ! grep -q 'tarvelin \\- print the local date and time as one line' page; then
    cat page
    echo "=== that showed no manual page"
    exit 1
  fi
done
echo "=== the manual page shows without man and nroff"
