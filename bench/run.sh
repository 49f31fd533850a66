#!/bin/sh
# Compares the cost of one run of tarvelin with an empty program (the floor) and with GNU date
# printing the same line: instructions counted by callgrind, wall time by hyperfine.
# Needs valgrind, hyperfine and bc (apt-get install valgrind hyperfine bc).
set -eu
export LC_ALL=C
cd "$(dirname "$0")/.."
for tool in valgrind hyperfine bc; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release --target tarvelin bench_floor >/dev/null
tarvelin=$PWD/build/release/tarvelin
floor=$PWD/build/release/bench_floor
date=$(command -v date)
date_format='+Datum/Zeit :  %a %d-%m-%Y %k:%M:%S.%2N'

# Every command gets the same environment, that of a plain login shell. Its size matters: the
# C library's start-up walks it, and that work counts for the floor as much as for us.
run() {
  env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=xterm SHELL=/bin/sh \
    USER=root LOGNAME=root PWD=/ TZ=Europe/Berlin "$@"
}

instructions() {
  run valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

ours=$(instructions "$tarvelin")
empty=$(instructions "$floor")
gnu=$(instructions "$date" "$date_format")
ratio_floor=$(printf "%.3f" "$(echo "$ours / $empty" | bc -l)")
ratio_date=$(printf "%.3f" "$(echo "$ours / $gnu" | bc -l)")

echo "instructions per run (valgrind --tool=callgrind, TZ=Europe/Berlin)"
printf '  %-10s %9s\n' tarvelin "$ours" floor "$empty" "GNU date" "$gnu"
echo "  tarvelin / floor    = $ratio_floor (target <= 1.20)"
echo "  tarvelin / GNU date = $ratio_date (target <= 0.50)"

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
if [ "$(echo "$ratio_floor <= 1.20 && $ratio_date <= 0.50" | bc)" = 1 ]; then
  echo "instruction targets met"
else
  echo "instruction targets MISSED"
  exit 1
fi
