"""Checks that a case fails, rather than skips, when the build gives what it needs and its
command line lacks it: the process tests of a program that takes preloads, natively, without
libfaketime or the output faults; the portable program's oldest processors without a processor.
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
from tool import HUNG_AFTER

PROGRAM = FAKE_CLOCK = FAULT_IO = LIBFAKETIME = PORTABLE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("program", {}), ("fake_clock", {}), ("fault_io", {}), ("libfaketime", {}),
             ("portable", {})]


def run(test, *args):
    return subprocess.run([sys.executable, os.path.join(ROOT, "tests", "run.py"),
                           os.path.join(ROOT, "tests", test), *args], capture_output=True,
                          text=True, timeout=HUNG_AFTER)


class Required(unittest.TestCase):
    def test_a_case_without_what_it_needs_fails(self):
        clock, faults = ["--clock", FAKE_CLOCK], ["--faults", FAULT_IO]
        faketime = ["--faketime", LIBFAKETIME]
        process = ("process/process_test.py", PROGRAM)
        cases = [
            # test file and arguments, status, what stderr says
            ((*process, *clock, *faults, *faketime, "Clock.test_libfaketime_agrees"), 0, ""),
            ((*process, *clock, *faults, "Clock.test_libfaketime_agrees"), 1,
             "no libfaketime given"),
            ((*process, *clock, *faults, *faketime, "Faults.test_output_faults"), 0, ""),
            ((*process, *clock, *faketime, "Faults.test_output_faults"), 1,
             "no output faults given"),
            (("portable/portable_test.py", PORTABLE, "--source", ROOT, "--cmake", "cmake",
              "OldestProcessor"), 1, "no processor given"),
        ]
        for args, status, said in cases:
            with self.subTest(args[-1], args=args[1:-1]):
                result = run(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(said, result.stderr)
