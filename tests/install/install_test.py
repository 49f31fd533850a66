"""Installs a build with the README's commands (cmake --install), and removes it again with
them.

Usage: run.py install/install_test.py SOURCE_DIR BUILD_DIR [unittest arguments]
"""
import os
import stat
import tempfile
import unittest

from skips import NEEDS_ROOT, skip
from tool import checkout, give_to_nobody, output, unprivileged

HERE = os.path.dirname(os.path.abspath(__file__))

SOURCE = BUILD = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("build", {})]
INSTALLED = ["bin/tarvelin", "share/doc/tarvelin/LICENSE", "share/man/man1/tarvelin.1.gz"]


def readme(name):
    """The README's command NAME (see readme-command.sh)."""
    return output("sh", os.path.join(HERE, "..", "system", "readme-command.sh"), name,
                  os.path.join(SOURCE, "README.md"))


def run_readme(name, prefix, cwd, as_root=True, build="build/release"):
    """Runs the README's command NAME in cwd with prefix set as the README asks, as root or as
    nobody, on the build folder build rather than the README's."""
    command = ["sh", "-ec", readme(name).replace("build/release", build)]
    if not as_root:
        command = unprivileged(*command)
    return output(*command, cwd=cwd, env=dict(os.environ, prefix=prefix))


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, folders, names in os.walk(folder) for name in names + folders)


class Install(unittest.TestCase):
    def test_stripped_install_and_its_removal(self):
        with tempfile.TemporaryDirectory() as prefix:
            run_readme("source-install", prefix, SOURCE, build=BUILD)
            self.assertEqual([name for name in files_under(prefix)
                              if os.path.isfile(os.path.join(prefix, name))], INSTALLED)
            program = os.path.join(prefix, "bin", "tarvelin")
            self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR)
            self.assertNotIn(".symtab", output("readelf", "-W", "--section-headers", program))
            with open(os.path.join(prefix, INSTALLED[1])) as installed, \
                    open(os.path.join(SOURCE, "LICENSE")) as licence:
                self.assertEqual(installed.read(), licence.read())

            # What the install made but a folder of prefix's own: bin, share/man/man1 and
            # share/doc, which other programs share, stay.
            run_readme("source-remove", prefix, SOURCE)
            self.assertEqual(files_under(prefix), ["bin", "share", "share/doc", "share/man",
                                                   "share/man/man1"])

    def test_its_owner_installs_after_root(self):
        # A user builds, root installs for everyone, then the user installs into ~/.local from
        # the same build: root's install leaves its manifest in the user's build folder.
        if os.geteuid() != 0:
            skip(self, NEEDS_ROOT, "installing as root and as a user")
        with tempfile.TemporaryDirectory() as work:
            source, home = os.path.join(work, "tarvelin"), os.path.join(work, "home")
            checkout(SOURCE, source, 0o022)
            os.mkdir(home)
            give_to_nobody(work)
            env = dict(os.environ, HOME=home)
            for step in (["--preset", "release"], ["--build", "--preset", "release"]):
                output(*unprivileged("cmake", *step), cwd=source, env=env)

            everyone, own = os.path.join(work, "usr-local"), os.path.join(home, ".local")
            run_readme("source-install", everyone, source)
            run_readme("source-install", own, source, as_root=False)
            for prefix in (everyone, own):
                with self.subTest(prefix=prefix):
                    self.assertIn("bin/tarvelin", files_under(prefix))
            run_readme("source-remove", own, source, as_root=False)
            run_readme("source-remove", everyone, source)
            for prefix in (everyone, own):
                with self.subTest(prefix=prefix):
                    self.assertEqual([name for name in files_under(prefix) if "tarvelin" in name],
                                     [])
