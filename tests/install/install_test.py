"""Installs a build with the README's commands (cmake --install), and removes it again with
them.

Usage: run.py install/install_test.py SOURCE_DIR BUILD_DIR [unittest arguments]
"""
import os
import pwd
import re
import stat
import subprocess
import tempfile
import unittest

from expected_line import PATTERN
from skips import NEEDS_ROOT, needs_another_user, skip
from tool import checkout, give_to, give_to_nobody, output, unprivileged

HERE = os.path.dirname(os.path.abspath(__file__))

SOURCE = BUILD = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("build", {})]
INSTALLED = ["bin/tarvelin", "share/doc/tarvelin/LICENSE", "share/man/man1/tarvelin.1.gz"]


def readme(name):
    """The README's command NAME (see readme-command.sh)."""
    return output("sh", os.path.join(HERE, "..", "system", "readme-command.sh"), name,
                  os.path.join(SOURCE, "README.md"))


def run_readme(name, prefix, cwd, as_root=True, build="build/release", user=unprivileged,
               env=None):
    """Runs the README's command NAME in cwd with prefix set as the README asks, as root or as
    nobody (or as user makes a command run), on the build folder build rather than the
    README's."""
    command = ["sh", "-ec", readme(name).replace("build/release", build)]
    if not as_root:
        command = user(*command)
    return output(*command, cwd=cwd, env=dict(env or os.environ, prefix=prefix))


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

    @needs_another_user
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


def unnamed_uid():
    """A user id that the passwd database does not name, as a clone's owner may have none."""
    uid = 4242
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


def as_owner(folder):
    """A function that makes a command run as folder's owner, by the ids alone, as a user may
    have no passwd entry."""
    info = os.stat(folder)

    def user(*command):
        return ["setpriv", f"--reuid={info.st_uid}", f"--regid={info.st_gid}", "--clear-groups",
                *command]
    return user


def not_owned(folder, owner):
    """The paths under folder, and folder itself, whose owner is not owner's (the uid and gid
    of an os.stat())."""
    return [name for top, folders, names in os.walk(folder)
            for name in [top, *(os.path.join(top, n) for n in folders + names)]
            if (os.lstat(name).st_uid, os.lstat(name).st_gid) != (owner.st_uid, owner.st_gid)]


@needs_another_user
class QuickStart(unittest.TestCase):
    """Root runs the README's quick start (the build tools are there: it installs none) in a
    clone of a user who is not root, who then follows From source in the same clone."""

    def setUp(self):
        if os.geteuid() != 0:
            skip(self, NEEDS_ROOT, "running the quick start as root in a user's clone")
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work, self.source = work.name, os.path.join(work.name, "tarvelin")
        self.home = os.path.join(self.work, "home")
        checkout(SOURCE, self.source, 0o022)
        os.mkdir(self.home)
        # A compiler launcher, as ccache is one, that notes the HOME each compiler sees.
        self.launcher, self.homes = (os.path.join(self.work, name) for name in ("cc", "homes"))
        with open(self.launcher, "w") as launcher:
            launcher.write(f'echo "${{HOME-none}}" >>{self.homes}\nexec "$@"\n')
        os.chmod(self.launcher, 0o755)
        open(self.homes, "w").close()

    def quick_start(self, home, env=None):
        """Runs the README's quick start as root in the clone: what it printed must end with the
        program's line, the whole build folder must be the clone's owner's, and the compilers
        must have seen home as HOME ("none" when unset)."""
        env = dict(env or os.environ, CMAKE_C_COMPILER_LAUNCHER=self.launcher,
                   CMAKE_CXX_COMPILER_LAUNCHER=self.launcher)
        printed = output("sh", "-ec", readme("run"), cwd=self.source, env=env)
        self.assertRegex(printed.splitlines()[-1], f"^{PATTERN}$")
        build = os.path.join(self.source, "build")
        self.assertTrue(os.path.isdir(build))
        self.assertEqual(not_owned(build, os.stat(self.source)), [])
        with open(self.homes) as homes:
            self.assertEqual(set(homes.read().splitlines()), {home})

    def test_its_owner_follows_from_source(self):
        # Whoever became root, here another user by sudo, the build is the clone's owner's.
        give_to_nobody(self.work)
        daemon = pwd.getpwnam("daemon")
        self.quick_start(pwd.getpwnam("nobody").pw_dir,
                         dict(os.environ, SUDO_USER="daemon", SUDO_UID=str(daemon.pw_uid),
                              SUDO_GID=str(daemon.pw_gid)))

        env, own = dict(os.environ, HOME=self.home), os.path.join(self.home, ".local")
        run_readme("source-build", own, self.source, as_root=False, env=env)
        run_readme("source-install", own, self.source, as_root=False, env=env)
        self.assertIn("bin/tarvelin", files_under(own))
        run_readme("source-remove", own, self.source, as_root=False, env=env)
        self.assertEqual([name for name in files_under(own) if "tarvelin" in name], [])
        # And the quick start again, as the owner, with the tools there.
        self.assertRegex(run_readme("run", "", self.source, as_root=False, env=env),
                         f"\n{PATTERN}\n$")

    def test_an_owner_with_no_passwd_entry(self):
        uid = unnamed_uid()
        give_to(self.work, uid, uid)
        self.quick_start("none")
        run_readme("source-build", "", self.source, as_root=False, user=as_owner(self.source),
                   env=dict(os.environ, HOME=self.home))

    def test_a_build_folder_its_owner_cannot_write_stops_it_first(self):
        # As an earlier quick start as root left it: the build, root's, in the user's clone.
        # With a build tool missing, the quick start would install it before building: it
        # stops before that, leaving the folder as it was.
        give_to_nobody(self.work)
        release = os.path.join(self.source, "build", "release")
        os.makedirs(release)
        tools = os.path.join(self.work, "bin")  # the system's, but cmake
        os.mkdir(tools)
        for name in os.listdir("/usr/bin"):
            if name != "cmake":
                os.symlink(os.path.join("/usr/bin", name), os.path.join(tools, name))
        installer = os.path.join(self.source, "tools", "install-missing.sh")
        with open(installer, "w") as stub:
            stub.write('touch "$0.ran"\n')

        result = subprocess.run(["sh", "-ec", readme("run")], cwd=self.source,
                                env=dict(os.environ, PATH=tools), capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stderr, f"user {os.stat(self.source).st_uid}, .* cannot write "
                                        f"{re.escape(release)}$")
        self.assertFalse(os.path.exists(installer + ".ran"))
        self.assertEqual(os.listdir(release), [])
