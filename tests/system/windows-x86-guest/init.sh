#!/bin/sh
# PID 1 of the emulated 32-bit guest that tests/system/windows-x86-guest.sh boots: makes Wine's
# prefix, runs each case of /check/cases.txt (tests/windows/cases.txt: TARVELIN.EXE under
# 32-bit Wine) and keeps what it wrote, its status and the guest's clock just before and after,
# in files under /check/results. The serial console does not keep bytes exactly, so nothing the
# checks need goes there. Then it powers the guest off.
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

# run_case NAME ZONE CLOCK STDOUT RUN: one case of /check/cases.txt (its header says what the
# columns mean), in the folder results/NAME/cwd; what it leaves goes beside that folder.
run_case() {
  dir=/check/results/$1
  zone=$2
  clock=$3
  out=$4
  command="wine $5"
  mkdir -p "$dir/cwd"
  cp /check/TARVELIN.EXE /check/*.bat "$dir/cwd/"
  echo "$zone" >"$dir/zone"
  case $out in
    kept) exec 4>"$dir/stdout" ;;
    full) exec 4>/dev/full ;;
    # A FIFO opened for reading and writing lets its write end open without waiting for a
    # reader; closing that first descriptor leaves a pipe that nothing reads.
    gone)
      mkfifo "$dir/fifo"
      # shellcheck disable=SC2094 # both ends of the FIFO, on purpose
      exec 3<>"$dir/fifo" 4>"$dir/fifo" 3<&-
      ;;
  esac
  # The wall clock stands still for the command alone; the preload clock's other clocks run on.
  set --
  [ "$clock" = now ] || set -- LD_PRELOAD=/check/fake_clock.so FAKE_CLOCK="$clock"
  date +%s.%N >"$dir/before"
  (cd "$dir/cwd" && TZ=$zone timeout 900 env "$@" sh -c "$command") </dev/null >&4 4>&- \
    2>"$dir/stderr"
  echo $? >"$dir/status"
  date +%s.%N >"$dir/after"
  exec 4>&-
  say "${dir##*/} status $(cat "$dir/status")"
}

run_all() {
  # One server for the whole session, the prefix's making included: each run then finds it
  # and the services alive, which takes a run from several seconds to under one. The server
  # needs the prefix's folder to start in.
  mkdir -p "$WINEPREFIX" /check/prefix
  wineserver -p
  # On a loaded host the emulated guest is slow enough for wineboot to give up waiting on its
  # own start-up (status 53 was seen); a second run finds the prefix made and finishes it. A
  # first run there took over 300 s: each gets six times that.
  for try in 1 2; do
    timeout 1800 wine wineboot --init </dev/null >/check/prefix/stdout 2>/check/prefix/stderr
    booted=$?
    [ "$booted" = 0 ] && break
    say "wineboot status $booted at try $try"
  done
  echo "$booted" >/check/prefix/status
  say "wineboot status $booted"
  while read -r name zone clock out _ run; do
    case $name in "" | "#"*) continue ;; esac
    run_case "$name" "$zone" "$clock" "$out" "${run%%|*}"
  done </check/cases.txt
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
