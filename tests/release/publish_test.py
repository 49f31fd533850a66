"""The release command's last step, tools/lib/release-dist.sh publish, on stand-ins for what the
build makes: a release is the files README.md's table lists, every one in SHA256SUMS, and it
takes the place of an earlier release alone.

Usage: run.py release/publish_test.py SOURCE_DIR [unittest arguments]
SOURCE_DIR is a clone; its committed README.md names the release's files.
"""
import os
import re
import subprocess
import tempfile
import unittest

from table import Table
from tool import make_tree, output, release_files, snapshot

SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {})]
SCRIPT = os.path.join("tools", "lib", "release-dist.sh")
# An earlier release's folder, the one a release may replace.
EARLIER = {"tarvelin_4.0.4.0_amd64.deb": "an earlier release\n",
           "SHA256SUMS": "0" * 64 + "  tarvelin_4.0.4.0_amd64.deb\n"}


def write(folder, names, text="made by the build: {}\n"):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "w") as f:
            f.write(text.format(name))


# (name, what the build made, what the folder holds, status, what the message says), made by
# the case from the files the README lists.
OTHERS = Table("name built before status said", [], key="name", expect="status said")


class Publish(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.files = release_files(output("git", "-C", SOURCE, "show", "HEAD:README.md"))
        # The table names the source tarball, which the release command packs on its own.
        self.source = [name for name in self.files if re.fullmatch(r"tarvelin-[\d.]+\.tar\.gz",
                                                                   name)]
        self.assertEqual(len(self.source), 1, self.files)
        self.built = [name for name in self.files if name not in self.source]
        self.tarball = os.path.join(self.work.name, self.source[0])
        write(self.work.name, self.source)

    def publish(self, built, dist):
        folder = tempfile.mkdtemp(dir=self.work.name)
        write(folder, built)
        return subprocess.run(["sh", SCRIPT, "publish", self.tarball, folder, dist], cwd=SOURCE,
                              capture_output=True, text=True)

    def test_the_files_the_readme_lists_each_in_sha256sums(self):
        # Into a new folder, an empty one, and one with an earlier release, whose files go.
        for name, before in [("new", None), ("empty", {}), ("an earlier release", EARLIER)]:
            with self.subTest(name):
                dist = os.path.join(self.work.name, name, "dist")
                if before is not None:
                    make_tree(dist, before)
                result = self.publish(self.built, dist)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(sorted(os.listdir(dist)), sorted(self.files + ["SHA256SUMS"]))
                with open(os.path.join(dist, "SHA256SUMS")) as f:
                    listed = [line.split("  ", 1)[1] for line in f.read().splitlines()]
                self.assertEqual(sorted(listed), sorted(self.files))
                output("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=dist)

    def test_other_files_stop_it_and_change_nothing(self):
        user = dict(EARLIER, **{"tax-2026.pdf": "the user's own\n"})
        missing = self.built[1:]
        OTHERS.fill([
            ("a file the README lists is missing", missing, EARLIER, 1, f"-{self.built[0]}"),
            ("a file it does not list", self.built + ["tarvelin-extra.zip"], EARLIER, 1,
             "+tarvelin-extra.zip"),
            ("a hidden file it does not list", self.built + [".buildinfo"], EARLIER, 1,
             "+.buildinfo"),
            # As many files as the README lists, not the same.
            ("a file it does not list in place of one it lists",
             missing + ["tarvelin-extra.zip"], EARLIER, 1, f"-{self.built[0]}"),
            ("the folder holds the user's files", self.built, user, 2, "tax-2026.pdf"),
        ])
        for row in OTHERS:
            name, built, before, status, said = row
            with OTHERS.subtest(self, row):
                dist = os.path.join(self.work.name, name, "dist")
                make_tree(dist, before)
                was = snapshot(dist)
                result = self.publish(built, dist)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertEqual(snapshot(dist), was, "the release folder changed")
