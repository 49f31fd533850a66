#!/bin/sh
# Runs COMMAND where the programs of other Debian architectures run under qemu-user: in a user
# namespace of its own (ids 0-65535 mapped one to one, so that a root made there keeps its
# owners) with a mount namespace and a binfmt_misc of its own, in which each ARCH's ELF files
# start qemu's static emulator (flag F: opened now, so it works in any chroot). This machine's
# binfmt_misc and mounts are left alone, and whatever COMMAND mounts goes with the namespace.
# mmdebstrap --arch=ARCH runs there (with --skip=check/qemu), and warns that it cannot mount
# /proc and /sys and binds them instead. Needs root and a kernel that gives each user namespace
# its own binfmt_misc (6.7 or newer). The status is COMMAND's.
# Usage: foreign-arch.sh ARCH[,ARCH...] COMMAND [ARGUMENT...]   (ARCH: a row of targets/targets.txt)
set -eu
arches=$1
shift

# Each architecture's ELF header and mask, as its row's ELF class and machine give them (the
# type: an executable or a shared object, as a PIE is), and its emulator.
targets=$(dirname "$0")/../../targets/targets.sh
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
registrations=""
for arch in $(echo "$arches" | tr , ' '); do
  qemu=$(sh "$targets" qemu debian="$arch")
  elf=$(sh "$targets" elf debian="$arch")
  case $elf in
    32:??) class='\x01' ;;
    64:??) class='\x02' ;;
    *) echo "foreign-arch.sh: no emulator known for $arch" >&2; exit 2 ;;
  esac
  magic="\x7fELF$class\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x${elf#*:}\x00"
  registrations="$registrations :qemu-$qemu:M::$magic:$mask:/usr/bin/qemu-$qemu-static:F"
done

binfmt=$(mktemp -d /tmp/tarvelin-binfmt.XXXXXX)
pid=""
# The namespace leads its own process group, so that it can be ended whole.
trap '[ -z "$pid" ] || kill -- "-$pid" 2>/dev/null; rmdir "$binfmt"' EXIT
trap 'exit 1' INT TERM HUP
# shellcheck disable=SC2016 # expanded by the namespace's shell
setsid unshare --user --mount --propagation private -- sh -c '
  set -e
  until [ "$(id -u)" = 0 ]; do sleep 0.05; done # until the ids are mapped, below
  mount -t binfmt_misc binfmt_misc "$1"
  for registration in $2; do
    printf "%s\n" "$registration" >"$1/register"
  done
  shift 2
  exec "$@"' namespace "$binfmt" "$registrations" "$@" &
pid=$!
until [ "$(readlink "/proc/$pid/ns/user")" != "$(readlink /proc/self/ns/user)" ]; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
echo "0 0 65536" >"/proc/$pid/uid_map"
echo "0 0 65536" >"/proc/$pid/gid_map"
status=0
wait "$pid" || status=$?
pid=""
exit "$status"
