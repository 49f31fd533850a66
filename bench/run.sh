#!/bin/sh
# Compares the cost of one run of tarvelin with an empty program (the floor), built with the
# same flags, and with GNU date printing the same line: instructions counted by callgrind, wall
# time by hyperfine; the portable program (a static PIE) too, against the same floor. Exits 1
# if an instruction target is missed.
# Needs valgrind, hyperfine and bc (apt-get install valgrind hyperfine bc).
set -eu
export LC_ALL=C
cd "$(dirname "$0")/.."
for tool in valgrind hyperfine bc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target tarvelin bench_floor fake_clock >/dev/null
cmake --build --preset release --target tarvelin_portable tarvelin_portable_clock >/dev/null
tarvelin=$PWD/build/release/tarvelin
floor=$PWD/build/release/bench_floor
clock=$PWD/build/release/libfake_clock.so
portable=$PWD/build/release/tarvelin_portable
portable_clock=$PWD/build/release/tarvelin_portable_clock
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

# The portable program, linked as the portable presets link it (a static PIE), against the
# same floor. Nothing can be preloaded into a static program: at the worst instant its twin
# with the project's clock linked in reads FAKE_CLOCK, and it is held against the floor without
# the preload clock, since it loads no clock either.
portable_instructions() {
  portable_now=$(instructions "$portable")
  portable_worst=$(instructions FAKE_CLOCK="$worst" "$portable_clock")
  ratio_portable=$(ratio "$portable_now" "$empty")
  ratio_portable_worst=$(ratio "$portable_worst" "$empty")
  echo
  echo "portable program (static PIE), instructions per run"
  printf '  %-28s %9s\n' "portable, now" "$portable_now" \
    "portable, 01-01-2027  8:05:03" "$portable_worst"
  echo "  portable / floor, now           = $ratio_portable (target <= 0.55)"
  echo "  portable / floor, worst instant = $ratio_portable_worst (target <= 0.55)"
  portable_met=$(echo "$ratio_portable <= 0.55 && $ratio_portable_worst <= 0.55" | bc)
}

# Wall time of the three forms, as ratios of medians only: the figures vary from run to run,
# and a busy machine adds long outliers.
portable_wall_time() {
  portable_json=$(mktemp)
  run hyperfine -N --warmup 50 --runs 1000 --style none --export-json "$portable_json" \
    -n portable "$portable" -n tarvelin "$tarvelin" -n floor "$floor" >/dev/null 2>&1
  # shellcheck disable=SC2046 # one median per program
  set -- $(sed -n 's/.*"median": \([0-9.e-]*\),.*/\1/p' "$portable_json")
  rm -f "$portable_json"
  echo "  portable / tarvelin = $(printf %.2f "$(echo "$1 / $2" | bc -l)") (medians)"
  echo "  portable / floor    = $(printf %.2f "$(echo "$1 / $3" | bc -l)") (medians)"
}

portable_instructions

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
portable_wall_time

echo
if [ "$(echo "$ratio_floor <= 1.25 && $ratio_worst <= 1.25 && $ratio_date <= 0.50" | bc)" = 1 ]; then
  echo "instruction targets met"
else
  echo "instruction targets MISSED"
  exit 1
fi
if [ "$portable_met" != 1 ]; then
  echo "portable instruction target MISSED"
  exit 1
fi
