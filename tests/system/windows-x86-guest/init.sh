#!/bin/sh
# PID 1 of the emulated 32-bit guest that tests/system/windows-x86-guest.sh boots: runs each
# case of /check/cases (TARVELIN.EXE under 32-bit Wine) and keeps what it wrote, its status
# and the guest's clock just before and after, in files under /check/results. The serial
# console does not keep bytes exactly, so nothing the checks need goes there. Then it powers
# the guest off.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH

say() { echo "guest: $*" >/dev/console; }

setup() {
  mount -t proc proc /proc
  mount -t sysfs sysfs /sys
  mountpoint -q /dev || mount -t devtmpfs devtmpfs /dev # the initramfs may have moved its own
  mkdir -p /dev/shm /dev/pts
  mount -t tmpfs tmpfs /dev/shm
  mount -t tmpfs tmpfs /run
  mount -t tmpfs tmpfs /tmp
  mount -o remount,rw /
  mkdir -p /run/user/0
  chmod 0700 /run/user/0
  export HOME=/root XDG_RUNTIME_DIR=/run/user/0 WINEPREFIX=/root/.wine WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# run_case NAME ZONE STDOUT CHECK COMMAND: STDOUT "-" keeps standard output in the case's
# folder; a CHECK of at:SECONDS stands the wall clock still there, for COMMAND alone, with the
# project's preload clock (its other clocks run on: Wine times its waits with them).
run_case() {
  dir=/check/results/$1
  zone=$2
  out=$3
  command=$5
  mkdir -p "$dir"
  [ "$out" = - ] && out=$dir/stdout
  echo "$zone" >"$dir/zone"
  case $4 in
    at:*) set -- LD_PRELOAD=/check/fake_clock.so FAKE_CLOCK="${4#at:}" ;;
    *) set -- ;;
  esac
  date +%s.%N >"$dir/before"
  TZ=$zone timeout 900 env "$@" sh -c "$command" <"/dev/null" >"$out" 2>"$dir/stderr"
  echo $? >"$dir/status"
  date +%s.%N >"$dir/after"
  say "${dir##*/} status $(cat "$dir/status")"
}

run_all() {
  # One server for the whole session, the prefix's making included: each run then finds it
  # and the services alive, which takes a run from several seconds to under one. The server
  # needs the prefix's folder to start in.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  while read -r name zone out check command; do
    case $name in "" | "#"*) continue ;; esac
    run_case "$name" "$zone" "$out" "$check" "$command"
  done </check/cases
  : >/check/results/done
}

setup
say "running TARVELIN.EXE under $(wine --version)"
run_all
wineserver -k
wineserver -w
sync
# Touching the disk after this point gives ext4 errors, so only builtins run from here on.
mount -o remount,ro /
say "powering off"
echo o >/proc/sysrq-trigger
while :; do :; done
