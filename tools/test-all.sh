#!/bin/sh
# The test command: installs what the tests need (Debian), then builds and tests every preset.
# A failing preset does not stop the others; the end shows each preset's summary, with every
# case it skipped and why, and names the ones that failed, and the exit status is 1 if any did.
set -eu
cd "$(dirname "$0")/.."

sh tools/install-missing.sh test cross

# Each cross target's tests run under qemu-user, in its preset linux-TARBALL.
presets="dev sanitize clang windows-x86 windows-x64"
presets="$presets $(sh targets/targets.sh tarball built=cross | sed 's/^/linux-/' | xargs)"

# Configures, builds and tests one preset with its workflow; its log and summary go to
# build/PRESET.log{,.summary}.
test_preset() {
  log=build/$1.log
  # The workflow's status gets past tee in a file.
  rm -f "$log.passed"
  # Each Python test lists its skips in the build's skipped/ (tests/testing.cmake).
  rm -rf "build/$1/skipped"
  { cmake --workflow --preset "$1" 2>&1 && : >"$log.passed"; } | tee "$log"
  sed -n '/tests passed/,$p' "$log" | sed '/^$/d' >"$log.summary"
  [ -s "$log.summary" ] || echo "failed before its tests, see $log" >"$log.summary"
  skipped "build/$1/skipped" >>"$log.summary"
  [ -f "$log.passed" ] || return 1
  # tests/testing.cmake registers the floor check with every test: a preset that did not pass
  # it may have lost tests unseen.
  grep -Eq '^ *[0-9]+/[0-9]+ Test +#[0-9]+: harness\.Registered \.+ +Passed' "$log" && return
  echo "harness.Registered did not pass, see $log" >>"$log.summary"
  return 1
}

# Every case the tests in FOLDER skipped, a line each: the test, the case and the reason.
skipped() { # FOLDER
  for file in "$1"/*; do
    [ -f "$file" ] || continue
    sed "s|^\([^\t]*\)\t\(.*\)|skipped: ${file##*/} \1: \2|" "$file"
  done | grep . || echo "skipped: none"
}

mkdir -p build
failed=""
for preset in $presets; do
  echo "=== $preset"
  test_preset "$preset" || failed="$failed $preset"
done
echo "=== bench"
rm -f build/bench.passed
{ sh bench/run.sh 2>&1 && : >build/bench.passed; } | tee build/bench.log
[ -f build/bench.passed ] || failed="$failed bench"

echo
# The fresh-machine check shows what follows this line of its test tries' logs.
echo "=== summary: each preset's tests, then the benchmark's figures"
for preset in $presets; do
  echo "=== $preset"
  cat "build/$preset.log.summary"
done
echo "=== bench"
grep -e '(target' -e 'targets' build/bench.log || echo "no figures, see build/bench.log"
if [ -n "$failed" ]; then
  echo "FAILED:$failed"
  exit 1
fi
echo "all passed: $presets bench"
