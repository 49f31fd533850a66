"""Checks that a case fails, rather than skips, when the build gives what it needs and its
command line lacks it: the process tests of a program that takes preloads, natively, without
libfaketime or the output faults; the portable program's oldest processors without its target.
An argument dropped from a registration would otherwise leave its cases skipped and the test
passed.

Usage: run.py harness/required_test.py PROGRAM FAKE_CLOCK FAULT_IO LIBFAKETIME PORTABLE
                 [unittest arguments]
"""
import os
import subprocess
import sys
import unittest

from scratch import ROOT
from table import Table
from tool import HUNG_AFTER, failures

PROGRAM = FAKE_CLOCK = FAULT_IO = LIBFAKETIME = PORTABLE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("program", {}), ("fake_clock", {}), ("fault_io", {}), ("libfaketime", {}),
             ("portable", {})]


def run(test, *args):
    return subprocess.run([sys.executable, os.path.join(ROOT, "tests", "run.py"),
                           os.path.join(ROOT, "tests", test), *args], capture_output=True,
                          text=True, timeout=HUNG_AFTER)


# (name, the test file, the arguments given of those it takes, its case, status, what stderr
# says): a case that the build gives what it needs runs; one without it fails.
REQUIRED = Table("name file given case status said", key="name", expect="status said", rows=[
    ("libfaketime given", "process", "clock faults faketime", "Clock.test_libfaketime_agrees",
     0, ""),
    ("no libfaketime", "process", "clock faults", "Clock.test_libfaketime_agrees", 1,
     "no libfaketime given"),
    ("output faults given", "process", "clock faults faketime", "Faults.test_output_faults", 0,
     ""),
    ("no output faults", "process", "clock faketime", "Faults.test_output_faults", 1,
     "no output faults given"),
    ("no target", "portable", "source cmake", "OldestProcessor", 1,
     "the build's target has no row in targets/targets.txt"),
])


class Required(unittest.TestCase):
    def test_a_case_without_what_it_needs_fails(self):
        files = {"process": ("process/process_test.py", PROGRAM),
                 "portable": ("portable/portable_test.py", PORTABLE)}
        arguments = {"clock": ["--clock", FAKE_CLOCK], "faults": ["--faults", FAULT_IO],
                     "faketime": ["--faketime", LIBFAKETIME], "source": ["--source", ROOT],
                     "cmake": ["--cmake", "cmake"]}
        for row in REQUIRED:
            with REQUIRED.subtest(self, row):
                given = [arg for name in row.given.split() for arg in arguments[name]]
                result = run(*files[row.file], *given, row.case)
                said = failures(result.stderr)
                self.assertEqual(result.returncode, row.status, f"the run's failures:\n{said}")
                self.assertTrue(row.said in result.stderr, f"{row.said!r} not said:\n{said}")
