"""Builds the packages and checks what they hold.

Usage: package_test.py deb VERSION SOURCE_DIR BUILD_DIR   the Debian package, built from
                                                          debian/ twice, its changelog, and the
                                                          CMake install tree and manual page
       package_test.py zip VERSION ZIP EXE                the Windows zip and the EXE it must
                                                          hold

VERSION is the project's version, as CMake has it.
"""
import datetime
import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_line import matcher  # noqa: E402
from tool import changelog_date, hardening_check, output  # noqa: E402

SOURCE = BUILD = EXE = ZIP = VERSION = ""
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
        hardening_check(program)
        result = subprocess.run([program], capture_output=True)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, matcher())


class DebianSourcePackage(unittest.TestCase):
    def test_holds_sources_only_after_a_build(self):
        # The quick start builds into build/ and the Python tests leave caches: neither may
        # get into the source package.
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "tarvelin")
            checkout(source, 0o022)
            output("cmake", "--preset", "release", cwd=source)
            output("cmake", "--build", "--preset", "release", cwd=source)
            output("python3", "-c", "import expected_line", cwd=os.path.join(source, "tests"))
            output("dpkg-source", "-b", ".", cwd=source)
            tarball, dsc = (os.path.join(tmp, f"tarvelin_{VERSION}{ext}")
                            for ext in (".tar.xz", ".dsc"))
            names = output("tar", "-tJf", tarball).split()
            self.assertEqual([n for n in names if "/build/" in n or "__pycache__" in n], [])
            self.assertIn("tarvelin/src/main.cpp", names)
            result = subprocess.run(["lintian", "--pedantic", "--info", dsc],
                                    capture_output=True, text=True)
            self.assertEqual((result.stdout, result.returncode), ("", 0), result.stderr)


class Changelog(unittest.TestCase):
    def test_names_the_project_version(self):
        # Debian takes the package's version from the changelog, which cannot ask CMake.
        changelog = os.path.join(SOURCE, "debian", "changelog")
        self.assertEqual(output("dpkg-parsechangelog", "-l", changelog, "-S", "Version").strip(),
                         VERSION)


class Install(unittest.TestCase):
    def test_install_tree(self):
        with tempfile.TemporaryDirectory() as prefix:
            output("cmake", "--install", BUILD, "--prefix", prefix)
            program = os.path.join(prefix, "bin", "tarvelin")
            self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/man/man1/tarvelin.1.gz")))


def render_manual_page():
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    page = os.path.join(BUILD, "tarvelin.1.gz")  # as installed
    return subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True,
                          text=True)


# (zone, preload clock reading, the date and the time the shell example keeps): one- and
# two-digit hours, a one-digit and a five-digit year.
SHELL_EXAMPLE_CASES = [
    ("Europe/Berlin", "1678172654.376", "07-03-2023", "8:04:14.37"),
    ("UTC", "1704067199.999", "31-12-2023", "23:59:59.99"),
    ("UTC", "-61946251200", "01-01- 7", "12:00:00.00"),
    ("UTC", "327416511600", "01-06-12345", "23:00:00.00"),
]


class ManualPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        result = render_manual_page()
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT",
                        "EXAMPLES", "COPYRIGHT", "Datum/Zeit :  Di 07-03-2023  8:04:14.37",
                        f"tarvelin {VERSION}"):
            with self.subTest(heading):
                self.assertIn(heading, result.stdout)

    def test_shell_example_in_each_shell(self):
        # The example as a reader copies it from the rendered page, run with the program on
        # PATH under the preload clock.
        page = render_manual_page().stdout
        start = page.index("line=$(tarvelin)")
        example = textwrap.dedent(page[page.rindex("\n", 0, start) + 1:page.index("\n\n", start)])
        script = example + '\nprintf "%s|%s" "$date" "$time"\n'
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.join(BUILD, "tarvelin"), os.path.join(folder, "tarvelin"))
            for shell in ("dash", "bash", "zsh"):
                for tz, reading, date, time in SHELL_EXAMPLE_CASES:
                    with self.subTest(shell=shell, clock=reading):
                        env = {"PATH": f"{folder}:/usr/bin:/bin", "TZ": tz, "FAKE_CLOCK": reading,
                               "LD_PRELOAD": os.path.join(BUILD, "libfake_clock.so")}
                        self.assertEqual(output(shell, "-c", script, env=env), f"{date}|{time}")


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
            epoch = changelog_date(os.path.join(HERE, "..", "..", "debian", "changelog"))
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
        with open(os.path.join(HERE, "..", "..", "LICENSE"), "rb") as licence:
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
        with open(os.path.join(HERE, "..", "windows", "stamp.bat"), newline="") as batch:
            tested = [line for line in batch.read().split("\r\n") if "TARVELIN" in line
                      and not line.startswith("rem ")]
        # What it prints, what fails, and the batch file uses that the Wine test runs.
        for shown in ["Datum/Zeit :  Di 07-03-2023  8:04:14.37",
                      "tarvelin: write error: No space left on device", *sorted(set(tested))]:
            with self.subTest(shown):
                self.assertIn(shown, lines)


if __name__ == "__main__":
    kind, VERSION = sys.argv[1:3]
    if kind == "deb":
        SOURCE, BUILD = sys.argv[3:5]
        tests = ["DebianPackage", "DebianSourcePackage", "Changelog", "Install", "ManualPage"]
    else:
        ZIP, EXE = sys.argv[3:5]
        tests = ["WindowsZip"]
    unittest.main(argv=[sys.argv[0], *tests, *sys.argv[5:]], verbosity=2)
