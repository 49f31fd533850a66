"""A version bumped the way HACKING.md says, in a scratch clone: the release command either
takes it or stops at once and says why, and the build configures with it or says why not. The
release command also stops at once on a folder it would have to delete someone's files to
replace, and on a clone git will not read.

Usage: run.py release/version_test.py SOURCE_DIR VERSION CMAKE [unittest arguments]
SOURCE_DIR's working tree is committed into the scratch clone; VERSION is the project's.
"""
import collections
import hashlib
import os
import re
import subprocess
import tempfile
import unittest

from tool import checkout, give_to, give_to_nobody, make_tree, snapshot, unprivileged

SOURCE = VERSION = CMAKE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("version", {}), ("cmake", {})]
# What every release command run in a case says when the early checks pass: the next check
# wants root, which it never has here, so no case can start a release.
NEEDS_ROOT = "release.sh: needs root, to make the root it builds in\n"

# A row of the table: what was done (steps, of the kinds below), whether the release command
# refuses (a pattern for the start of its message, or None when it takes the version), and
# whether the build configures with the version (None: nothing new to configure). DIST is what
# the release folder holds before the run, as make_tree() makes it (None: there is none), and
# the same to the byte after it, whatever the release decides; OWNED_BY_ANOTHER runs the
# release command as a user who does not own the clone.
Row = collections.namedtuple("Row", "name steps refusal builds dist owned_by_another",
                             defaults=(None, False))
# The steps after this one are made but not committed.
UNCOMMITTED = ("uncommitted",)


def dch_v(version):
    return ("dch", "-v", version, "A new release.")


def dch_r():
    # An empty message keeps dch from opening an editor.
    return ("dch", "-r", "")


def without_debemail(step):
    """A dch step as run by someone who did not set DEBEMAIL, as HACKING.md asks."""
    return ("without-debemail", step)


def readme_names(version):
    return ("readme", version)


def distribution(name):
    return ("distribution", name)


def trailer_date(date):
    """The newest entry's date written as given, in place of what dch wrote."""
    return ("date", date)


def maintainer():
    with open(os.path.join(SOURCE, "debian", "control")) as f:
        return re.search(r"^Maintainer: (.*)$", f.read(), re.M).group(1)


def release_folder(*names, others=()):
    """An earlier release's folder: the files, with its SHA256SUMS naming them, and others."""
    files = {name: f"the release's {name}\n" for name in names}
    sums = "".join(f"{hashlib.sha256(text.encode()).hexdigest()}  {name}\n"
                   for name, text in files.items())
    return {**files, "SHA256SUMS": sums, **{name: f"the user's own {name}\n" for name in others}}


class Bump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clone = os.path.join(cls.tmp.name, "tarvelin")
        cls.dist = os.path.join(cls.tmp.name, "dist")
        checkout(SOURCE, cls.clone, 0o022)
        give_to_nobody(cls.tmp.name)
        cls.env = dict(os.environ, HOME=cls.tmp.name, EDITOR="true", VISUAL="true",
                       DEBEMAIL=maintainer())
        for name in ("SOURCE_DATE_EPOCH", "EMAIL", "DEBFULLNAME", "NAME"):
            cls.env.pop(name, None)
        cls.git("init", "-q", "-b", "main")
        cls.git("add", "-A")
        cls.git("commit", "-q", "-m", "The sources as they are")
        cls.base = cls.git("rev-parse", "HEAD").strip()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def run_in_clone(cls, *command, env=None):
        return subprocess.run(unprivileged(*command), cwd=cls.clone, env=env or cls.env,
                              capture_output=True, text=True)

    @classmethod
    def git(cls, *arguments):
        result = cls.run_in_clone("git", "-c", "user.name=Tarvelin Project",
                                  "-c", "user.email=maintainers@tarvelin.invalid", *arguments)
        if result.returncode != 0:
            raise AssertionError(f"git {' '.join(arguments)}: {result.stderr}")
        return result.stdout

    def edit(self, name, change):
        path = os.path.join(self.clone, name)
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(change(text))

    def step(self, step):
        kind, *rest = step
        if kind == "readme":
            self.edit("README.md", lambda text: text.replace(VERSION, rest[0]))
        elif kind == "distribution":
            self.edit("debian/changelog",
                      lambda text: text.replace(" UNRELEASED;", f" {rest[0]};", 1))
        elif kind == "date":
            self.edit("debian/changelog",
                      lambda text: re.sub(r"^( -- .*>  ).*$", rf"\g<1>{rest[0]}", text,
                                           count=1, flags=re.M))
        else:
            env = self.env
            if kind == "without-debemail":
                env = {k: v for k, v in self.env.items() if k != "DEBEMAIL"}
                step = rest[0]
            result = self.run_in_clone(*step, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)

    def bump(self, steps):
        """Applies the steps to the committed sources and commits them, as a release is made,
        but for those after UNCOMMITTED."""
        self.git("reset", "-q", "--hard", self.base)
        self.git("clean", "-qfdx")
        committed = steps.index(UNCOMMITTED) if UNCOMMITTED in steps else len(steps)
        for step in steps[:committed]:
            self.step(step)
        self.git("commit", "-q", "-a", "--allow-empty", "-m", "The next version")
        for step in steps[committed + 1:]:
            self.step(step)

    def make_dist(self, tree):
        make_tree(self.dist, tree)
        give_to_nobody(self.dist)

    def release(self, owned_by_another):
        """The release command, run as a user who is not root; by one who does not own the
        clone if asked."""
        if not owned_by_another:
            return self.run_in_clone("sh", "tools/release.sh", self.dist)
        if os.geteuid() != 0:
            # git's own stand-in for a clone of another user's, for a run that cannot chown.
            env = dict(self.env, GIT_TEST_ASSUME_DIFFERENT_OWNER="1")
            return self.run_in_clone("sh", "tools/release.sh", self.dist, env=env)
        give_to(self.clone, 0, 0)
        try:
            return self.run_in_clone("sh", "tools/release.sh", self.dist)
        finally:
            give_to_nobody(self.clone)

    def test_release_stops_at_once_or_takes_the_version(self):
        bumped = re.sub(r"\d+$", lambda m: str(int(m.group()) + 1), VERSION)
        proper = [dch_v(bumped), dch_r(), readme_names(bumped)]
        version = re.escape(bumped)
        earlier = [f"tarvelin_{VERSION}_amd64.deb", f"tarvelin-{VERSION}.tar.gz"]
        rows = [
            Row("dch -v alone", [dch_v(bumped), readme_names(bumped)],
                rf"release.sh: the committed debian/changelog entry for {version} is "
                r"UNRELEASED, as dch -v leaves it: finish it with dch -r", True),
            Row("dch -v, dch -r and the README", proper, None, True),
            Row("the README names the old version", [dch_v(bumped), dch_r()],
                rf"release.sh: the committed README.md names files of version "
                rf"{re.escape(VERSION)}, debian/changelog {version}", None),
            Row("the distribution set by hand",
                [dch_v(bumped), distribution("unstable"), readme_names(bumped)], None, None),
            # What is bumped but not committed is not what the release would build.
            Row("the bump not committed", [UNCOMMITTED, *proper],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("dch -r not committed", [dch_v(bumped), readme_names(bumped), UNCOMMITTED,
                                         dch_r()],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("the README's names not committed", [dch_v(bumped), dch_r(), UNCOMMITTED,
                                                     readme_names(bumped)],
                r"release.sh: README.md's file names have changes that are not committed", None),
            # The trailer lintian would reject at the end of the build.
            Row("signed without DEBEMAIL",
                [without_debemail(dch_v(bumped)), without_debemail(dch_r()),
                 readme_names(bumped)],
                r"release.sh: the newest debian/changelog entry is signed '[^']*', not by the "
                rf"package's maintainer, '{re.escape(maintainer())}'", None),
            Row("a date on the wrong weekday", [*proper, trailer_date(
                "Tue, 16 Dec 2026 12:00:00 +0100")],
                r"release.sh: the newest debian/changelog entry's date, 'Tue, 16 Dec 2026 "
                r"12:00:00 \+0100', falls on a Wed", None),
            Row("a date in words", [*proper, trailer_date(
                "Thursday, 17 December 2026 12:00:00 +0000")],
                r"release.sh: the newest debian/changelog entry's date, 'Thursday, 17 December "
                r"2026 12:00:00 \+0000', is not one dch writes", None),
            Row("a date not after the entry before's", [*proper, trailer_date(
                "Mon, 14 Dec 2026 12:00:00 +0000")],
                r"release.sh: the newest debian/changelog entry's date, 'Mon, 14 Dec 2026 "
                r"12:00:00 \+0000', is not after the entry before's", None),
            # What the release folder holds: it is replaced whole.
            Row("an earlier release's folder", proper, None, None, release_folder(*earlier)),
            Row("an empty folder", proper, None, None, {}),
            Row("a downloads folder with a release's SHA256SUMS", proper,
                r"release.sh: .*/dist holds files of no release, which replacing it would "
                r"delete: notes.txt, tax-2026.pdf\.", None,
                release_folder(*earlier, others=("tax-2026.pdf", "notes.txt"))),
            Row("files of no release", proper,
                r"release.sh: .*/dist holds files of no release, which replacing it would "
                r"delete: SHA256SUMS, photo.jpg\.", None,
                {"SHA256SUMS": "0" * 64 + "  photo.jpg\n", "photo.jpg": "a photo\n"}),
            Row("a clone owned by another user", proper,
                r"release.sh: git cannot read the clone in .*:\nfatal: detected dubious "
                r"ownership", None, owned_by_another=True),
        ]
        # Versions Debian takes and the build does not: the release stops, the configure fails.
        for version in (f"{bumped}~rc1", f"{bumped}-1", "5.1", "4.1.0", f"{bumped}.1",
                        "4.0.06.0", "1:5.0.0.0", "4.0.65536.0"):
            rows.append(Row(version, [dch_v(version), dch_r(), readme_names(version)],
                            rf"release.sh: the version {re.escape(version)} in debian/changelog "
                            r"is not one the build can take: four numbers below 65536", False))
        for row in rows:
            with self.subTest(row.name):
                self.bump(row.steps)
                if row.dist is not None:
                    self.make_dist(row.dist)
                dist = snapshot(self.dist)
                status = self.git("status", "--porcelain", "--ignored")
                try:
                    release = self.release(row.owned_by_another)
                    self.assertRegex(release.stderr, f"^{row.refusal}" if row.refusal else
                                     f"^{re.escape(NEEDS_ROOT)}$")
                    self.assertEqual((release.returncode, release.stdout), (2, ""))
                    self.assertEqual(snapshot(self.dist), dist, "the release folder changed")
                    self.assertEqual(self.git("status", "--porcelain", "--ignored"), status)
                finally:
                    subprocess.run(["rm", "-rf", self.dist], check=True)
                if row.builds is not None:
                    self.configure(row.steps[0][2], row.builds)

    def configure(self, version, builds):
        configure = self.run_in_clone(CMAKE, "--preset", "release")
        if builds:
            self.assertEqual(configure.returncode, 0, configure.stderr)
            self.assertIn(f"CMAKE_PROJECT_VERSION:STATIC={version}\n",
                          self.read("build/release/CMakeCache.txt"))
            page = self.read("build/release/tarvelin.1")
            self.assertIn(f'"tarvelin {version}"', page.splitlines()[0])
        else:
            self.assertNotEqual(configure.returncode, 0, "configured with it")
            self.assertIn(f"the version {version} in debian/changelog is not one the "
                          "build can take", " ".join(configure.stderr.split()))

    def read(self, name):
        with open(os.path.join(self.clone, name)) as f:
            return f.read()
