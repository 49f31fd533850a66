#!/bin/sh
# Prints COLUMN of the targets' table (targets.txt), a row a line, for the rows that have each
# value given (a word): COLUMN=VALUE, or COLUMN!=VALUE for the rows that do not.
# Usage: sh targets/targets.sh COLUMN [COLUMN=VALUE | COLUMN!=VALUE]...
set -eu
[ $# -gt 0 ] || { echo "usage: targets.sh COLUMN [COLUMN=VALUE | COLUMN!=VALUE]..." >&2; exit 2; }
exec awk -F'|' -v conditions="$*" '
  function trim(text) { gsub(/^[ \t]+|[ \t]+$/, "", text); return text }
  function fail(why) { print "targets.sh: " why > "/dev/stderr"; exit 2 }
  function column(name) {
    if (!(name in at)) fail("targets.txt has no column " name)
    return at[name]
  }
  /^#/ || !NF { next }
  !header {
    for (i = 1; i <= NF; i++) at[trim($i)] = i
    n = split(conditions, words, " ")
    want = column(words[1])
    for (i = 2; i <= n; i++) {
      if (!match(words[i], /!?=/)) fail("not COLUMN=VALUE: " words[i])
      names[i] = column(substr(words[i], 1, RSTART - 1))
      negated[i] = RLENGTH == 2
      values[i] = substr(words[i], RSTART + RLENGTH)
    }
    header = 1
    next
  }
  {
    for (i = 2; i <= n; i++)
      if ((trim($names[i]) == values[i]) == negated[i]) next
    print trim($want)
  }' "$(dirname "$0")/targets.txt"
