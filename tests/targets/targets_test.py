"""Checks what follows from the targets' table (targets/targets.txt) and is written down: the
presets it gives, as committed, and the README's rows of the files a release ships.

Usage: run.py targets/targets_test.py SOURCE_DIR [unittest arguments]
"""
import os
import re
import subprocess
import unittest

import targets
from tool import HUNG_AFTER, presets, release_rows

SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {"type": os.path.abspath})]
# The Debian releases the install roots are made of, by the number the README gives them.
DEBIAN = {"bookworm": 12, "trixie": 13}


class Presets(unittest.TestCase):
    def test_committed_as_the_table_gives_them(self):
        with open(os.path.join(SOURCE, "targets", "presets.json")) as f:
            self.assertEqual(f.read(), targets.presets_text(),
                             "the table changed: python3 targets/targets.py presets")

    def test_cmake_reads_each_targets_presets(self):
        listed = subprocess.run(["cmake", "--list-presets=all"], cwd=SOURCE, text=True,
                                capture_output=True, timeout=HUNG_AFTER)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        names = set(re.findall(r'^  "([^"]+)"', listed.stdout, re.M))
        # The test command and the release run each as a workflow.
        workflows = {w["name"] for w in presets(SOURCE, "workflowPresets")}
        for row in targets.read():
            wanted = [f"portable-{row.tarball}"] + ([f"linux-{row.tarball}"]
                                                    if row.built == "cross" else [])
            for name in wanted:
                with self.subTest(name):
                    self.assertIn(name, names)
                    self.assertIn(name, workflows)


def readme_rows():
    """The README's rows of the release's files, as {file name with VERSION: what it is for}."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        rows = release_rows(f.read())
    return {re.sub(r"\d+(\.\d+)+", "VERSION", name): said for name, said in rows}


class Readme(unittest.TestCase):
    def test_a_row_for_each_tarball_and_package_of_the_table(self):
        rows = readme_rows()
        shipped = {}  # each file a target ships: what its README row must name
        for row in targets.read():
            shipped[f"tarvelin-VERSION-linux-{row.tarball}.tar.gz"] = {row.oldest}
            if targets.roots(row):
                shipped[f"tarvelin_VERSION_{row.debian}.deb"] = {
                    row.oldest, *(f"Debian {DEBIAN[release]}" for release, _ in targets.roots(row))}
        linux = [name for name in rows
                 if name.endswith((".deb", ".tar.gz")) and name != "tarvelin-VERSION.tar.gz"]
        self.assertEqual(sorted(linux), sorted(shipped))
        for name, names in shipped.items():
            # "Debian 12 and 13" names both.
            said = re.sub(r"Debian (\d+) and (\d+)", r"Debian \1, Debian \2", rows[name])
            for each in sorted(names):
                with self.subTest(name, named=each):
                    self.assertIn(each, said)
