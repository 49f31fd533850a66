"""Builds the Debian package from debian/ twice, and its source package, and checks what they
hold; builds it again as a binNMU, and the program's texts from a distribution's versions of a
release; and checks that the texts CMake does not configure name the project's version.

Usage: run.py debian/package_test.py VERSION SOURCE_DIR COMPANY YEAR [unittest arguments]
VERSION, COMPANY and YEAR are the project's version, copyright holder and year, as CMake has
them.
"""
import glob
import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from expected_line import matcher
from skips import NO_MINGW, skip
from table import Table, wrong
from tool import checkout, hardening_check, maintainer, output, too_wide, version_literals

SOURCE = VERSION = COMPANY = YEAR = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("version", {}), ("source", {}), ("company", {}), ("year", {})]


def build_deb(folder, umask, env=None, before=()):
    """Builds the package from a checkout in folder/tarvelin, after the commands before, each
    run in it; returns what the build printed."""
    source = os.path.join(folder, "tarvelin")
    checkout(SOURCE, source, umask)
    for command in before:
        output(*command, cwd=source, env=env)
    return output("dpkg-buildpackage", "-us", "-uc", "-b", cwd=source, umask=umask, env=env)


def page_title(page):
    """The .TH line of a manual page, compressed as it is installed."""
    return gzip.decompress(page).decode().splitlines()[0]


def version_record(exe):
    """The version TARVELIN.EXE's version record gives: its FileVersion string, and its fixed
    part's file and product versions, each as four numbers joined by dots."""
    import pefile  # only here: the other cases do without it

    record = pefile.PE(exe)
    fixed = record.VS_FIXEDFILEINFO[0]
    strings = {key.decode(): value.decode("cp1252") for info in record.FileInfo[0]
               for table in getattr(info, "StringTable", [])
               for key, value in table.entries.items()}

    def numbers(most, least):
        return f"{most >> 16}.{most & 0xFFFF}.{least >> 16}.{least & 0xFFFF}"

    return (strings["FileVersion"], numbers(fixed.FileVersionMS, fixed.FileVersionLS),
            numbers(fixed.ProductVersionMS, fixed.ProductVersionLS))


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
        cls.nocheck_log = build_deb(second, 0o002, dict(os.environ, DEB_BUILD_OPTIONS="nocheck"))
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


class BinNmu(unittest.TestCase):
    """A binNMU, as dch --bin-nmu writes it and a build daemon builds it, with the tests: the
    package is of the whole version, what the program shows of the upstream one."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.version = f"{VERSION}+b1"
        # dch signs as the maintainer, as a build daemon signs as itself, and takes the message
        # given: an editor it opened would fail it. A nocheck from outside would leave the
        # tests out.
        env = {name: value for name, value in os.environ.items() if name not in (
            "DEB_BUILD_OPTIONS", "DEB_BUILD_PROFILES", "EMAIL", "DEBFULLNAME", "NAME")}
        env.update(DEBEMAIL=maintainer(SOURCE), EDITOR="false", VISUAL="false")
        cls.log = build_deb(cls.tmp.name, 0o022, env, before=[
            ("dch", "--bin-nmu", "A rebuild, as a build daemon makes one.")])
        cls.arch = output("dpkg", "--print-architecture").strip()
        cls.deb = os.path.join(cls.tmp.name, f"tarvelin_{cls.version}_{cls.arch}.deb")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_build_runs_the_tests(self):
        self.assertIn("100% tests passed", self.log)

    def test_the_package_is_of_the_whole_version(self):
        debs = [os.path.basename(deb)
                for deb in glob.glob(os.path.join(self.tmp.name, "tarvelin_*.deb"))]
        self.assertEqual(debs, [f"tarvelin_{self.version}_{self.arch}.deb"])
        self.assertEqual(output("dpkg-deb", "-f", self.deb, "Version").strip(), self.version)

    def test_the_manual_page_shows_the_upstream_version(self):
        tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tree)) as files:
            page = files.extractfile("./usr/share/man/man1/tarvelin.1.gz").read()
        self.assertIn(f'"tarvelin {VERSION}"', page_title(page))


# A distribution's versions of a release, in the newest changelog entry, and the upstream
# version the build shows of each; None where there is none, and the configure stops. Each
# shows other numbers than the row before, so a build that kept that one's fails.
VERSION_FORMS = Table("version shows", key="version", expect="shows", rows=[
    ("4.0.5.0-1", "4.0.5.0"),  # Debian's revision
    ("1:4.0.5.1-1", "4.0.5.1"),  # an epoch
    ("4.0.5.2+b1", "4.0.5.2"),  # a binNMU
    ("4.0.6.0-1+b1", "4.0.6.0"),
    ("4.1.0.0+nmu1", "4.1.0.0"),  # a non-maintainer upload
    ("5.0.0.0~bpo12+1", "5.0.0.0"),  # a backport
    ("4.0.12.3-1ubuntu1", "4.0.12.3"),  # Ubuntu's
    ("65535.65535.65535.65535ubuntu1", "65535.65535.65535.65535"),
    ("0.0.0.0~ppa1", "0.0.0.0"),  # a PPA's
    ("10.20.300.4000-0ubuntu1~22.04.1", "10.20.300.4000"),  # Ubuntu's backport
    # Not four numbers, or not as the build takes them: five, two, three, a leading zero, a
    # number above 65535.
    ("4.0.5.0.1", None),
    ("4.0.5.0.1-1", None),
    ("5.1", None),
    ("4.1.0-1", None),
    ("4.0.06.0", None),
    ("4.0.5.01+b1", None),
    ("4.0.65536.0", None),
    ("1:4.0.5.65536-1", None),
], kind=lambda row: row.shows is None,
    # A refusal made wrong is a version the build would show.
    wrong={"shows": lambda row: row._replace(shows=wrong(row.shows) if row.shows else "4.0.5.0")})


class DistributionVersions(unittest.TestCase):
    """Each version of VERSION_FORMS in the newest entry of a checkout's changelog, configured
    and built for this machine and, where MinGW-w64 is, for Windows: the build folders of the
    first are configured again for each next one, as a changed changelog asks."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.source = os.path.join(cls.tmp.name, "tarvelin")
        checkout(SOURCE, cls.source, 0o022)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def read(self, name, mode="r"):
        with open(os.path.join(self.source, name), mode) as f:
            return f.read()

    def build(self, preset, target):
        """Configures the preset, and builds the target, whose failure is the case's."""
        output("cmake", "--preset", preset, cwd=self.source)
        output("cmake", "--build", "--preset", preset, "--target", target, cwd=self.source)

    def test_the_build_shows_the_upstream_version(self):
        entries = self.read("debian/changelog")
        for row in VERSION_FORMS:
            with VERSION_FORMS.subtest(self, row):
                with open(os.path.join(self.source, "debian", "changelog"), "w") as f:
                    f.write(re.sub(r"\A(tarvelin \()[^)]*", rf"\g<1>{row.version}", entries))
                if row.shows is None:
                    configure = subprocess.run(["cmake", "--preset", "release"], cwd=self.source,
                                               capture_output=True, text=True)
                    self.assertNotEqual(configure.returncode, 0, "configured with it")
                    self.assertIn(f"the version {row.version} in debian/changelog is not one "
                                  "the build can take: four numbers below 65536 joined by dots",
                                  " ".join(configure.stderr.split()))
                    continue
                self.build("release", "man_page")
                self.assertIn(f"CMAKE_PROJECT_VERSION:STATIC={row.shows}\n",
                              self.read("build/release/CMakeCache.txt"))
                self.assertIn(f'"tarvelin {row.shows}"',
                              page_title(self.read("build/release/tarvelin.1.gz", "rb")))
                with self.subTest(build="windows64"):
                    # The compiler the windows64 preset's toolchain names.
                    if shutil.which("x86_64-w64-mingw32-g++") is None:
                        skip(self, NO_MINGW)
                    self.build("windows64", "tarvelin")
                    self.assertEqual(version_record(
                        os.path.join(self.source, "build", "windows64", "TARVELIN.EXE")),
                        (row.shows,) * 3)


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
