"""Checks that readme-command.sh finds a README's commands by their marks alone.

Usage: run.py system/readme_command_test.py [unittest arguments]
"""
import os
import subprocess
import tempfile
import textwrap
import unittest

from table import Table

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "readme-command.sh")

# A README with an example set in before the marked command, as a writer might add one.
README = textwrap.dedent("""\
    ## Quick start

    For example:

        echo not this one

    <!-- command: run -->

        sh tools/build-and-run.sh

    <!-- command: install -->

        tar -xzf a.tar.gz
        install -D a /usr/local/bin/a

    Then:

        echo nor this one
    """)


def command(name, readme=None):
    args = ["sh", SCRIPT, name] + ([readme] if readme else [])
    return subprocess.run(args, capture_output=True, text=True)


# (mark, what the stub README's block holds)
BLOCKS = Table("name expected", key="name", expect="expected", rows=[
    ("run", "sh tools/build-and-run.sh\n"),
    ("install", "tar -xzf a.tar.gz\ninstall -D a /usr/local/bin/a\n"),
])
# (mark, how the project README's block starts): the quick start, and what fresh-machine.sh and
# the install test build, install and remove with.
STARTS = Table("name starts", key="name", expect="starts", rows=[
    ("run", "sh tools/"), ("test", "sh tools/"), ("tarball-install", "tar -xzf "),
    ("tarball-remove", "rm -f "), ("deb-install", "apt install ./"), ("deb-remove", "apt purge "),
    ("source-build", "cmake --preset "),
    ("source-install", "cmake --install "), ("source-remove", "rm -f "),
])


class Marks(unittest.TestCase):
    def test_the_marked_block_whatever_comes_before_or_after(self):
        with tempfile.NamedTemporaryFile("w", suffix=".md") as readme:
            readme.write(README)
            readme.flush()
            for row in BLOCKS:
                with BLOCKS.subtest(self, row):
                    result = command(row.name, readme.name)
                    self.assertEqual((result.stdout, result.returncode), (row.expected, 0))

    def test_a_mark_missing_or_twice_is_an_error(self):
        with tempfile.NamedTemporaryFile("w", suffix=".md") as readme:
            readme.write(README + "<!-- command: run -->\n\n    echo again\n")
            readme.flush()
            for name in ("run", "nowhere"):
                with self.subTest(name):
                    result = command(name, readme.name)
                    self.assertEqual((result.stdout, result.returncode), ("", 1))
                    self.assertIn("not once", result.stderr)

    def test_the_projects_readme_marks_what_the_checks_run(self):
        for row in STARTS:
            with STARTS.subtest(self, row):
                result = command(row.name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(row.starts), result.stdout)
