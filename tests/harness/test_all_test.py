"""Checks that tools/test-all.sh runs every test preset and fails when one does: in a scratch
copy of the tree whose cmake, tools/install-missing.sh and bench/run.sh are stubs, the cmake
failing for a chosen preset and noting each preset it was asked to run.

Usage: run.py harness/test_all_test.py [unittest arguments]
"""
import os
import subprocess
import tempfile
import unittest

from scratch import ROOT, copy, write
from table import Table
from tool import HUNG_AFTER, presets

# The workflow of a preset: CTest's lines for the floor check and the summary, and the failure
# of a test where FAILING names the preset; the floor check is left out where UNCHECKED does.
CMAKE = """\
    #!/bin/sh
    [ "$1 $2" = "--workflow --preset" ] || { echo "stub cmake: $*" >&2; exit 2; }
    echo "$3" >>"$CALLS"
    # What run.py leaves of a test's skips, for the preset SKIPPING.
    if [ "$3" = "$SKIPPING" ]; then
      mkdir -p "build/$3/skipped" && : >"build/$3/skipped/unit.Passes"
      printf 'Clock.test_zone [zone=1]\tno reason\n' >"build/$3/skipped/process.Clock"
    fi
    [ "$3" = "$UNCHECKED" ] ||
      echo "1/2 Test #1: harness.Registered ...............   Passed    0.15 sec"
    if [ "$3" = "$FAILING" ]; then
      echo "2/2 Test #2: process.Clock ....................***Failed    0.15 sec"
      echo "50% tests passed, 1 tests failed out of 2"
      exit 8
    fi
    echo "2/2 Test #2: process.Clock ....................   Passed    0.15 sec"
    echo "100% tests passed, 0 tests failed out of 2"
    """
# What the stubs read, each empty unless the case sets it.
CMAKE_ENV = ("FAILING", "UNCHECKED", "BENCH_FAILS", "SKIPPING")
BENCH = """\
    #!/bin/sh
    echo "instruction targets met"
    [ -z "$BENCH_FAILS" ]
    """


def tested_presets():
    """Every workflow preset with a test step, but fast, which tests a part of dev's build."""
    return sorted(w["name"] for w in presets(ROOT, "workflowPresets")
                  if w["name"] != "fast" and any(s["type"] == "test" for s in w["steps"]))


PRESETS = tested_presets()
CROSS = next(name for name in PRESETS if name.startswith("linux-"))  # a cross target's
NONE = ["skipped: none"]
# (the stubs' environment, status, what the last line says: all passed, or which failed, and
# what the summary shows of dev's skips)
RUNS = Table("env status said named skipped", key="env", expect="status said named skipped",
             rows=[
                 ({}, 0, "all passed", [*PRESETS, "bench"], NONE),
                 ({"FAILING": "dev"}, 1, "FAILED", ["dev"], NONE),
                 ({"FAILING": PRESETS[-1]}, 1, "FAILED", [PRESETS[-1]], NONE),
                 ({"UNCHECKED": CROSS}, 1, "FAILED", [CROSS], NONE),
                 ({"BENCH_FAILS": "1"}, 1, "FAILED", ["bench"], NONE),
                 ({"SKIPPING": "dev"}, 0, "all passed", [*PRESETS, "bench"],
                  ["skipped: process.Clock Clock.test_zone [zone=1]: no reason"]),
             ])


def skips_shown(output, preset):
    """The lines of the closing summary that show the preset's skips."""
    summary = output[output.index("=== summary"):].splitlines()
    section = summary[summary.index(f"=== {preset}") + 1:]
    end = next((n for n, line in enumerate(section) if line.startswith("===")), len(section))
    return [line for line in section[:end] if line.startswith("skipped:")]


class TestAll(unittest.TestCase):
    def test_every_preset_runs_and_any_failure_fails(self):
        self.assertIn("dev", PRESETS)
        for row in RUNS:
            env, status, said, named, skipped = row
            with RUNS.subtest(self, row), tempfile.TemporaryDirectory() as tree:
                copy(tree, "tools/test-all.sh", "targets/targets.sh", "targets/targets.txt")
                write(tree, "tools/install-missing.sh", "exit 0\n")
                write(tree, "bench/run.sh", BENCH)
                write(tree, "stubs/cmake", CMAKE, executable=True)
                calls = os.path.join(tree, "calls")
                result = subprocess.run(
                    ["sh", os.path.join(tree, "tools", "test-all.sh")], capture_output=True,
                    text=True, timeout=HUNG_AFTER, env=dict(
                        os.environ, PATH=f"{tree}/stubs:{os.environ['PATH']}", CALLS=calls,
                        **{name: env.get(name, "") for name in CMAKE_ENV}))
                said_last, _, named_last = result.stdout.splitlines()[-1].partition(":")
                self.assertEqual((result.returncode, said_last, sorted(named_last.split())),
                                 (status, said, sorted(named)), result.stdout + result.stderr)
                with open(calls) as f:
                    self.assertEqual(sorted(f.read().split()), PRESETS)
                self.assertEqual(skips_shown(result.stdout, "dev"), skipped)

