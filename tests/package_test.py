"""Builds the packages and checks what they hold.

Usage: package_test.py deb SOURCE_DIR BUILD_DIR   the Debian package, built from debian/ twice,
                                                  and the CMake install tree and manual page
       package_test.py zip ZIP EXE                the Windows zip and the EXE it must hold
"""
import datetime
import email.utils
import os
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

from expected_line import matcher
from tool import output

SOURCE = BUILD = EXE = ZIP = ""
VERSION = "4.0.5.0"
HERE = os.path.dirname(os.path.abspath(__file__))


def checkout(destination, umask):
    """Writes the source tree to destination as a clone made under umask would be: the files
    git knows, as they are in the working tree, with the modes a checkout gives them."""
    files = output("git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard").split("\0")
    old = os.umask(umask)
    try:
        for name in filter(None, files):
            source = os.path.join(SOURCE, name)
            if not os.path.isfile(source):
                continue  # deleted in the working tree
            target = os.path.join(destination, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(source, "rb") as f, open(target, "wb") as out:
                out.write(f.read())
            if os.stat(source).st_mode & stat.S_IXUSR:
                os.chmod(target, 0o777 & ~umask)
    finally:
        os.umask(old)


def build_deb(folder, umask, **env):
    """Builds the package from a checkout in folder/tarvelin; returns what it printed."""
    source = os.path.join(folder, "tarvelin")
    checkout(source, umask)
    return output("dpkg-buildpackage", "-us", "-uc", "-b", cwd=source, umask=umask,
                  env=dict(os.environ, **env))


class DebianPackage(unittest.TestCase):
    """Two builds, in folders of different names and under different umasks; the second one
    skips the tests, as DEB_BUILD_OPTIONS=nocheck asks."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.arch = output("dpkg", "--print-architecture").strip()
        name = f"tarvelin_{VERSION}_{cls.arch}"
        first, second = (os.path.join(cls.tmp.name, d) for d in ("a", "another-folder"))
        cls.log = build_deb(first, 0o022)
        cls.nocheck_log = build_deb(second, 0o002, DEB_BUILD_OPTIONS="nocheck")
        cls.deb, cls.changes = (os.path.join(first, name + ext) for ext in (".deb", ".changes"))
        cls.second_deb = os.path.join(second, name + ".deb")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_same_bytes_from_any_folder_and_umask(self):
        with open(self.deb, "rb") as a, open(self.second_deb, "rb") as b:
            self.assertTrue(a.read() == b.read(), "the two builds differ")

    def test_the_build_runs_the_tests_unless_told_not_to(self):
        for name in ("Cases/LineTest", "process.Clock", "process.Streams", "process.Faults"):
            with self.subTest(name):
                self.assertIn(name, self.log)
        self.assertIn("100% tests passed", self.log)
        self.assertNotIn("tests passed", self.nocheck_log)

    def test_lintian_pedantic_finds_nothing(self):
        result = subprocess.run(["lintian", "--pedantic", "--info", self.changes, self.deb],
                                capture_output=True, text=True)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_control_fields(self):
        fields = {
            "Package": "tarvelin", "Version": VERSION, "Architecture": self.arch,
            "Section": "utils", "Priority": "optional", "Multi-Arch": "foreign",
        }
        for field, expected in fields.items():
            with self.subTest(field):
                self.assertEqual(output("dpkg-deb", "-f", self.deb, field).strip(), expected)
        self.assertRegex(output("dpkg-deb", "-f", self.deb, "Depends"), r"^libc6 \(>= [\d.]+\)$")

    def test_contents(self):
        files, dirs = {}, set()
        for line in output("dpkg-deb", "-c", self.deb).splitlines():
            mode, owner, *_, path = line.split()
            if mode.startswith("d"):
                dirs.add((mode, owner))
            else:
                files[path] = (mode, owner)
        self.assertEqual(dirs, {("drwxr-xr-x", "root/root")})
        self.assertEqual(files, {
            "./usr/bin/tarvelin": ("-rwxr-xr-x", "root/root"),
            "./usr/share/man/man1/tarvelin.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/tarvelin/copyright": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/tarvelin/changelog.gz": ("-rw-r--r--", "root/root"),
        })

    def test_packaged_program_is_hardened_and_runs(self):
        root = os.path.join(self.tmp.name, "root")
        output("dpkg-deb", "-x", self.deb, root)
        program = os.path.join(root, "usr/bin/tarvelin")
        output("hardening-check", "--nocfprotection", program)
        result = subprocess.run([program], capture_output=True)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, matcher())


class Install(unittest.TestCase):
    def test_install_tree(self):
        with tempfile.TemporaryDirectory() as prefix:
            output("cmake", "--install", BUILD, "--prefix", prefix)
            program = os.path.join(prefix, "bin", "tarvelin")
            self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/man/man1/tarvelin.1.gz")))


class ManualPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        page = os.path.join(BUILD, "tarvelin.1.gz")  # as installed
        result = subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True,
                                text=True)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT",
                        "EXAMPLES", "COPYRIGHT", "Datum/Zeit :  Di 07-03-2023  8:04:14.37"):
            with self.subTest(heading):
                self.assertIn(heading, result.stdout)


class WindowsZip(unittest.TestCase):
    """The zip every Windows build makes, as a Windows user unpacks and reads it."""

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP) as archive:
            cls.entries = archive.infolist()
            cls.content = {name: archive.read(name) for name in archive.namelist()}

    def test_listing(self):
        # Entry times come from the sources: SOURCE_DATE_EPOCH, else the changelog's date.
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        if epoch is None:
            with open(os.path.join(HERE, "..", "debian", "changelog")) as changelog:
                trailer = next(line for line in changelog if line.startswith(" -- "))
            epoch = email.utils.parsedate_to_datetime(trailer.split(">  ")[1]).timestamp()
        made = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
        when = made.replace(second=made.second // 2 * 2).timetuple()[:6]  # DOS: 2 s steps
        self.assertEqual(os.path.basename(ZIP), f"TARVELIN-{VERSION}-win32.zip")
        self.assertEqual([(e.filename, e.date_time, stat.filemode(e.external_attr >> 16))
                          for e in self.entries],
                         [("TARVELIN.EXE", when, "-rwxr-xr-x"),
                          ("README.TXT", when, "-rw-r--r--"),
                          ("LICENSE.TXT", when, "-rw-r--r--")])

    def test_holds_the_executable(self):
        with open(EXE, "rb") as exe:
            self.assertTrue(self.content["TARVELIN.EXE"] == exe.read(), "not the built EXE")

    def test_licence_is_the_repository_one_in_crlf_lines(self):
        with open(os.path.join(HERE, "..", "LICENSE"), "rb") as licence:
            self.assertEqual(self.content["LICENSE.TXT"], licence.read().replace(b"\n", b"\r\n"))

    def test_readme_is_plain_text_for_windows(self):
        text = self.content["README.TXT"]
        self.assertTrue(text.endswith(b"\r\n"))
        lines = text[:-2].split(b"\r\n")
        for number, line in enumerate(lines, 1):
            with self.subTest(line=number):
                shown = line.decode("cp1252")  # raises on bytes that code page lacks
                self.assertTrue(shown.isprintable(), shown)  # no lone CR or LF, no tabs
                self.assertLess(len(shown), 80, shown)

    def test_readme_says_what_the_program_does_and_which_version(self):
        lines = [line.strip() for line in self.content["README.TXT"].decode("cp1252").split("\r\n")]
        self.assertEqual(lines[0], f"TARVELIN {VERSION}")
        with open(os.path.join(HERE, "windows", "stamp.bat"), newline="") as batch:
            tested = [line for line in batch.read().split("\r\n") if "TARVELIN" in line
                      and not line.startswith("rem ")]
        # What it prints, what fails, and the batch file uses that the Wine test runs.
        for shown in ["Datum/Zeit :  Di 07-03-2023  8:04:14.37",
                      "tarvelin: write error: No space left on device", *sorted(set(tested))]:
            with self.subTest(shown):
                self.assertIn(shown, lines)


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "deb":
        SOURCE, BUILD = sys.argv[2:4]
        tests = ["DebianPackage", "Install", "ManualPage"]
    else:
        ZIP, EXE = sys.argv[2:4]
        tests = ["WindowsZip"]
    unittest.main(argv=[sys.argv[0], *tests, *sys.argv[4:]], verbosity=2)
