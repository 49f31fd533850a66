#!/bin/sh
# Builds every file of a release from the sources in the current folder, into DIST: run by
# tools/release.sh, in the fresh root it makes, as root. The Debian package for this machine is
# built with the unit and process tests; those for the other architectures are cross builds of
# the same source package (build profiles cross and nocheck) with Debian's cross compilers and
# the project's CMake, as the cross test presets build what they test under qemu-user. Each
# package must be lintian-clean, and the program built for it is read back as the binary tests
# read a build: what it links, its hardening, the 64-bit time calls on 32-bit targets.
# Usage: release-build.sh DIST
set -eu
dist=$1
export DEBIAN_FRONTEND=noninteractive
# The architectures that get a Debian package beside this machine's own.
cross_arches=$(sh targets/targets.sh debian built=cross deb!=no | xargs)

native=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -S Version)
mkdir -p "$dist"

# ARCH: checks the program of the package just built for ARCH, and copies the package to DIST.
check_package() {
  deb=../tarvelin_${version}_$1.deb
  # The build folder's program, before dh_strip took the symbols the checks look for.
  build=obj-$(dpkg-architecture -a"$1" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  # The target's traits, as tests/testing.cmake gives a build's, by which the checks' skips are
  # the target's own (tests/skips.py).
  traits="$(dpkg-architecture -a"$1" -qDEB_HOST_ARCH_BITS 2>/dev/null)-bit not-x86"
  case $(dpkg-architecture -a"$1" -qDEB_HOST_ARCH_CPU 2>/dev/null) in
    amd64 | i386) traits=${traits%not-x86}x86 ;;
  esac
  TARVELIN_TARGET=$traits python3 tests/run.py tests/binary/binary_test.py "$build/tarvelin" \
    "$build/compile_commands.json"
  cp "$deb" "$dist/"
}

# Each package must be lintian-clean: one run for them all, since most of a run is lintian's
# own start, as long for one package as for five. Its findings name a package but not its
# architecture: when it finds something, a run for each package says which holds it.
lint_packages() { # DEB...
  if findings=$(lintian --pedantic --info "$@") && [ -z "$findings" ]; then
    return
  fi
  printf 'release-build.sh: lintian on the packages:\n%s\n' "$findings" >&2
  for deb in "$@"; do
    if ! findings=$(lintian --pedantic --info "$deb") || [ -n "$findings" ]; then
      printf 'release-build.sh: lintian on %s:\n%s\n' "$deb" "$findings" >&2
    fi
  done
  exit 1
}

# man-db would index every page at each install, slowly, for no reader here.
echo "man-db man-db/auto-update boolean false" | debconf-set-selections
apt-get build-dep -y --no-install-recommends ./
dpkg-buildpackage -us -uc -b

for arch in $cross_arches; do
  dpkg --add-architecture "$arch"
done
apt-get update
toolchains=""
for arch in $cross_arches; do
  apt-get build-dep -y --no-install-recommends -a "$arch" -Pcross,nocheck ./
  # What sbuild adds for a cross build: the cross toolchain, and the target's C library, which
  # dpkg-shlibdeps reads the package's dependency from.
  toolchains="$toolchains crossbuild-essential-$arch libc6-dev:$arch"
done
# shellcheck disable=SC2046,SC2086 # one word a package
apt-get install -y --no-install-recommends $toolchains $(sh tools/lib/packages.sh release-checks)
check_package "$native"
for arch in $cross_arches; do
  dpkg-buildpackage -us -uc -b -a "$arch" -Pcross,nocheck
  check_package "$arch"
done
# shellcheck disable=SC2046 # one word a package's file name
lint_packages $(for arch in $native $cross_arches; do echo "../tarvelin_${version}_$arch.deb"; done)

for preset in $(sh targets/targets.sh tarball | sed 's/^/portable-/') windows windows64; do
  cmake --workflow --preset "$preset"
done
cp build/portable-*/"tarvelin-$version-linux-"*.tar.gz build/windows*/"TARVELIN-$version-win"*.zip \
  "$dist/"
