#!/bin/sh
# Compares the cost of one run of tarvelin with an empty program (the floor), built with the
# same flags, and with GNU date printing the same line: instructions counted by callgrind, wall
# time by hyperfine. Exits 1 if an instruction target is missed.
# Needs valgrind, hyperfine and bc (apt-get install valgrind hyperfine bc).
set -eu
export LC_ALL=C
cd "$(dirname "$0")/.."
for tool in valgrind hyperfine bc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target tarvelin bench_floor fake_clock >/dev/null
tarvelin=$PWD/build/release/tarvelin
floor=$PWD/build/release/bench_floor
clock=$PWD/build/release/libfake_clock.so
date=$(command -v date)
date_format='+Datum/Zeit :  %a %d-%m-%Y %k:%M:%S.%2N'
# The dearest instant for the formatter: five one-digit fields, 01-01-2027  8:05:03.07 here.
worst=1798787103.07

# Every command gets the same environment, that of a plain login shell. Its size matters: the
# C library's start-up walks it, and that work counts for the floor as much as for us.
run() {
  env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=xterm SHELL=/bin/sh \
    USER=root LOGNAME=root PWD=/ TZ=Europe/Berlin "$@"
}

# Instructions for one run; leading NAME=VALUE arguments go into its environment.
instructions() {
  vars=""
  while [ $# -gt 0 ] && [ "${1#*=}" != "$1" ]; do
    vars="$vars $1"
    shift
  done
  run $vars valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# At the worst instant the floor gets the preload clock too, so both pay for loading it.
at_worst() {
  instructions LD_PRELOAD="$clock" FAKE_CLOCK="$worst" "$@"
}

ratio() {
  printf "%.3f" "$(echo "$1 / $2" | bc -l)"
}

ours=$(instructions "$tarvelin")
empty=$(instructions "$floor")
gnu=$(instructions "$date" "$date_format")
ours_worst=$(at_worst "$tarvelin")
empty_worst=$(at_worst "$floor")
ratio_floor=$(ratio "$ours" "$empty")
ratio_worst=$(ratio "$ours_worst" "$empty_worst")
ratio_date=$(ratio "$ours" "$gnu")

echo "instructions per run (valgrind --tool=callgrind, TZ=Europe/Berlin)"
printf '  %-28s %9s\n' "tarvelin, now" "$ours" "floor, now" "$empty" "GNU date, now" "$gnu" \
  "tarvelin, 01-01-2027  8:05:03" "$ours_worst" "floor, same preload clock" "$empty_worst"
echo "  tarvelin / floor, now           = $ratio_floor (target <= 1.25)"
echo "  tarvelin / floor, worst instant = $ratio_worst (target <= 1.25)"
echo "  tarvelin / GNU date, now        = $ratio_date (target <= 0.50)"

echo
echo "wall time per run (hyperfine, 1000 runs each)"
json=$(mktemp)
trap 'rm -f "$json"' EXIT
run hyperfine -N --warmup 50 --runs 1000 --style none --export-json "$json" \
  -n tarvelin "$tarvelin" -n floor "$floor" -n "GNU date" "$date '$date_format'" >/dev/null 2>&1
means=$(sed -n 's/.*"mean": \([0-9.e-]*\),.*/\1/p' "$json")
set -- $means
printf '  %-10s %7.0f us\n' tarvelin "$(echo "$1 * 1000000" | bc -l)" \
  floor "$(echo "$2 * 1000000" | bc -l)" "GNU date" "$(echo "$3 * 1000000" | bc -l)"
printf "  tarvelin / floor    = %.2f\n" "$(echo "$1 / $2" | bc -l)"
printf "  tarvelin / GNU date = %.2f\n" "$(echo "$1 / $3" | bc -l)"

echo
if [ "$(echo "$ratio_floor <= 1.25 && $ratio_worst <= 1.25 && $ratio_date <= 0.50" | bc)" = 1 ]; then
  echo "instruction targets met"
else
  echo "instruction targets MISSED"
  exit 1
fi
