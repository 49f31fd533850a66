#!/bin/sh
# Compares the cost of one run of tarvelin with an empty program (the floor), built with the
# same flags, and with GNU date printing the same line; and the portable program (a static PIE)
# against the same floor: instructions counted by callgrind, wall time by hyperfine. Exits 1 if
# a target is missed, 2 if it cannot measure.
# Needs valgrind, hyperfine and bc (apt-get install valgrind hyperfine bc).
#
# Usage: run.sh [--quick]   (--quick: time 20 runs of each program instead of 1000)
#
# The targets are ratios to the floor, measured in the same run: what tarvelin adds to an
# empty program is ours to control. GNU date's cost is the system's (its locale files, for
# one), so against it the only target is to cost less.
set -eu
export LC_ALL=C
cd "$(dirname "$0")/.."
runs=1000 warmup=50
case ${1:-} in
"") ;;
--quick) runs=20 warmup=5 ;;
*)
  echo "usage: run.sh [--quick]" >&2
  exit 2
  ;;
esac
for tool in valgrind hyperfine bc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done

cmake --preset release >/dev/null || exit 2
cmake --build --preset release --target tarvelin bench_floor fake_clock tarvelin_portable \
  tarvelin_portable_clock >/dev/null || exit 2
build=$PWD/build/release
date_program=$(command -v date)
date_format='+Datum/Zeit :  %a %d-%m-%Y %k:%M:%S.%2N'
# The dearest instant for the formatter: five one-digit fields. A past one, whose line no tzdata
# release can change.
worst=1609484703.07
worst_line='Datum/Zeit :  Fr 01-01-2021  8:05:03.07'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# LD_PRELOAD splits its list at spaces: the clock is preloaded from a folder without any.
cp "$build/libfake_clock.so" "$work/"
clock=$work/libfake_clock.so

# The measured programs, one function each: `NAME COMMAND...` runs COMMAND... followed by the
# program and its arguments. Another program needs a function here and its rows below.
tarvelin() { "$@" "$build/tarvelin"; }
floor() { "$@" "$build/bench_floor"; }
gnu_date() { "$@" "$date_program" "$date_format"; }
# Nothing can be preloaded into a static program: its twin with the project's clock linked in
# reads FAKE_CLOCK instead.
portable() { "$@" "$build/tarvelin_portable"; }
portable_clock() { "$@" "$build/tarvelin_portable_clock"; }

# Runs COMMAND... in the same environment for every program, that of a plain login shell, with
# any leading NAME=VALUE arguments added. Its size matters: the C library's start-up walks it,
# and that work counts for the floor as much as for us.
run() {
  env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=xterm SHELL=/bin/sh \
    USER=root LOGNAME=root PWD=/ TZ=Europe/Berlin "$@"
}

# Instructions for one run of PROGRAM (a function above); NAME=VALUE arguments go into its
# environment.
instructions() { # PROGRAM [NAME=VALUE...]
  program=$1
  shift
  "$program" run "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# At the worst instant the floor gets the preload clock too, so both pay for loading it.
at_worst() { # PROGRAM
  instructions "$1" LD_PRELOAD="$clock" FAKE_CLOCK="$worst"
}

ratio() {
  printf "%.3f" "$(echo "$1 / $2" | bc -l)"
}

# One command line for hyperfine -N, which splits it back into WORDS (none holds a ').
command_line() { # WORDS...
  for word; do printf "'%s' " "$word"; done
}

# A clock that did not load would leave the worst instant unmeasured, without a word.
for shown in "$(tarvelin run LD_PRELOAD="$clock" FAKE_CLOCK="$worst")" \
  "$(portable_clock run FAKE_CLOCK="$worst")"; do
  if [ "$shown" != "$worst_line" ]; then
    echo "bench: the fake clock did not set the time; the program printed: $shown" >&2
    exit 2
  fi
done

ours=$(instructions tarvelin)
empty=$(instructions floor)
gnu=$(instructions gnu_date)
ours_worst=$(at_worst tarvelin)
empty_worst=$(at_worst floor)
portable_now=$(instructions portable)
portable_worst=$(instructions portable_clock FAKE_CLOCK="$worst")
for count in "$ours" "$empty" "$gnu" "$ours_worst" "$empty_worst" "$portable_now" \
  "$portable_worst"; do
  [ -n "$count" ] || { echo "bench: callgrind counted nothing for a program" >&2; exit 2; }
done
ratio_floor=$(ratio "$ours" "$empty")
ratio_worst=$(ratio "$ours_worst" "$empty_worst")
ratio_date=$(ratio "$ours" "$gnu")
# The static program loads no clock at either instant, so the floor without one is its measure.
ratio_portable=$(ratio "$portable_now" "$empty")
ratio_portable_worst=$(ratio "$portable_worst" "$empty")

echo "instructions per run (valgrind --tool=callgrind, TZ=Europe/Berlin)"
printf '  %-30s %9s\n' "tarvelin, now" "$ours" "floor, now" "$empty" "GNU date, now" "$gnu" \
  "tarvelin, 01-01-2021  8:05:03" "$ours_worst" "floor, same preload clock" "$empty_worst"
echo "  tarvelin / floor, now            = $ratio_floor (target <= 1.25)"
echo "  tarvelin / floor, worst instant  = $ratio_worst (target <= 1.25)"
echo "  tarvelin / GNU date, now         = $ratio_date (target < 1; GNU date's cost varies by system)"
printf '  %-30s %9s\n' "portable, now" "$portable_now" \
  "portable, 01-01-2021  8:05:03" "$portable_worst"
echo "  portable / floor, now            = $ratio_portable (target <= 0.55)"
echo "  portable / floor, worst instant  = $ratio_portable_worst (target <= 0.55)"

echo
echo "wall time per run (hyperfine, $runs runs each)"
run hyperfine -N --warmup "$warmup" --runs "$runs" --style none \
  --export-json "$work/times.json" -n tarvelin "$(tarvelin command_line)" \
  -n floor "$(floor command_line)" -n "GNU date" "$(gnu_date command_line)" \
  -n portable "$(portable command_line)" >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 2; }
sed -n 's/.*"mean": \([0-9.e-]*\),.*/\1/p' "$work/times.json" >"$work/means"
{ read -r t_ours && read -r t_floor && read -r t_date && read -r t_portable; } <"$work/means"
printf '  %-10s %7.0f us\n' tarvelin "$(echo "$t_ours * 1000000" | bc -l)" \
  floor "$(echo "$t_floor * 1000000" | bc -l)" "GNU date" "$(echo "$t_date * 1000000" | bc -l)" \
  portable "$(echo "$t_portable * 1000000" | bc -l)"
printf "  tarvelin / floor    = %.2f\n" "$(echo "$t_ours / $t_floor" | bc -l)"
printf "  tarvelin / GNU date = %.2f\n" "$(echo "$t_ours / $t_date" | bc -l)"
printf "  portable / tarvelin = %.2f\n" "$(echo "$t_portable / $t_ours" | bc -l)"
printf "  portable / floor    = %.2f\n" "$(echo "$t_portable / $t_floor" | bc -l)"

echo
targets="$ratio_floor <= 1.25 && $ratio_worst <= 1.25 && $ratio_date < 1"
targets="$targets && $ratio_portable <= 0.55 && $ratio_portable_worst <= 0.55"
if [ "$(echo "$targets" | bc)" = 1 ]; then
  echo "instruction targets met"
else
  echo "instruction targets MISSED"
  exit 1
fi
