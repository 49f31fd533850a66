"""Checks that fresh-machine.sh stops before it makes any root when a Debian package the release
builds has no root to be installed in: the check's table of install roots against the
architectures tools/lib/release-build.sh cross-builds for.

Usage: run.py system/fresh-machine/fresh_machine_test.py SOURCE_DIR [unittest arguments]
"""
import os
import re
import subprocess
import tempfile
import unittest

import tool
from table import Table

SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {"type": os.path.abspath})]
SCRIPT = "tests/system/fresh-machine.sh"
BUILD = "tools/lib/release-build.sh"
CROSS = re.compile(r'^cross_arches="([^"]*)"$', re.M)


# (name, cross_arches (None: as it is; "": no such line), status, what stderr names (None: the
# tries are listed))
CROSS_ARCHES = Table("name cross status named", key="name", expect="status named", rows=[
    ("the release as it is", None, 0, None),
    ("a new architecture without a root", "arm64 armel armhf i386 riscv64", 2, "armel"),
    ("no cross_arches to read", "", 2, "cross_arches"),
])


class InstallRoots(unittest.TestCase):
    def list_tries(self, cross=None):
        """fresh-machine.sh --list in a copy of the tree, with release-build.sh's
        cross_arches line made to say cross (None: as it is; "": no such line)."""
        with open(os.path.join(SOURCE, BUILD)) as f:
            build = f.read()
        self.assertRegex(build, CROSS)
        if cross == "":
            build = CROSS.sub("", build)
        elif cross is not None:
            build = CROSS.sub(f'cross_arches="{cross}"', build)
        with tempfile.TemporaryDirectory() as tree:
            tool.checkout(SOURCE, tree, 0o022)
            with open(os.path.join(tree, BUILD), "w") as f:
                f.write(build)
            return subprocess.run(["bash", os.path.join(tree, SCRIPT), "--list"],
                                  capture_output=True, text=True, timeout=tool.HUNG_AFTER)

    def test_every_package_needs_a_root(self):
        for row in CROSS_ARCHES:
            with CROSS_ARCHES.subtest(self, row):
                result = self.list_tries(row.cross)
                self.assertEqual(result.returncode, row.status, result.stdout + result.stderr)
                if row.named:
                    self.assertIn(row.named, result.stderr)
                    self.assertEqual(result.stdout, "", "tries listed before the check")
                else:
                    self.assertIn("install-", result.stdout)
