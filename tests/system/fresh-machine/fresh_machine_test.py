"""Checks that fresh-machine.sh tries each Debian package of the release in every root that its
target's row of targets/targets.txt names, and stops before it makes any root when a row names
a root it cannot read.

Usage: run.py system/fresh-machine/fresh_machine_test.py SOURCE_DIR [unittest arguments]
"""
import os
import re
import subprocess
import tempfile
import unittest

import targets
import tool
from table import Table

SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {"type": os.path.abspath})]
SCRIPT = "tests/system/fresh-machine.sh"
TABLE = "targets/targets.txt"

# (name, the last packaged row's roots (None: as they are), status, what stderr names (None: the
# tries are listed))
ROOTS = Table("name roots status named", key="name", expect="status named", rows=[
    ("the table as it is", None, 0, None),
    ("a root with no zone", "trixie", 2, "is not RELEASE:ZONE"),
    ("a root with no release", "America/Anchorage", 2, "is not RELEASE:ZONE"),
])


class InstallRoots(unittest.TestCase):
    def list_tries(self, roots=None):
        """fresh-machine.sh --list in a copy of the tree, the last packaged row of the
        targets' table given roots (None: as it is)."""
        packaged = [row for row in targets.read() if targets.roots(row)][-1]
        with open(os.path.join(SOURCE, TABLE)) as f:
            table = f.read()
        if roots is not None:
            line = re.compile(rf"^({re.escape(packaged.debian)} .*\| *){re.escape(packaged.deb)}"
                              r" *$", re.M)
            self.assertRegex(table, line)
            table = line.sub(lambda match: match.group(1) + roots, table)
        with tempfile.TemporaryDirectory() as tree:
            tool.checkout(SOURCE, tree, 0o022)
            with open(os.path.join(tree, TABLE), "w") as f:
                f.write(table)
            return subprocess.run(["bash", os.path.join(tree, SCRIPT), "--list"],
                                  capture_output=True, text=True, timeout=tool.HUNG_AFTER)

    def test_each_package_in_each_of_its_roots(self):
        for row in ROOTS:
            with ROOTS.subtest(self, row):
                result = self.list_tries(row.roots)
                self.assertEqual(result.returncode, row.status, result.stdout + result.stderr)
                if row.named:
                    self.assertIn(row.named, result.stderr)
                    self.assertEqual(result.stdout, "", "tries listed before the check")
                else:
                    tried = re.findall(r"^install-(\S+)-(\S+) .*, in (\S+)$", result.stdout,
                                       re.M)
                    self.assertEqual(sorted(tried),
                                     sorted((target.debian, *root) for target in targets.read()
                                            for root in targets.roots(target)))
