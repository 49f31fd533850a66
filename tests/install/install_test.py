"""Installs a build with cmake --install and checks the tree it makes.

Usage: install_test.py BUILD_DIR [unittest arguments]
"""
import os
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tool import output  # noqa: E402

BUILD = ""


class Install(unittest.TestCase):
    def test_install_tree(self):
        with tempfile.TemporaryDirectory() as prefix:
            output("cmake", "--install", BUILD, "--prefix", prefix)
            program = os.path.join(prefix, "bin", "tarvelin")
            self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/man/man1/tarvelin.1.gz")))



if __name__ == "__main__":
    BUILD = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
