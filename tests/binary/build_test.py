"""Builds the release preset as a user or a packager would, with flags from outside, and checks
that the build succeeds, the program runs and stays fortified.

Usage: run.py binary/build_test.py SOURCE_DIR [unittest arguments]
"""
import json
import os
import re
import subprocess
import tempfile
import unittest

from expected_line import matcher
from table import Table
from tool import output

SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {})]

# (name, CFLAGS and CXXFLAGS, the fortify level the program must be built with)
CASES = Table("name flags level", key="name", expect="level", rows=[
    # As Ubuntu's compiler predefines it, and as dpkg-buildflags may pass it.
    ("fortify level 3 from the flags", "-D_FORTIFY_SOURCE=3", "3"),
    # A stand-in for whatever a newer compiler warns about: a warning, never an error.
    ("a flag that makes the compiler warn", "-DX=1 -DX=2", "2"),
])


class ReleaseBuild(unittest.TestCase):
    def test_builds_runs_and_is_fortified(self):
        for row in CASES:
            _, flags, level = row
            with CASES.subtest(self, row), tempfile.TemporaryDirectory() as build:
                env = dict(os.environ, CFLAGS=flags, CXXFLAGS=flags)
                log = output("cmake", "--preset", "release", "-B", build, cwd=SOURCE, env=env)
                log += output("cmake", "--build", build, env=env)
                self.assertNotIn('"_FORTIFY_SOURCE" redefined', log)
                with open(os.path.join(build, "compile_commands.json")) as f:
                    commands = [c["command"] for c in json.load(f)]
                levels = {m for c in commands for m in re.findall(r"-D_FORTIFY_SOURCE=(\d)", c)}
                self.assertEqual(levels, {level}, "one level, the system's own if it has one")

                program = os.path.join(build, "tarvelin")
                result = subprocess.run([program], capture_output=True)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertRegex(result.stdout, matcher())
                # Only fortification is asked here; binary_test.py checks the rest.
                check = subprocess.run(["hardening-check", program], capture_output=True, text=True)
                self.assertRegex(check.stdout, r"Fortify Source functions: yes")
