#!/bin/sh
# Builds every file of a release from the sources in the current folder, into DIST: run by
# tools/release.sh, in the fresh root it makes, as root. The Debian package's build runs the
# unit and process tests.
# Usage: release-build.sh DIST
set -eu
dist=$1
export DEBIAN_FRONTEND=noninteractive
apt-get build-dep -y --no-install-recommends ./
dpkg-buildpackage -us -uc -b
for preset in portable-x86_64 portable-arm64 portable-armhf portable-armel portable-i686 \
  portable-riscv64 windows windows64; do
  cmake --workflow --preset "$preset"
done
version=$(dpkg-parsechangelog -S Version)
mkdir -p "$dist"
cp "../tarvelin_${version}_$(dpkg --print-architecture).deb" \
  build/portable-*/"tarvelin-$version-linux-"*.tar.gz build/windows*/"TARVELIN-$version-win"*.zip \
  "$dist/"
