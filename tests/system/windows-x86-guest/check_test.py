"""Checks that check.py passes what the guest wrote only when every case of the table passed,
Wine's prefix was made, and no result is missing or unknown: result folders written here, as
the guest's init.sh writes them, for the table's cases.

Usage: run.py system/windows-x86-guest/check_test.py [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "windows"))
import cases  # noqa: E402
from expected_line import line_for, local_time  # noqa: E402
from table import Table  # noqa: E402
from tool import HUNG_AFTER  # noqa: E402

BEFORE, AFTER = "1704067200.100000000", "1704067200.600000000"


def passing_files(case):
    """The files of a run of case that passes, by name below its folder."""
    line = (line_for(local_time(BEFORE, case.zone)) + cases.CRLF).encode()
    # What copy says of its work is not checked.
    kept = {"now": line, "batch": line, "exact": (case.text + cases.CRLF).encode(), "named": b""}
    files = {"zone": case.zone.encode(), "before": BEFORE.encode(), "after": AFTER.encode(),
             "status": b"1" if case.check == "fails" else b"0",
             "stderr": (case.text + cases.CRLF).encode() if case.check == "fails" else b""}
    if case.stdout == "kept":
        files["stdout"] = kept[case.check]
    if case.check == "batch":
        files["cwd/LOG.TXT"] = line * 2
    if case.check == "named":
        files["cwd/LOG.TXT"] = files[f"cwd/LOG-{case.text}.TXT"] = line
    return files


def write_results(folder, rows, changes):
    """What a guest that passed every case writes into folder, then the changes: files by path
    below folder, written with their bytes, or removed where None."""
    files = {"prefix/status": b"0", "results/done": b""}
    for case in rows:
        files.update({f"results/{case.name}/{name}": data
                      for name, data in passing_files(case).items()})
    files.update(changes)
    for path, data in files.items():
        if data is not None:
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "wb") as f:
                f.write(data)


ROWS = cases.read()
FIRST = ROWS[0].name
NAMED = next(case for case in ROWS if case.check == "named")
# (name, the cases whose results are written, what then changes in them, status)
WRITTEN = Table("name written changes status", key="name", expect="status", rows=[
    ("every case passed", ROWS, {}, 0),
    ("the first case failed", ROWS, {f"results/{FIRST}/status": b"2"}, 1),
    ("a case left no status", ROWS, {f"results/{FIRST}/status": None}, 1),
    ("no results at all", [], {}, 1),
    ("no prefix status", ROWS, {"prefix/status": None}, 1),
    ("the prefix failed", ROWS, {"prefix/status": b"53"}, 1),
    ("a result no case names", ROWS, {"results/unknown/status": b"0"}, 1),
    ("a copy named with the hour's space", ROWS,
     {f"results/{NAMED.name}/cwd/LOG-{NAMED.text}.TXT": None,
      f"results/{NAMED.name}/cwd/LOG-{NAMED.text.replace('-0', '- ')}.TXT":
          passing_files(NAMED)["cwd/LOG.TXT"]}, 1),
])


class Results(unittest.TestCase):
    def test_passes_only_when_all_passed(self):
        for row in WRITTEN:
            with WRITTEN.subtest(self, row), tempfile.TemporaryDirectory() as folder:
                write_results(folder, row.written, row.changes)
                result = subprocess.run([sys.executable, os.path.join(HERE, "check.py"), folder,
                                         cases.TABLE], capture_output=True, text=True,
                                        timeout=HUNG_AFTER)
                self.assertEqual(result.returncode, row.status, result.stdout + result.stderr)
