#!/bin/sh
# Prints a command of the README, as a reader copies it: the indented lines that follow the
# mark `<!-- command: NAME -->` (blank lines between the two are skipped). The checks run the
# quick start's two commands this way: `run` builds and runs the program, `test` installs what
# the tests need and runs them all. A mark found other than once is an error.
# Usage: readme-command.sh NAME [README]   (README: the project's README.md unless given)
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: readme-command.sh NAME [README]" >&2
  exit 2
fi
readme=${2:-$(dirname "$0")/../../README.md}
marks=$(grep -cFx "<!-- command: $1 -->" "$readme" || true)
if [ "$marks" != 1 ]; then
  echo "readme-command.sh: the README marks the command $1 $marks times, not once" >&2
  exit 1
fi
command=$(awk -v mark="<!-- command: $1 -->" '
  $0 == mark { inside = 1; next }
  inside && /^    / { sub(/^    /, ""); print; started = 1; next }
  inside && (started || !/^$/) { exit }
' "$readme")
[ -n "$command" ] || { echo "readme-command.sh: no command after the mark for $1" >&2; exit 1; }
printf '%s\n' "$command"
