#!/bin/sh
# Copies the working tree into a folder whose path has a space, as a fresh git checkout, and
# runs the benchmark (quick) and the static checks there: an unquoted path breaks only there.
# The benchmark may miss its targets here; it must measure.
# Usage: space_path.sh SOURCE_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy="$work/a checkout"
mkdir "$copy"
cd "$1"
git ls-files --cached --others --exclude-standard | while IFS= read -r file; do
  [ ! -f "$file" ] || cp --parents "$file" "$copy/" # deleted in the working tree otherwise
done
cd "$copy"
git init --quiet && git add --all

status=0
sh bench/run.sh --quick >"$work/bench.log" 2>&1 || status=$?
cat "$work/bench.log"
if [ "$status" -gt 1 ] || ! grep -q '^instruction targets' "$work/bench.log"; then
  echo "space_path: the benchmark could not measure (status $status)" >&2
  exit 1
fi
for check in format cppcheck shellcheck pyflakes; do
  echo "=== lint.sh $check"
  sh tools/lint.sh "$check"
done
echo "=== lint.sh tidy"
sh tools/lint.sh tidy "$copy/build/release"
echo "benchmark and static checks work in $copy"
