#!/bin/sh
# Installs what the named purposes need that is not installed yet (Debian): each purpose is a
# list in tools/packages/, one package a line (tools/lib/packages.sh reads them). One `apt-get
# update`, then one `apt-get install`; nothing at all when every package is there.
# Usage: install-missing.sh PURPOSE...   (a PURPOSE is a file name in tools/packages/)
set -eu
[ $# -gt 0 ] || { echo "usage: install-missing.sh PURPOSE..." >&2; exit 2; }
packages=$(sh "$(dirname "$0")/lib/packages.sh" "$@") # one word a line
missing=""
for package in $packages; do
  case " $missing " in *" $package "*) continue ;; esac
  dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$missing" >&2
  echo "install them as root: apt-get install$missing" >&2
  exit 1
fi
echo "installing:$missing"
apt-get update
# One word per package: package names hold no spaces.
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
