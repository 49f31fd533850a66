"""Builds the Debian package from debian/ twice, and its source package, and checks what they
hold; and that the texts CMake does not configure name the project's version.

Usage: run.py debian/package_test.py VERSION SOURCE_DIR COMPANY YEAR [unittest arguments]
VERSION, COMPANY and YEAR are the project's version, copyright holder and year, as CMake has
them.
"""
import glob
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from expected_line import matcher
from tool import checkout, hardening_check, output, too_wide, version_literals

SOURCE = VERSION = COMPANY = YEAR = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("version", {}), ("source", {}), ("company", {}), ("year", {})]


def build_deb(folder, umask, **env):
    """Builds the package from a checkout in folder/tarvelin; returns what it printed."""
    source = os.path.join(folder, "tarvelin")
    checkout(SOURCE, source, umask)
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
        cls.builds = {"check": first, "nocheck": second}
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

    def test_a_nocheck_build_configures_no_tests(self):
        # A cross build, as the release makes them, has no GoogleTest or libfaketime for its
        # target: configuring the tests there would fail.
        for build, configured in (("check", True), ("nocheck", False)):
            with self.subTest(build):
                folders = glob.glob(os.path.join(self.builds[build], "tarvelin", "obj-*"))
                self.assertEqual(len(folders), 1, folders)
                tests = os.path.join(folders[0], "CTestTestfile.cmake")
                self.assertEqual(os.path.exists(tests), configured)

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

    def test_copyright_keeps_to_the_shipped_width(self):
        # The changelog's lines are Debian's format, its sign-off line wider than any terminal.
        tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tree)) as files:
            copyright_text = files.extractfile("./usr/share/doc/tarvelin/copyright").read()
        self.assertEqual(too_wide(copyright_text.decode()), [])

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
            checkout(SOURCE, source, 0o022)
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


class AutopkgtestDepends(unittest.TestCase):
    """A testbed holds the essential packages and what the test's Depends pull in, nothing
    more: every file that debian/tests/process runs or reads must come with them. Which package
    brings a file, and what each package depends on, is asked of dpkg on this machine, not
    written down here."""

    # What the script runs, on a testbed's PATH: CMake builds the preload libraries with Ninja
    # and the C and C++ compilers, and Python runs the process tests, which read zone files and
    # preload libfaketime from where the script finds it.
    COMMANDS = ("sh", "cmake", "ninja", "cc", "c++", "python3", "getconf", "unshare", "mount",
                "setpriv")
    FILES = ("/usr/lib/{multiarch}/faketime/libfaketime.so.1", "/usr/share/zoneinfo/UTC",
             "/usr/share/zoneinfo/Europe/Berlin")

    @staticmethod
    def names(relations):
        """The packages a Depends field names: of alternatives the first, which apt installs
        when none is there; without versions, architectures and build profiles."""
        return {re.split(r"[\s(:\[<]", relation.split("|")[0].strip())[0]
                for relation in relations.split(",") if relation.strip()}

    @staticmethod
    def owners(paths):
        """The packages that hold each path, as dpkg says: it may know a file under its name
        before /usr was merged, or behind a symlink."""
        candidates = {}
        for path in paths:
            real = os.path.realpath(path)
            for name in (path, real, re.sub(r"^/usr(?=/s?bin/|/lib)", "", real)):
                candidates.setdefault(name, path)
        found = subprocess.run(["dpkg-query", "-S", *candidates], capture_output=True,
                               text=True).stdout
        owners = {}
        for line in found.splitlines():
            packages, _, name = line.rpartition(": ")
            if name in candidates and not line.startswith("diversion "):
                owners.setdefault(candidates[name], set()).update(
                    package.split(":")[0] for package in packages.split(", "))
        return owners

    def test_depends_bring_every_file_the_test_needs(self):
        installed, provided, testbed = {}, {}, set()
        for line in output("dpkg-query", "-W", "-f", "${Package}\t${Essential}\t${Provides}\t"
                           "${Pre-Depends}, ${Depends}\n").splitlines():
            package, essential, provides, depends = line.split("\t")
            installed.setdefault(package, set()).update(self.names(depends))
            for name in self.names(provides):
                provided.setdefault(name, set()).add(package)
            if essential == "yes":
                testbed.add(package)
        with open(os.path.join(SOURCE, "debian", "tests", "control")) as f:
            depends = re.search(r"^Depends:(.*(?:\n\s.*)*)", f.read(), re.MULTILINE).group(1)
        testbed |= self.names(depends) - {"@"}
        pending = list(testbed)
        while pending:
            name = pending.pop()
            for package in {name} if name in installed else provided.get(name, set()):
                for needed in installed[package] | {package}:
                    if needed not in testbed:
                        testbed.add(needed)
                        pending.append(needed)
        multiarch = output("cc", "-print-multiarch").strip()
        paths = [shutil.which(command, path="/usr/sbin:/usr/bin:/sbin:/bin") or command
                 for command in self.COMMANDS]
        paths += [name.format(multiarch=multiarch) for name in self.FILES]
        owners_of = self.owners(paths)
        for path in paths:
            with self.subTest(path):
                owners = owners_of.get(path)
                self.assertTrue(owners, f"dpkg knows no package that holds {path}")
                if not owners & testbed:
                    self.fail(f"{path} comes with {', '.join(sorted(owners))}, which "
                              "debian/tests/control's Depends do not bring")


class Copies(unittest.TestCase):
    """What Debian and the licence must say for themselves, since they cannot ask CMake."""

    def read(self, *path):
        with open(os.path.join(SOURCE, *path)) as f:
            return f.read()

    def test_every_text_names_the_one_version(self):
        # The build reads the version from the changelog itself; Debian's own reading of it
        # must agree, and the README's install commands name the files of that version.
        changelog = os.path.join(SOURCE, "debian", "changelog")
        self.assertEqual(output("dpkg-parsechangelog", "-l", changelog, "-S", "Version").strip(),
                         VERSION)
        named = re.findall(r"\b(?:tarvelin|TARVELIN)[-_](\d[\w.~+:]*?)(?:[-_]|\.tar\.gz)",
                           self.read("README.md"))
        self.assertTrue(named)
        self.assertEqual(set(named), {VERSION})

    def test_templates_write_no_version_out(self):
        # A version written into a template stays behind when the changelog moves on.
        for template in ("man/tarvelin.1.in", "res/README.TXT.in", "res/tarvelin.rc.in"):
            with self.subTest(template):
                self.assertEqual(version_literals(self.read(template)), [])

    def test_copyright_holder_and_year(self):
        self.assertIn(f"\nCopyright (c) {YEAR} {COMPANY}\n", self.read("LICENSE"))
        self.assertIn(f"\nCopyright: {YEAR} {COMPANY}\n", self.read("debian", "copyright"))
        self.assertIn(f"\nMaintainer: {COMPANY} <", self.read("debian", "control"))
