#!/bin/bash
# Runs the real 32-bit TARVELIN.EXE under 32-bit Wine. This machine's kernel cannot run 32-bit
# x86 code, so the check makes a 32-bit Debian 12 root with mmdebstrap, boots it with
# qemu-system-i386 (TCG) from a disk image, and lets windows-x86-guest/init.sh (beside this
# script) run the Windows cases of tests/windows/cases.txt as the guest's init;
# windows-x86-guest/check.py then checks what the guest wrote against the same table.
#
# Usage, as root from anywhere: bash tests/system/windows-x86-guest.sh [EXE]
# Without EXE it builds the `windows` preset. The root gets this machine's Debian apt sources,
# or the files named in APT_SOURCES (tools/lib/apt-sources.sh). The guest gets
# GUEST_TIMEOUT seconds to finish: by default 5400, the 90 minutes CI may take, since the guest
# shares CI's cores with the fresh-machine check and a busy machine slows its emulation many
# times over. On a timeout or a failed check the script shows the end of the guest's console
# and exits 1.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" != 0 ]; then
  echo "windows-x86-guest.sh: needs root, to make the root and enter its namespace" >&2
  exit 2
fi
timeout=${GUEST_TIMEOUT:-5400}
purposes=(windows-x86-guest)
[ $# -eq 0 ] && purposes+=(windows) # it builds the executable
sh tools/install-missing.sh "${purposes[@]}"

started=$(date +%s)
elapsed() { echo "$(($(date +%s) - started)) s"; }

if [ $# -eq 0 ]; then
  cmake --preset windows >/dev/null && cmake --build --preset windows >/dev/null
  set -- build/windows/TARVELIN.EXE
fi
exe=$(realpath "$1")

work=$(mktemp -d /var/tmp/tarvelin-guest.XXXXXX)
mapfile -t sources < <(sh tools/lib/apt-sources.sh bookworm "$work")
root=$work/root
console=$work/console.log
namespace_pid="" # what makes the root; it ends its namespace when it is ended
qemu_pid=""

cleanup() {
  if [ -n "$namespace_pid" ]; then
    kill "$namespace_pid" 2>/dev/null || true
    wait "$namespace_pid" 2>/dev/null || true
  fi
  if [ -n "$qemu_pid" ]; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  # Whatever the root mounted lived in its own mount namespace, gone with it.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "windows-x86-guest.sh: $*; the end of the guest's console:" >&2
  tail -n 40 "$console" >&2 || true
  exit 1
}

# The root is made under qemu-user, in a user namespace with a binfmt_misc of its own
# (tools/lib/foreign-arch.sh): the machine's own binfmt_misc is left alone. tiny-initramfs makes
# the initrd, in seconds where initramfs-tools takes minutes under emulation.
make_root() {
  local tirfs='AUTO_MODULES=no\nMICROCODE=no\nINCLUDE_MODULES=virtio_pci,virtio_blk,ext4,crc32c_generic\n'
  sh tools/lib/foreign-arch.sh i386 \
    mmdebstrap --quiet --arch=i386 --variant=essential --mode=root --skip=check/qemu \
    --include=linux-image-686,tiny-initramfs,wine,wine32,tzdata,mount \
    --aptopt='APT::Install-Recommends "false"' --dpkgopt=force-unsafe-io \
    --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr \
    --setup-hook="mkdir -p \"\$1/etc/tiny-initramfs\" && printf '$tirfs' >\"\$1/etc/tiny-initramfs/tiny-initramfs.conf\"" \
    bookworm "$root" "${sources[@]}" >"$work/root.log" 2>&1 &
  namespace_pid=$!
  local status=0
  wait "$namespace_pid" || status=$?
  namespace_pid=""
  return "$status"
}

# The project's preload clock, built for the guest's 32-bit Linux, stands the wall clock still
# for the cases at a fixed instant. 32-bit Wine calls __clock_gettime64, which Debian 12's i386
# libfaketime does not replace; this clock, built with a 64-bit time_t, does.
echo "=== the preload clock, for 32-bit Linux"
if ! { cmake -S . -B "$work/clock" -G Ninja --toolchain cmake/linux-cross.cmake \
  -DTARVELIN_CROSS=i386 &&
  cmake --build "$work/clock" --target fake_clock; } >"$work/clock.log" 2>&1; then
  cat "$work/clock.log" >&2
  exit 1
fi

echo "=== the 32-bit root (mmdebstrap)"
if ! make_root; then
  echo "windows-x86-guest.sh: making the root failed:" >&2
  tail -n 40 "$work/root.log" >&2
  exit 1
fi
echo "root made: $(elapsed)"

cases=tests/windows/cases.txt
install -D -m 0755 tests/system/windows-x86-guest/init.sh "$root/check/init.sh"
install -D -m 0644 "$cases" "$root/check/cases.txt"
install -D -m 0644 "$exe" "$root/check/TARVELIN.EXE"
install -D -m 0644 tests/windows/stamp.bat "$root/check/stamp.bat"
python3 tests/windows/recipe.py res/README.TXT.in "$root/check"
install -D -m 0644 "$work/clock/libfake_clock.so" "$root/check/fake_clock.so"
kernel=$(find "$root/boot" -name 'vmlinuz-*' | head -n 1)
initrd=$root/boot/initrd.img-${kernel##*/vmlinuz-}
if [ ! -s "$kernel" ] || [ ! -s "$initrd" ]; then
  echo "windows-x86-guest.sh: no kernel or initrd in the root" >&2
  exit 1
fi
cp "$kernel" "$work/vmlinuz"
cp "$initrd" "$work/initrd"
truncate -s 3G "$work/disk.img"
mkfs.ext4 -q -F -L guest -d "$root" "$work/disk.img"
rm -rf --one-file-system "$root"
echo "disk image made: $(elapsed)"

echo "=== the guest (qemu-system-i386, at most $timeout s; console in $console while it runs)"
# One emulated CPU: two wait on each other, and on cores shared with other work, as CI shares
# them, two took about twice the CPU time of one for the same cases, and longer.
qemu-system-i386 -accel tcg,thread=multi -smp 1 -m 1024 -display none -monitor none \
  -serial "file:$console" -nic none -no-reboot \
  -drive "file=$work/disk.img,format=raw,if=virtio" \
  -kernel "$work/vmlinuz" -initrd "$work/initrd" \
  -append "console=ttyS0 root=/dev/vda rootfstype=ext4 rw init=/check/init.sh panic=1" \
  </dev/null &
qemu_pid=$!
for ((waited = 0; waited < timeout; waited++)); do
  kill -0 "$qemu_pid" 2>/dev/null || break
  sleep 1
done
kill -0 "$qemu_pid" 2>/dev/null && fail "the guest did not finish within $timeout s"
wait "$qemu_pid" || fail "qemu failed"
qemu_pid=""
echo "guest done: $(elapsed)"

debugfs -R "rdump /check $work" "$work/disk.img" 2>/dev/null
[ -e "$work/check/results/done" ] || fail "the guest did not run every case"
echo "=== the checks"
python3 tests/system/windows-x86-guest/check.py "$work/check" "$cases" || fail "the checks failed"
echo "the 32-bit TARVELIN.EXE passed under 32-bit Wine: $(elapsed) in all"
