# shellcheck shell=bash
# The fresh-machine check's machinery, sourced by tests/system/fresh-machine.sh, which holds the
# tries: a try is one row (try), chosen by FRESH_TRIES, started in the background in its own
# fresh root (or on this machine, for the release command, which makes a root of its own) and
# finished in the table's order. Every root is made by mmdebstrap, and apt in it downloads
# through a caching proxy that the check starts and stops. What is run from here is relative to
# the top of the tree.

native=$(dpkg --print-architecture)
# The environment every try's command starts with in its root, as after a login as root.
login="HOME=/root LANG=C.UTF-8 TERM=${TERM:-dumb}"
login="$login PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
tries=()
declare -A roots files commands checks shows pid status begun
work="" proxy="" cache=""

# try NAME ROOT FILES COMMAND CHECK SHOWS: a row of the table. ROOT is "RELEASE ARCH VARIANT
# [INCLUDE]" for a fresh root of Debian RELEASE for ARCH, made by mmdebstrap --variant=VARIANT
# with the packages INCLUDE, or "host" for this machine. FILES, names in the work folder, are
# copied into the root's /root, where COMMAND runs; on the host, COMMAND runs with $work, the
# work folder, and http_proxy, the caching proxy. CHECK is what the log must show: a command
# run here after the try, with $log its log and $work the work folder, that prints what it
# found and fails, saying why, when the log lacks it. SHOWS says what the try shows when it
# passes.
try() {
  tries+=("$1")
  roots[$1]=$2 files[$1]=$3 commands[$1]=$4 checks[$1]=$5 shows[$1]=$6
}

# NAME: whether this run tries it: FRESH_TRIES, a pattern of names, chooses it, and an earlier
# release's folder in FRESH_RELEASE stands in for the tries that build one on the host.
chosen() {
  # shellcheck disable=SC2053 # a pattern
  [[ $1 == ${FRESH_TRIES:-*} ]] && { [ -z "${FRESH_RELEASE:-}" ] || [ "${roots[$1]}" != host ]; }
}

list_tries() { # the chosen tries, and what each shows
  local name
  for name in "${tries[@]}"; do
    if chosen "$name"; then printf '%-22s %s\n' "$name" "${shows[$name]}"; fi
  done
}

need_root_and_tools() {
  if [ "$(id -u)" != 0 ]; then
    echo "fresh-machine.sh: needs root, to make and enter the roots" >&2
    exit 2
  fi
  sh tools/install-missing.sh fresh-machine release
}

# Makes the work folder, where the roots are made, and deletes it at the end, with each try
# that is still running ended first: each runs in a process group of its own.
make_work_folder() {
  set -m
  work=$(mktemp -d /var/tmp/tarvelin-fresh.XXXXXX)
  trap clean_up EXIT
  trap 'exit 1' INT TERM HUP
}
clean_up() {
  # The tries that install the release may be waiting for it.
  [ -e "$work/release.status" ] || echo "interrupted" >"$work/release.status"
  local name
  for name in "${!pid[@]}"; do
    [ -n "${status[$name]:-}" ] && continue
    kill -TERM -- "-${pid[$name]}" 2>/dev/null || true
    wait "${pid[$name]}" || true
  done
  proxy_stop >/dev/null 2>&1 || true
  # Deleting a root with the machine's /dev still mounted in it would delete the machine's.
  if grep -q " $work/" /proc/mounts; then
    echo "fresh-machine.sh: $work still has mounts in it; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}

# The caching proxy (apt-cacher-ng), on a free port of 127.0.0.1 (below 32768: apt-cacher-ng
# 3.7 cannot bind a higher one), with its cache in the work folder. HTTPS passes through it
# uncached, and so do the release files that head each suite (InRelease): when the roots ask
# for one at once that it has not got yet, apt-cacher-ng 3.7 answers some with an empty body or
# none, and apt can then wait forever. Another check on this machine may take the same port
# first, and apt-cacher-ng then keeps running without it: the port must be its own, or it is
# tried on the next free one.
proxy_start() {
  local port attempt
  mkdir "$work/cache"
  for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket
for port in range(3142, 32768):
    try:
        socket.socket().bind(("127.0.0.1", port))
    except OSError:
        continue
    print(port)
    break')
    printf '%s\n' "CacheDir: $work/cache/files" "LogDir: $work/cache" "Port: $port" \
      "BindAddress: 127.0.0.1" "PidFile: $work/cache/pid" "SocketPath: $work/cache/socket" \
      "ForeGround: 1" "UnbufferLogs: 1" "PassThroughPattern: .*" \
      'DontCacheResolved: /(In)?Release(\.gpg)?$' >"$work/cache/acng.conf"
    /usr/sbin/apt-cacher-ng -c "$work/cache" >"$work/cache/out.log" 2>&1 &
    cache=$!
    proxy=http://127.0.0.1:$port/
    proxy_listens "$port" && return 0
    proxy_stop >/dev/null
  done
  echo "fresh-machine.sh: apt-cacher-ng did not start on a port of its own, $attempt times:" >&2
  cat "$work/cache/out.log" >&2
  exit 1
}
proxy_listens() { # PORT: waits until the proxy listens there, or cannot: it takes well under
  # a second, and gets a minute and more, for a machine that other work keeps busy
  local n
  for ((n = 0; n < 600; n++)); do
    ss -Hltnp "sport = :$1" | grep -q "pid=$cache," && return 0
    if ! kill -0 "$cache" 2>/dev/null || grep -q "Couldn't bind" "$work/cache/out.log"; then
      return 1
    fi
    sleep 0.1
  done
  return 1
}
# Stops it, and says what apt fetched through it, and what of that came from the archive.
proxy_stop() {
  [ -n "$cache" ] || return 0
  { kill "$cache" && wait "$cache"; } 2>/dev/null || true
  cache=""
  awk -F'|' '$2 == "O" { out += $3 } $2 == "I" { got += $3 }
    END { printf "=== the roots fetched %d MB through the cache, %d MB of it from the archive\n",
      out / 1e6, got / 1e6 }' "$work/cache/apt-cacher.log" || true
}

# Runs the try NAME in a fresh root, as its row says. A try that copies in the release waits
# for it first (release.status, 0 when there is one). mmdebstrap mounts /dev, /proc and /sys for
# its hooks, takes them down after, and deletes the root (--format=null). A root of another
# architecture is made and entered under qemu-user, in a namespace with a binfmt_misc of its own
# (tools/lib/foreign-arch.sh). Tries whose rows give the same root start from one (base_of).
in_fresh_root() { # NAME
  local name=$1 release arch variant include sources file copy=() emulator=() options=()
  local making base
  read -r release arch variant include <<<"${roots[$name]}"
  mkdir "$work/$name"
  mapfile -t sources < <(sh tools/lib/apt-sources.sh "$release" "$work/$name")
  printf 'cd /root && %s\n' "${commands[$name]}" >"$work/$name/try.sh"
  for file in ${files[$name]}; do
    copy+=("$work/$file")
  done
  if [ "$arch" != "$native" ]; then
    emulator=(sh tools/lib/foreign-arch.sh "$arch")
    options+=(--skip=check/qemu)
  fi
  # The root itself is a temporary folder in the work folder. Its /usr is merged from the start,
  # as the Debian installer makes it, where usrmerge would convert it, slowly (the hook). dpkg in
  # it skips its fsyncs (as mmdebstrap's own unpacking does): a root lives for one command, and
  # the test command installs some 500 packages into it. Its apt keeps the proxy for the
  # command's own installs.
  options+=(--arch="$arch" --dpkgopt=force-unsafe-io --aptopt="Acquire::http::Proxy \"$proxy\"")
  making=(--variant="$variant" --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr)
  [ -z "$include" ] || making+=(--include="$include")
  echo "=== $name: a fresh $variant root of Debian $release for $arch${include:+ with $include}"
  echo "=== $name: ${commands[$name]}"
  base=$(base_of "$name")
  if [ -n "$base" ]; then
    # The first try to need it makes it, with the package lists a made root has; the others
    # wait for it.
    {
      flock 9
      [ -e "$base" ] || {
        echo "=== a root for the tries that share it, as a tarball: ${base##*/}"
        TMPDIR=$work "${emulator[@]}" mmdebstrap --quiet --mode=root --format=tar \
          --skip=cleanup/apt/lists "${making[@]}" "${options[@]}" "$release" "$base.partial" \
          "${sources[@]}" && mv "$base.partial" "$base"
      } || return 1
    } 9>"$base.lock"
    making=(--variant=custom --skip=update --setup-hook="tar-in $base /")
  fi
  # The check writes release.status when the release is done, or when it ends for any reason;
  # the bound ends only a root left waiting by a check killed outright, and lies far past what
  # the release takes even where the whole of CI takes its 90 minutes.
  if [[ " ${files[$name]} " == *" release "* ]]; then
    options+=(--customize-hook="n=0; until [ -e $work/release.status ] || [ \$n = 21600 ]; do
      sleep 1; n=\$((n + 1)); done
      [ \"\$(cat $work/release.status)\" = 0 ] || { echo 'no release to install'; exit 1; }")
  fi
  # The command runs in a mount namespace of its own, in which the root is a mount point, as a
  # machine's root is and a chroot's is not: a test that mounts a zone over /etc/localtime for
  # one run needs that, and what the command mounts goes with it.
  TMPDIR=$work "${emulator[@]}" mmdebstrap --quiet --mode=root --format=null "${making[@]}" \
    "${options[@]}" \
    --customize-hook="copy-in ${copy[*]} $work/$name/try.sh /root" \
    --customize-hook="unshare --mount --propagation private sh -c 'mount --rbind \"\$0\" \"\$0\" &&
      exec chroot \"\$0\" /usr/bin/env -i $login sh /root/try.sh' \"\$1\"" \
    "$release" /dev/null "${sources[@]}"
}

# The tarball that the root of the try NAME starts from, when another chosen try's row gives
# the same root; none for a root of its own. Making a root is most of the CPU time a run try
# takes: each try still gets a root of its own, unpacked from the tarball into a fresh folder,
# as mmdebstrap's manual shows, in a fraction of that.
base_of() { # NAME
  local other count=0
  for other in "${tries[@]}"; do
    if [ "${roots[$other]}" = "${roots[$1]}" ] && chosen "$other"; then count=$((count + 1)); fi
  done
  [ "$count" -lt 2 ] || echo "$work/base.${roots[$1]// /-}.tar"
}

# Starts the try NAME in the background, its output in its log; it notes when it ends, and the
# CPU time it took (bash's `times`). On the host, apt and mmdebstrap take the proxy from
# http_proxy.
start_try() { # NAME
  local name=$1
  begun[$name]=$SECONDS
  (
    trap 'echo "$SECONDS" >"$work/$name.ended" && times >"$work/$name.times"' EXIT
    if [ "${roots[$name]}" = host ]; then
      echo "=== $name: ${commands[$name]}"
      work=$work http_proxy=$proxy sh -c "${commands[$name]}"
    else
      in_fresh_root "$name"
    fi
  ) >"$work/$name.log" 2>&1 &
  pid[$name]=$!
}

# Waits for the try NAME. It passed if its command did and its log shows what its check asks;
# the check runs either way, and what it printed, in NAME.shows, goes into the report.
finish_try() { # NAME
  local name=$1 result=0 shown=0 log=$work/$1.log
  wait "${pid[$name]}" || result=$?
  eval "${checks[$name]}" >"$work/$name.shows" 2>&1 || shown=1
  status[$name]=$((result != 0 ? result : shown))
}

# Reports the finished try NAME: what its check found, with apt's download figures when it
# passed, and the errors and the end of its log when it failed, with status 1.
report_try() { # NAME
  local name=$1 log=$work/$1.log
  if [ "${status[$name]}" = 0 ]; then
    echo "=== $name: passed"
    cat "$work/$name.shows"
    grep -E "newly installed|^Need to get|^After this operation" "$log" || true
    return 0
  fi
  echo "=== $name: FAILED (status ${status[$name]}); what its check found, what went wrong," \
    "then the end of its log:"
  cat "$work/$name.shows"
  grep -E -m 40 'error:|FAILED|\*\*\*Failed|^FAIL:|^ERROR:' "$log" || true
  echo "..."
  tail -n 80 "$log"
  return 1
}

# Each finished try's time from start to end and CPU time, and what it shows. The tries share
# the machine's cores, so a try's time from start to end says little of what it costs: its CPU
# time does.
time_table() {
  local name timings=() cpu=() i=0 mark
  for name in "${tries[@]}"; do
    [ -z "${status[$name]:-}" ] || timings+=("$work/$name.times")
  done
  # One reader of the CPU times of all the rows, and bash's own reads: with processes for each
  # row, the table cost more than the tries themselves when they are fakes (verdict_test.py).
  [ ${#timings[@]} = 0 ] || mapfile -t cpu < <(sh tools/lib/cpu-seconds.sh "${timings[@]}")
  printf '  %-22s %12s %8s\n' try "start to end" CPU
  for name in "${tries[@]}"; do
    [ -n "${status[$name]:-}" ] || continue
    mark=""
    [ "${status[$name]}" = 0 ] || mark="FAILED: "
    printf '  %-22s %10s s %6s s  %s\n' "$name" $(($(<"$work/$name.ended") - begun[$name])) \
      "${cpu[i++]:-}" "$mark${shows[$name]}"
  done
}
