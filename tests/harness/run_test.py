"""Checks that tests/run.py passes a test file only when a case ran and none failed, and that
--classes names the classes whose cases unittest runs.

Usage: python3 -m unittest run_test, in this folder: run.py cannot be trusted with its own test.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from scratch import ROOT, write

RUN = os.path.join(ROOT, "tests", "run.py")

# Stub test files, by name: two classes with a case each, and a class with none.
PASSING = textwrap.dedent("""\
    import unittest
    class Passes(unittest.TestCase):
        def test_passes(self):
            pass
    class Other(unittest.TestCase):
        def test_passes_too(self):
            pass
    class Helper(unittest.TestCase):
        def check(self):
            pass
    """)
FILES = {
    "passing_test.py": PASSING,
    "failing_test.py": PASSING + textwrap.dedent("""\
    class Fails(unittest.TestCase):
        def test_fails(self):
            self.fail("as it must")
    """),
    "erring_test.py": PASSING + textwrap.dedent("""\
    class Errs(unittest.TestCase):
        def test_errs(self):
            raise OSError("as it must")
    """),
    # Every case renamed out of unittest's sight.
    "caseless_test.py": """\
    import unittest
    class Renamed(unittest.TestCase):
        def check_once_a_test(self):
            pass
    """,
    # unittest runs the cases of a class the file imports, as its own.
    "importing_test.py": """\
    from passing_test import Other
    import unittest
    class Own(unittest.TestCase):
        def test_own(self):
            pass
    """,
    "broken_test.py": "import no_such_module\n",
}


class RunPy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        for name, text in FILES.items():
            write(cls.folder.name, name, text)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_py(self, *args):
        # tool.HUNG_AFTER, written out: unittest runs this file from its folder, where tool.py
        # is not on the path.
        return subprocess.run([sys.executable, RUN, *args], cwd=self.folder.name,
                              capture_output=True, text=True, timeout=600)

    def test_status_says_whether_cases_ran_and_passed(self):
        cases = [
            # file, unittest arguments, status
            ("passing_test.py", [], 0),
            ("passing_test.py", ["Passes"], 0),
            ("passing_test.py", ["-k", "too"], 0),
            ("failing_test.py", [], 1),
            ("failing_test.py", ["Fails"], 1),
            ("erring_test.py", [], 1),
            ("caseless_test.py", [], 1),
            ("passing_test.py", ["Helper"], 1),  # a class asked for that has no case
            ("passing_test.py", ["Missing"], 1),
            ("passing_test.py", ["-k", "nothing_matches"], 1),
            ("broken_test.py", [], 1),
        ]
        for name, args, status in cases:
            with self.subTest(name, args=args):
                result = self.run_py(name, *args)
                self.assertEqual(result.returncode, status, result.stderr)

    def test_classes_are_those_unittest_runs(self):
        cases = [
            # file, classes (None: a failure)
            ("passing_test.py", ["Other", "Passes"]),
            ("failing_test.py", ["Fails", "Other", "Passes"]),
            ("importing_test.py", ["Other", "Own"]),
            ("caseless_test.py", None),
            ("broken_test.py", None),
        ]
        for name, classes in cases:
            with self.subTest(name):
                result = self.run_py("--classes", name)
                if classes is None:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                else:
                    self.assertEqual((result.stdout.split(), result.returncode), (classes, 0),
                                     result.stderr)
