"""Checks that .ci/run fails when either of its steps does: a scratch copy of it, with stubs for
the fresh-machine check, the 32-bit guest and the install of their tools at their paths, each
passing or failing as the case says. And that the README's test command runs in the fresh-machine
check's tries alone, not on the host.

Usage: run.py harness/ci_test.py [unittest arguments]
"""
import os
import subprocess
import tempfile
import unittest

from scratch import ROOT, copy, write
from table import Table
from tool import HUNG_AFTER

# A step that says what it is and ends with the status its variable gives.
STEP = """\
    echo "stub {name} ran"
    exit "${{{variable}:-0}}"
    """
STEPS = {"tools/install-missing.sh": "INSTALL_STATUS",
         "tests/system/fresh-machine.sh": "FRESH_STATUS",
         "tests/system/windows-x86-guest.sh": "GUEST_STATUS"}


# A README whose test command says so, were it run on the host.
README = """\
    <!-- command: test -->

        echo "stub test command ran"
    """


def ci(statuses):
    """Runs the copy of .ci/run with the steps ending with statuses (by variable)."""
    with tempfile.TemporaryDirectory() as tree:
        copy(tree, ".ci/run", "tools/lib/cpu-seconds.sh", "tests/system/readme-command.sh")
        write(tree, "README.md", README)
        for path, variable in STEPS.items():
            write(tree, path, STEP.format(name=os.path.basename(path), variable=variable))
        env = dict(os.environ, **{variable: statuses.get(variable, "0")
                                  for variable in STEPS.values()})
        return subprocess.run(["bash", os.path.join(tree, ".ci", "run")], env=env,
                              capture_output=True, text=True, timeout=HUNG_AFTER)


# The steps' statuses, whether CI passes, what its table says of each step.
STATUSES = Table("statuses passes steps", key="statuses", expect="passes steps", rows=[
    ({}, True, ["passed", "passed"]),
    ({"FRESH_STATUS": "3"}, False, ["FAILED (3)", "passed"]),
    ({"GUEST_STATUS": "1"}, False, ["passed", "FAILED (1)"]),
    ({"FRESH_STATUS": "1", "GUEST_STATUS": "2"}, False, ["FAILED (1)", "FAILED (2)"]),
])


class Ci(unittest.TestCase):
    def test_status_fails_when_a_step_does(self):
        for row in STATUSES:
            with STATUSES.subtest(self, row):
                result = ci(row.statuses)
                self.assertEqual(result.returncode == 0, row.passes,
                                 result.stdout + result.stderr)
                for name in ("fresh-machine.sh", "windows-x86-guest.sh"):
                    self.assertIn(f"stub {name} ran", result.stdout)
                self.assertNotIn("stub test command ran", result.stdout)
                shown = [line.split() for line in result.stdout.splitlines()[-2:]]
                self.assertEqual([step[0] for step in shown],
                                 ["fresh-machine", "windows-x86-guest"])
                self.assertEqual([" ".join(step[5:]) for step in shown], row.steps)

    def test_no_check_runs_without_its_tools(self):
        result = ci({"INSTALL_STATUS": "1"})
        self.assertNotEqual(result.returncode, 0)
        self.assertNotIn("stub fresh-machine.sh ran", result.stdout)

    def test_fresh_roots_run_the_test_command(self):
        # The only place CI runs the README's test command: a try for each Debian release.
        result = subprocess.run(["bash", os.path.join(ROOT, "tests/system/fresh-machine.sh"),
                                 "--list"], capture_output=True, text=True, timeout=HUNG_AFTER)
        tries = [line.split()[0] for line in result.stdout.splitlines()]
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("bookworm-test", "trixie-test"):
            with self.subTest(name):
                self.assertIn(name, tries)
