"""The source tarball a release ships, and the release command in it.

Usage: run.py release/source_test.py SOURCE_DIR VERSION [unittest arguments]
SOURCE_DIR is a clone; the tarball is packed from its HEAD, as the release command packs it.
"""
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from skips import needs_another_user
from tool import changelog_date, give_to_nobody, output, unprivileged

SOURCE = VERSION = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("version", {})]


def pack(tarball, umask, clone=None, **env):
    """Packs HEAD with the release's own script, under another umask and environment; from
    SOURCE as root, or from a clone of it as nobody."""
    command = ["sh", "-c", f'umask {umask} && exec sh tools/lib/source-tarball.sh "$1"', "sh",
               tarball]
    if clone:
        command = unprivileged(*command)
    subprocess.run(command, cwd=clone or SOURCE, env=dict(os.environ, **env), check=True)


@needs_another_user
class SourceTarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = f"tarvelin-{VERSION}"
        cls.work = tempfile.TemporaryDirectory()
        cls.tarball = os.path.join(cls.work.name, f"{cls.folder}.tar.gz")
        # The tarball the tests read is packed by a user who is not root, in a clone of their
        # own: a packing by root alone cannot show entries owned by whoever packs. The script
        # is the working tree's, the sources the commit's, as in SOURCE.
        clone = os.path.join(cls.work.name, "clone")
        output("git", "clone", "--quiet", "--no-hardlinks", SOURCE, clone)
        script = os.path.join("tools", "lib", "source-tarball.sh")
        shutil.copyfile(os.path.join(SOURCE, script), os.path.join(clone, script))
        give_to_nobody(cls.work.name)
        pack(cls.tarball, "002", clone, TZ="UTC", HOME=cls.work.name)
        with open(cls.tarball, "rb") as f:
            cls.data = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_same_bytes_whatever_the_umask_time_zone_or_folder(self):
        with tempfile.TemporaryDirectory() as other:
            again = os.path.join(other, f"{self.folder}.tar.gz")
            pack(again, "077", TZ="Asia/Kathmandu")
            with open(again, "rb") as f:
                self.assertTrue(f.read() == self.data, "two packs of the same commit differ")

    def test_gzip_keeps_no_name_or_time(self):
        flags, mtime = self.data[3], int.from_bytes(self.data[4:8], "little")
        self.assertEqual((flags & 0x08, mtime), (0, 0))  # FNAME unset, MTIME zero

    def test_entries_are_packed_like_the_other_archives(self):
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        date = int(epoch) if epoch else changelog_date(os.path.join(SOURCE, "debian", "changelog"))
        executable = {line.split("\t")[1] for line in output(
            "git", "-C", SOURCE, "ls-tree", "-r", "HEAD").splitlines()
            if line.startswith("100755 ")}
        with tarfile.open(self.tarball) as archive:
            members = archive.getmembers()
        names = [m.name for m in members]
        # Sorted as tar sorts: by name within each folder, a folder's entries right after it.
        self.assertEqual(names, sorted(names, key=lambda name: name.split("/")))
        self.assertEqual(names[0], self.folder)  # one folder named like the tarball
        tracked = output("git", "-C", SOURCE, "ls-tree", "-r", "--name-only", "HEAD").split("\n")
        self.assertEqual(sorted(m.name for m in members if m.isfile()),
                         sorted(f"{self.folder}/{name}" for name in tracked if name))
        for member in members:
            with self.subTest(member.name):
                path = member.name.partition("/")[2]
                mode = 0o755 if member.isdir() or path in executable else 0o644
                self.assertEqual((member.mode, member.uid, member.gid, member.uname,
                                  member.gname, member.mtime),
                                 (mode, 0, 0, "root", "root", date))

    def test_release_command_in_it_says_it_needs_a_clone(self):
        # Before any work: nothing is installed, made or downloaded, and root is not asked for.
        with tarfile.open(self.tarball) as archive:
            archive.extractall(self.work.name)
        top = os.path.join(self.work.name, self.folder)
        before = sorted(os.listdir(top))
        result = subprocess.run(["sh", "tools/release.sh"], cwd=top, capture_output=True,
                                text=True, env=dict(os.environ, GIT_CEILING_DIRECTORIES=
                                                    self.work.name))
        self.assertEqual((result.returncode, result.stdout), (2, ""))
        self.assertRegex(result.stderr, r"^release.sh: needs a git clone of tarvelin")
        self.assertEqual(sorted(os.listdir(top)), before)
