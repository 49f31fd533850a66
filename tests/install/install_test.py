"""Installs a build with cmake --install, as the README says, and removes it again.

Usage: install_test.py SOURCE_DIR BUILD_DIR [unittest arguments]
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tool import output  # noqa: E402

SOURCE = BUILD = ""
INSTALLED = ["bin/tarvelin", "share/doc/tarvelin/LICENSE", "share/man/man1/tarvelin.1.gz"]


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, _, names in os.walk(folder) for name in names)


class Install(unittest.TestCase):
    def test_stripped_install_and_its_removal(self):
        with tempfile.TemporaryDirectory() as prefix:
            output("cmake", "--install", BUILD, "--prefix", prefix, "--strip")
            self.assertEqual(files_under(prefix), INSTALLED)
            program = os.path.join(prefix, "bin", "tarvelin")
            self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR)
            self.assertNotIn(".symtab", output("readelf", "-W", "--section-headers", program))
            with open(os.path.join(prefix, INSTALLED[1])) as installed, \
                    open(os.path.join(SOURCE, "LICENSE")) as licence:
                self.assertEqual(installed.read(), licence.read())

            # The removal the README gives: every file the install made, from its manifest.
            manifest = os.path.join(BUILD, "install_manifest.txt")
            with open(manifest) as f:
                self.assertEqual(sorted(f.read().splitlines()),
                                 [os.path.join(prefix, name) for name in INSTALLED])
            subprocess.run(f"xargs -d '\\n' rm -f -- < {manifest}", shell=True, check=True)
            self.assertEqual(files_under(prefix), [])


if __name__ == "__main__":
    SOURCE, BUILD = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
