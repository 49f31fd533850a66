#!/bin/sh
# Prints one of the README's two quick-start commands, as written there: `run` (build and run
# the program) or `test` (install what the tests need and run them all). They are the first
# and the second indented line of its "Quick start" section.
set -eu
case ${1:-} in
run) n=1 ;;
test) n=2 ;;
*)
  echo "usage: readme-command.sh run | test" >&2
  exit 2
  ;;
esac
command=$(awk -v n="$n" '
  /^## / { inside = ($0 == "## Quick start") ; next }
  inside && /^    [^ ]/ && ++seen == n { sub(/^    /, ""); print; exit }
' "$(dirname "$0")/../../README.md")
[ -n "$command" ] || { echo "readme-command.sh: no $1 command in the README" >&2; exit 1; }
printf '%s\n' "$command"
