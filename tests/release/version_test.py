"""A version bumped the way HACKING.md says, in a scratch clone: the release command either
takes it or stops at once and says why, and the build configures with it or says why not.

Usage: run.py release/version_test.py SOURCE_DIR VERSION CMAKE [unittest arguments]
SOURCE_DIR's working tree is committed into the scratch clone; VERSION is the project's.
"""
import os
import re
import subprocess
import tempfile
import unittest

from tool import checkout, give_to_nobody, unprivileged

SOURCE = VERSION = CMAKE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("version", {}), ("cmake", {})]
# What every release command run in a case says when the version checks pass: the next check
# wants root, which it never has here, so no case can start a release.
NEEDS_ROOT = "release.sh: needs root, to make the root it builds in\n"


def dch_v(version):
    return ("dch", "-v", version, "A new release.")


def dch_r():
    # An empty message keeps dch from opening an editor.
    return ("dch", "-r", "")


def readme_names(version):
    return ("readme", version)


def distribution(name):
    return ("distribution", name)


class Bump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clone = os.path.join(cls.tmp.name, "tarvelin")
        cls.dist = os.path.join(cls.tmp.name, "dist")
        checkout(SOURCE, cls.clone, 0o022)
        give_to_nobody(cls.tmp.name)
        cls.env = dict(os.environ, HOME=cls.tmp.name, EDITOR="true", VISUAL="true",
                       DEBEMAIL="Tarvelin Project <maintainers@tarvelin.invalid>")
        cls.env.pop("SOURCE_DATE_EPOCH", None)
        cls.git("init", "-q", "-b", "main")
        cls.git("add", "-A")
        cls.git("commit", "-q", "-m", "The sources as they are")
        cls.base = cls.git("rev-parse", "HEAD").strip()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def run_in_clone(cls, *command):
        return subprocess.run(unprivileged(*command), cwd=cls.clone, env=cls.env,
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

    def bump(self, steps):
        """Applies the steps to the committed sources and commits them, as a release is made."""
        self.git("reset", "-q", "--hard", self.base)
        self.git("clean", "-qfdx")
        for step in steps:
            if step[0] == "readme":
                self.edit("README.md", lambda text: text.replace(VERSION, step[1]))
            elif step[0] == "distribution":
                self.edit("debian/changelog",
                          lambda text: text.replace(" UNRELEASED;", f" {step[1]};", 1))
            else:
                result = self.run_in_clone(*step)
                self.assertEqual(result.returncode, 0, result.stderr)
        self.git("commit", "-q", "-a", "-m", "The next version")

    def test_release_stops_at_once_or_takes_the_version(self):
        bumped = re.sub(r"\d+$", lambda m: str(int(m.group()) + 1), VERSION)
        cases = [
            # (what was done, the steps, what the release command says, whether it builds:
            # None where the changelog is that of a row before)
            ("dch -v alone", [dch_v(bumped), readme_names(bumped)],
             rf"release.sh: the committed debian/changelog entry for {re.escape(bumped)} is "
             r"UNRELEASED, as dch -v leaves it: finish it with dch -r", True),
            ("dch -v, dch -r and the README", [dch_v(bumped), dch_r(), readme_names(bumped)],
             None, True),
            ("the README names the old version", [dch_v(bumped), dch_r()],
             rf"release.sh: the committed README.md names files of version "
             rf"{re.escape(VERSION)}, debian/changelog {re.escape(bumped)}", None),
            ("the distribution set by hand",
             [dch_v(bumped), distribution("unstable"), readme_names(bumped)], None, None),
        ]
        # Versions Debian takes and the build does not: the release stops, the configure fails.
        for version in (f"{bumped}~rc1", f"{bumped}-1", "5.1", f"{bumped}.1", "4.0.06.0",
                        "1:5.0.0.0", "4.0.65536.0"):
            cases.append((version, [dch_v(version), dch_r(), readme_names(version)],
                          rf"release.sh: the version {re.escape(version)} in debian/changelog "
                          r"is not one the build can take: four numbers below 65536", False))
        for name, steps, refusal, builds in cases:
            with self.subTest(name):
                self.bump(steps)
                version = steps[0][2]
                release = self.run_in_clone("sh", "tools/release.sh", self.dist)
                self.assertRegex(release.stderr, f"^{refusal}" if refusal else
                                 f"^{re.escape(NEEDS_ROOT)}$")
                self.assertEqual((release.returncode, release.stdout), (2, ""))
                self.assertFalse(os.path.exists(self.dist))
                self.assertEqual(self.git("status", "--porcelain", "--ignored"), "")

                if builds is None:
                    continue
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
