"""Checks that tests/run.py passes a test file only when a case ran and none failed, and that
--classes names the classes whose cases unittest runs, and --classes-json the same of many files.

Usage: python3 -m unittest run_test, in this folder: run.py cannot be trusted with its own test.
"""
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from scratch import ROOT, write

sys.path.insert(0, os.path.join(ROOT, "tests"))
from tool import failures  # noqa: E402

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
    # Two folders' files that import a helper of the same name, each its own folder's.
    "a/helper.py": "import unittest\nclass FromA(unittest.TestCase):\n    def test_a(self):\n"
                   "        pass\n",
    "a/a_test.py": "from helper import FromA  # noqa: F401\n",
    "b/helper.py": "import unittest\nclass FromB(unittest.TestCase):\n    def test_b(self):\n"
                   "        pass\n",
    "b/b_test.py": "from helper import FromB  # noqa: F401\n",
    # A row of two that fails, beside a case that passes and one that errs.
    "rows_test.py": PASSING + textwrap.dedent("""\
    class Rows(unittest.TestCase):
        def test_rows(self):
            for row in ("a", "b"):
                with self.subTest(row=row):
                    self.assertEqual(row, "a", "only a")
        def test_errs(self):
            raise OSError("as it must")
    """),
}


# A table run row by row as a test file runs its tables, with its runners as they should be.
# A case below makes one wrong, replacing a line of it, and names what run.py must say.
TABLE = textwrap.dedent("""\
    import unittest
    from skips import NO_PRELOAD, OWN_LOCALTIME, skip
    from table import UNCOMPARED, Table
    ROWS = Table("name clock doubled negated", key="name", expect="doubled negated", rows=[
        (f"row {n}", "local-fails-silently" if n == 3 else str(n), 2 * n, -n)
        for n in range(6)])
    METHODS = Table("name number square", key="name", expect="square", method="test_{name}",
                    rows=[(f"n{n}", n, n * n) for n in range(4)])
    # One row for two columns: each made wrong in a run of its own.
    ONE = Table("name sum product", key="name", expect="sum product", rows=[("2 and 3", 5, 6)])
    # Half stated by the even rows alone (None: not compared), as the Windows cases state a log
    # for one check: each row runs alone, holding what it states.
    PARTS = Table("name number even half", key="name", expect="even half", method="test_{name}",
                  rows=[(f"p{n}", n, n % 2 == 0, n // 2 if n % 2 == 0 else None)
                        for n in range(4)])
    class Rows(unittest.TestCase):
        def test_rows(self):
            for row in ROWS:
                with ROWS.subtest(self, row):
                    if row.clock == "local-fails-silently" and SKIPS:
                        skip(self, OWN_LOCALTIME)
                    number = int(row.name.split()[1])
                    self.assertEqual((2 * number, -number), (row.doubled, row.negated))
    # The rows again, each skipped where the target takes no preload: held by the first case.
    class Again(unittest.TestCase):
        def test_again(self):
            for row in ROWS:
                with ROWS.subtest(self, row):
                    if SKIPS:
                        skip(self, NO_PRELOAD)
    class One(unittest.TestCase):
        def test_one(self):
            for row in ONE:
                with ONE.subtest(self, row):
                    self.assertEqual((2 + 3, 2 * 3), (row.sum, row.product))
    def square(self, row):
        self.assertEqual(row.number * row.number, row.square)
    def part(self, row):
        self.assertEqual(row.number % 2 == 0, row.even)
        if row.half is not None:
            self.assertEqual(row.number // 2, row.half)
    # A class of a test method for each row, which checks that row.
    def methods(name, table, check):
        def test(index):
            return lambda self: check(self, table.row(index))
        return type(name, (unittest.TestCase,), {table.method_of(row): test(index)
                                                 for index, row in enumerate(table.rows)})
    Methods = methods("Methods", METHODS, square)
    Parts = methods("Parts", PARTS, part)
    SKIPS = False
    ARGUMENTS = [("--skips", {"action": "store_true"})]
    """)
ROWS_CHECK = "(2 * number, -number), (row.doubled, row.negated)"
ROW_2_WRONG = "(2 * number, -number), (row.doubled, row.negated) if number != 2 else ()"
# (case, the line replaced, its replacement, run.py's arguments, TARVELIN_TARGET, status, what
# stderr must hold)
TABLE_CASES = [
    ("held", "", "", [], "", 0, ""),
    ("one method alone", "", "", ["Methods.test_n2"], "", 0, ""),
    ("a column not compared", "(2 * number, -number), (row.doubled, row.negated)",
     "2 * number, row.doubled", [], "", 1, "its negated made wrong, it still passed"),
    ("every subtest named after one row", "ROWS.subtest(self, row)",
     "ROWS.subtest(self, ROWS.rows[0])", [], "", 1, "ran for more than one row"),
    ("each subtest named after the next row", "ROWS.subtest(self, row)",
     "ROWS.subtest(self, ROWS.rows[(int(row.name[4]) + 1) % 6])", [], "", 1,
     "failed when only these rows were made wrong"),
    ("a column not compared, its rows skipped in another case",
     "(2 * number, -number), (row.doubled, row.negated)", "2 * number, row.doubled",
     ["--skips"], "static", 1, "its negated made wrong, it still passed"),
    ("a column of a one-row table not compared", "(2 + 3, 2 * 3), (row.sum, row.product)",
     "2 * 3, row.product", [], "", 1, "its sum made wrong, it still passed"),
    ("subtests opened past the table", "ROWS.subtest(self, row)", "self.subTest(name=row.name)",
     [], "", 1, "no test or subtest is named after a row of it"),
    ("a method that checks another row", "table.row(index)", "table.row(index - 1)", [], "", 1,
     "it still passed"),
    ("a row alone that leaves a column empty", "", "", ["-k", "p1"], "", 0, ""),
    ("a row alone, a column it states not compared",
     "self.assertEqual(row.number % 2 == 0, row.even)", "pass", ["Parts.test_p1"], "", 1,
     "its even made wrong, it still passed"),
    ("a column that some rows leave empty not compared", "if row.half is not None:",
     "if False:", [], "", 1, "its half made wrong, it still passed"),
    ("a column that no row states, its class run as CTest names it",
     "n // 2 if n % 2 == 0 else None", "None", ["Parts"], "", 1,
     "none that passed states its half: the column is never compared"),
    ("a column that no row states, every row picked by a word", "n // 2 if n % 2 == 0 else None",
     "None", ["-k", "test_p"], "", 1, "none that passed states its half"),
    ("a column that every row's wrong leaves uncompared", 'expect="sum product", rows',
     'expect="sum product", wrong={"sum": lambda row: UNCOMPARED}, rows', [], "", 1,
     "none that passed states its sum"),
    ("a column stated by rows that all skip", "if row.half is not None:",
     "if row.even and SKIPS:\n        skip(self, NO_PRELOAD)\n    if row.half is not None:",
     ["--skips"], "static", 1, "none that passed states its half"),
    ("a skip the target owns", "", "", ["--skips"], "static", 0, ""),
    ("a skip the target does not own", "", "", ["--skips"], "native", 1,
     "a reason of static targets, not of this one"),
    ("a skip widened past its rows", 'row.clock == "local-fails-silently" and SKIPS',
     "SKIPS", ["--skips"], "static", 1, "a row that reason does not cover"),
    ("a skip for a reason of its own", "skip(self, OWN_LOCALTIME)",
     'self.skipTest("not today")', ["--skips"], "static", 1,
     "a reason tests/skips.py does not give"),
    ("a skip of a whole case for a row's reason", "for row in ROWS:",
     "skip(self, OWN_LOCALTIME)\n        for row in ROWS:", [], "static", 1,
     "a row that reason does not cover"),
    ("a skip of a whole case for the target's reason", "for row in ROWS:",
     "skip(self, NO_PRELOAD)\n        for row in ROWS:", [], "static", 0, ""),
    # A word picks rows, as tools/test-case.py gives it, with another row made wrong.
    ("a row picked by a word", ROWS_CHECK, ROW_2_WRONG, ["--pick", "row 4"], "", 0,
     "    Rows.test_rows [name='row 4']: passed\n"),
    ("the wrong row picked by a word", ROWS_CHECK, ROW_2_WRONG, ["--pick", "row 2"], "", 1,
     "    Rows.test_rows [name='row 2']: failed\n"),
    ("a row picked by a capitalised word that is no class", ROWS_CHECK, ROW_2_WRONG,
     ["--pick", "Row 4"], "", 0, "    Again.test_again [name='row 4']: passed\n"),
    ("a row picked by its key as a failure names it", ROWS_CHECK, ROW_2_WRONG,
     ["--pick", "name='Row 4'"], "", 0, "    Rows.test_rows [name='row 4']: passed\n"),
    ("a case picked by a word of its name", ROWS_CHECK, ROW_2_WRONG, ["--pick", "test_one"], "",
     0, ""),
    ("a word that picks nothing", "", "", ["--pick", "Lord_Howe"], "", 1,
     "run.py: no class, case or row of stub_table_test.py holds Lord_Howe\n"),
    ("a row picked, a column it states not compared", ROWS_CHECK, "2 * number, row.doubled",
     ["--pick", "row 4"], "", 1, "its negated made wrong, it still passed"),
    ("a method picked by a capitalised word, a column it leaves empty", "", "",
     ["--pick", "P1"], "", 0, ""),
]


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

    def test_tables_are_held_and_skips_owned(self):
        for name, line, replacement, args, target, status, said in TABLE_CASES:
            with self.subTest(name):
                self.assertIn(line, TABLE)
                write(self.folder.name, "stub_table_test.py", TABLE.replace(line, replacement))
                skipped = os.path.join(self.folder.name, "skipped")
                # The stub changes within a second: no cached bytecode of an earlier one.
                env = dict(os.environ, TARVELIN_TARGET=target, TARVELIN_SKIPPED=skipped,
                           PYTHONDONTWRITEBYTECODE="1")
                result = subprocess.run([sys.executable, RUN, "stub_table_test.py", *args],
                                        cwd=self.folder.name, env=env, capture_output=True,
                                        text=True, timeout=600)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(said, result.stderr)
                # What run.py itself finds wrong it says in a line, not a traceback.
                if said.startswith("run.py:"):
                    self.assertNotIn("Traceback", result.stderr)
                with open(skipped) as f:
                    listed = f.read()
                if args == ["--skips"] and status == 0:
                    self.assertIn("Rows.test_rows [name='row 3']\tthe static program's "
                                  "localtime_r is the C library's own\n", listed)
                    self.assertEqual(listed.count("\ta static program takes no preload\n"),
                                     6, listed)  # a line for each row

    def test_failures_are_named_with_their_messages_alone(self):
        # What a test that runs another test's cases shows of them when they fail.
        result = self.run_py("rows_test.py")
        self.assertEqual(failures(result.stderr), textwrap.dedent("""\
            ERROR: test_errs (rows_test.Rows.test_errs)
            OSError: as it must

            FAIL: test_rows (rows_test.Rows.test_rows) (row='b')
            AssertionError: 'b' != 'a'
            - b
            + a
             : only a"""), result.stderr)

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

    def test_classes_of_many_files_are_each_file_s_alone(self):
        # What the configure asks once for every test file: each file loads as it would alone.
        names = [name for name in FILES if name.endswith("_test.py")]
        found = json.loads(self.run_py("--classes-json", *names).stdout)
        self.assertEqual(sorted(found), sorted(names))
        for name in names:
            with self.subTest(name):
                alone = self.run_py("--classes", name)
                if alone.returncode == 0:
                    self.assertEqual(found[name], {"classes": alone.stdout.split()})
                else:
                    self.assertEqual(list(found[name]), ["error"])
                    self.assertIn(alone.stderr.strip().splitlines()[-1], found[name]["error"])
