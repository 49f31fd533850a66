#!/bin/sh
# Prints the CPU seconds (user and system) of the children that a bash shell had waited for,
# from what its `times` wrote to each FILE, a line each: the second line, as "1m2.500s
# 0m3.250s". A shell has to run `times` itself, since a copy made by fork starts with none.
# Usage: sh tools/lib/cpu-seconds.sh FILE...
[ $# -gt 0 ] || { echo "usage: cpu-seconds.sh FILE..." >&2; exit 2; }
awk 'FNR == 2 {
  gsub(",", ".") # the decimal comma of some locales
  total = 0
  for (i = 1; i <= 2; i++) {
    split($i, part, /[ms]/)
    total += part[1] * 60 + part[2]
  }
  printf "%d\n", total + 0.5
}' "$@"
