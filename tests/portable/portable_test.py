"""Checks the portable program as it ships: linked with nothing to load, run in an empty root,
and packed into the same tarball bytes by any build.

Usage: run.py portable/portable_test.py PROGRAM --source DIR --cmake CMAKE [--target DEBIAN]
                 [--static-pie] [--qemu QEMU_STATIC] [--cpu-qemu QEMU [--dynamic DYNAMIC]]
                 [unittest arguments]

PROGRAM is the portable program of the build under test, for the target whose row of
targets/targets.txt is DEBIAN's: what the tests expect of the program, its tarball and its
README follows from that row, and they fail without it. --static-pie says the C library linked a
static PIE (else the program is a plain static one). QEMU_STATIC is qemu-user's static build for
a foreign target, which goes into the empty root with the program, and emulates the oldest
processors unless QEMU is given. DYNAMIC is the build's dynamic program, to run on them too.
"""
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest

import targets
from expected_line import bounds, local_time, moment_of
from skips import needs_another_user
from tool import (changelog_date, checkout, give_to_nobody, output, too_wide,
                  unprivileged, version_literals)

PROGRAM = SOURCE = CMAKE = TARGET = QEMU = CPU_QEMU = DYNAMIC = ""
STATIC_PIE = False
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("program", {"type": os.path.abspath}),
             ("--source", {"required": True}), ("--cmake", {"required": True}),
             ("--target", {"default": ""}), ("--static-pie", {"action": "store_true"}),
             ("--qemu", {"default": ""}), ("--cpu-qemu", {"default": ""}),
             ("--dynamic", {"default": ""})]
ZONES = "/usr/share/zoneinfo"


def target(case):
    """The build's target's row, which every expectation that differs by target comes from."""
    case.assertTrue(TARGET, "the build's target has no row in targets/targets.txt")
    return targets.by("debian", TARGET)


def debian_release():
    """This machine's Debian release, whose cross C libraries the build links, as a number;
    None for testing, unstable or another system, taken as newer than any."""
    try:
        with open("/etc/os-release") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    except OSError:
        return None
    if fields.get("ID") != "debian" or not fields.get("VERSION_ID", "").strip('"').isdigit():
        return None
    return int(fields["VERSION_ID"].strip('"'))


def readelf(*options, program=None):
    return output("readelf", "-W", *options, program or PROGRAM)


class Linked(unittest.TestCase):
    def test_nothing_to_load(self):
        self.assertNotIn("INTERP", readelf("--program-headers"))
        self.assertNotIn("(NEEDED)", readelf("--dynamic"))

    def test_position_independent_and_read_only_after_start(self):
        headers = readelf("--file-header", "--program-headers")
        kind = "DYN" if STATIC_PIE else "EXEC"
        self.assertRegex(headers, rf"Type:\s+{kind}\b")
        self.assertIn("GNU_RELRO", headers)
        if STATIC_PIE:
            # The program relocates itself at start, all of it before main, then write-protects.
            self.assertRegex(readelf("--dynamic"), r"\(FLAGS\)\s+BIND_NOW")

    def test_static_pie_where_its_row_says(self):
        # A C library that stopped linking one would ship a plain static program unseen.
        release = debian_release()
        row = target(self)
        expected = row.static_pie != "no" if release is None else targets.static_pie(row, release)
        self.assertEqual(STATIC_PIE, expected, f"{row.debian}'s static_pie is {row.static_pie}, "
                         f"and this is Debian {release or 'testing'}")

    def test_stripped(self):
        self.assertNotIn(".symtab", readelf("--section-headers"))


def local_line_bounds(zone, before, after):
    """The earliest and latest local time a line written between the two instants may show."""
    return bounds(local_time(before, zone), local_time(after, zone))


class EmptyRoot(unittest.TestCase):
    """A root holding the program, one zone file and, for a foreign target, qemu's static build:
    no C library, no loader, no /proc, /dev or /etc."""

    # (where the zone file goes in the root, which zone it is, the environment, the zone whose
    # time the line must show)
    CASES = [
        ("usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin", {"TZ": "Europe/Berlin"},
         "Europe/Berlin"),
        ("zones/Asia/Kathmandu", "Asia/Kathmandu", {"TZ": "Asia/Kathmandu", "TZDIR": "/zones"},
         "Asia/Kathmandu"),
        ("etc/localtime", "America/St_Johns", {}, "America/St_Johns"),
        ("usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin", {"TZ": "Nowhere/Atlantis"}, "UTC"),
        ("usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin", {}, "UTC"),
    ]

    def run_in_root(self, zone_path, zone, env):
        with tempfile.TemporaryDirectory(prefix="tarvelin-root-") as root:
            os.makedirs(os.path.join(root, os.path.dirname(zone_path)), exist_ok=True)
            shutil.copyfile(os.path.join(ZONES, zone), os.path.join(root, zone_path))
            shutil.copy(PROGRAM, os.path.join(root, "tarvelin"))
            command = ["/tarvelin"]
            if QEMU:
                shutil.copy(QEMU, os.path.join(root, "qemu"))
                command = ["/qemu", *command]
            before = time.time()
            chroot = shutil.which("chroot") or "/usr/sbin/chroot"
            result = subprocess.run([chroot, root, *command], env=env, capture_output=True,
                                    timeout=30)
            after = time.time()
        return result, before, after

    def test_line_in_the_zone_the_root_has(self):
        for zone_path, zone, env, shown in self.CASES:
            with self.subTest(zone_file=zone_path, env=env):
                result, before, after = self.run_in_root(zone_path, zone, env)
                self.assertEqual((result.stderr, result.returncode), (b"", 0))
                moment = moment_of(result.stdout)
                earliest, latest = local_line_bounds(shown, before, after)
                self.assertTrue(earliest <= moment <= latest,
                                f"{result.stdout!r} is not {shown} time, between {earliest} "
                                f"and {latest}")


class OldestProcessor(unittest.TestCase):
    """The program on the oldest processors its tarball's README promises, as qemu-user
    emulates them: an instruction they lack ends it with SIGILL. The dynamic program too, where
    given, with this machine's loader and C library, which are built for the oldest."""

    def test_runs_on_each(self):
        for cpu in target(self).qemu_cpus.split(","):
            for program in filter(None, (PROGRAM, DYNAMIC)):
                with self.subTest(cpu=cpu, program=program):
                    result = subprocess.run([CPU_QEMU or QEMU, "-cpu", cpu, program],
                                            env={"TZ": "UTC"}, capture_output=True, timeout=30)
                    self.assertEqual((result.stderr, result.returncode), (b"", 0))
                    moment_of(result.stdout)


@needs_another_user
class Tarball(unittest.TestCase):
    """Two builds in folders of different names and under different umasks, the first by a
    user who is not root, from a copy of the sources of their own: a packing by root alone
    cannot show entries owned by whoever packs. The second then packs again with
    SOURCE_DATE_EPOCH set; each packing is kept aside before the next, and no test packs."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="tarvelin-tarball-")
        copy = os.path.join(cls.work.name, "sources")
        checkout(SOURCE, copy, 0o022)
        cls.folders = [os.path.join(cls.work.name, name) for name in ("a", "second-build-folder")]
        os.mkdir(cls.folders[0])
        give_to_nobody(cls.work.name)
        for folder, source, umask in zip(cls.folders, (copy, SOURCE), (0o022, 0o077)):
            configure = [CMAKE, "-S", source, "-B", folder, "-G", "Ninja",
                         "-DCMAKE_BUILD_TYPE=Release", "-DTARVELIN_PORTABLE=ON"]
            row = targets.by("debian", TARGET)
            if row.built == "cross":
                configure += [f"-DCMAKE_TOOLCHAIN_FILE={source}/cmake/linux-cross.cmake",
                              f"-DTARVELIN_CROSS={row.debian}"]
            env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
            for step in (configure, [CMAKE, "--build", folder, "--target", "portable-tarball"]):
                cls.build(folder, step, env, umask)
        cls.second = cls.set_aside(cls.folders[1], "second")
        cls.build(cls.folders[1], [CMAKE, "--build", cls.folders[1], "--target",
                                   "portable-tarball"], dict(env, SOURCE_DATE_EPOCH="1700000000"))
        cls.epoch = cls.set_aside(cls.folders[1], "epoch")

    @classmethod
    def set_aside(cls, folder, name):
        """A folder of its own, NAME, with a copy of the tarballs that folder holds."""
        aside = os.path.join(cls.work.name, name)
        os.mkdir(aside)
        for found in os.listdir(folder):
            if found.endswith(".tar.gz"):
                shutil.copy(os.path.join(folder, found), aside)
        return aside

    @classmethod
    def build(cls, folder, step, env, umask=0o022):
        """Runs a step of the build in folder as the user whose build it is."""
        if folder == cls.folders[0]:
            step, env = unprivileged(*step), dict(env, HOME=cls.work.name)
        output(*step, env=env, preexec_fn=lambda: os.umask(umask))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def tarball(self, folder):
        found = [n for n in os.listdir(folder) if n.endswith(".tar.gz")]
        self.assertEqual(len(found), 1, found)
        self.assertRegex(found[0], r"^tarvelin-\d+(\.\d+)+-linux-"
                         rf"{re.escape(target(self).tarball)}\.tar\.gz$")
        return os.path.join(folder, found[0])

    def test_same_bytes_from_both_builds(self):
        first, second = self.tarball(self.folders[0]), self.tarball(self.second)
        self.assertEqual(os.path.basename(first), os.path.basename(second))
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertTrue(a.read() == b.read(), f"{first} and {second} differ")

    def test_contents(self):
        tarball = self.tarball(self.folders[0])
        top = os.path.basename(tarball)[:-len(".tar.gz")]
        with tarfile.open(tarball) as tar:
            members = tar.getmembers()
            self.assertEqual([m.name for m in members],
                             [top] + [f"{top}/{name}" for name in
                                      ("BUILT-WITH", "LICENSE", "README", "tarvelin",
                                       "tarvelin.1.gz")])
            for member in members:
                with self.subTest(member.name):
                    self.assertTrue(member.isdir() if member.name == top else member.isfile())
                    self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                     (0, 0, "root", "root"))
                    executable = member.name in (top, f"{top}/tarvelin")
                    self.assertEqual(member.mode, 0o755 if executable else 0o644)
                    self.assertEqual(member.mtime,
                                     changelog_date(os.path.join(SOURCE, "debian", "changelog")))
            shipped = tar.extractfile(f"{top}/tarvelin").read()
        # The program the other tests run is the one that ships.
        with open(PROGRAM, "rb") as f:
            self.assertTrue(f.read() == shipped, "the tarball's program is not PROGRAM")

    def test_unpacks_into_its_own_folder(self):
        # Files of the same names beside the tarball stay as they are.
        tarball = self.tarball(self.folders[0])
        with tempfile.TemporaryDirectory() as folder:
            names = ("tarvelin", "tarvelin.1.gz", "LICENSE", "README", "README.md", "BUILT-WITH")
            for name in names:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(f"the user's own {name}\n")
            output("tar", "-xzf", tarball, cwd=folder)
            for name in names:
                with self.subTest(name), open(os.path.join(folder, name)) as f:
                    self.assertEqual(f.read(), f"the user's own {name}\n")

    def read(self, name):
        tarball = self.tarball(self.folders[0])
        top = os.path.basename(tarball)[:-len(".tar.gz")]
        with tarfile.open(tarball) as tar:
            return tar.extractfile(f"{top}/{name}").read().decode()

    def test_readme_is_this_tarballs(self):
        readme = self.read("README")
        # The oldest processor the program runs on: armhf and armel differ in nothing else.
        kernel = re.search(r"ABI: ([\d.]+)", readelf("--notes")).group(1)
        for said in (target(self).oldest, f"Linux {kernel} or newer", "man -l tarvelin.1.gz",
                     "install -D -m 755 tarvelin /usr/local/bin/tarvelin",
                     "rm -f /usr/local/bin/tarvelin /usr/local/share/man/man1/tarvelin.1.gz"):
            with self.subTest(said):
                self.assertIn(said, readme)
        self.assertNotIn("tools/", readme, "the repository's README, not the tarball's")

    def test_readme_starts_with_the_version_of_its_folder(self):
        tarball = os.path.basename(self.tarball(self.folders[0]))
        version = re.fullmatch(r"tarvelin-(.+)-linux-\w+\.tar\.gz", tarball).group(1)
        self.assertTrue(self.read("README").startswith(f"tarvelin {version} for Linux on "))

    def test_readme_template_writes_no_version_out(self):
        # Written into the template, it would stay behind when the changelog moves on.
        with open(os.path.join(SOURCE, "portable", "README.in")) as f:
            self.assertEqual(version_literals(f.read()), [])

    def test_manual_page_shows_where_man_cannot(self):
        # Each way the README gives to read the page without man; on a system without nroff
        # the fresh-machine check tries the last one.
        readme = self.read("README")
        ways = re.findall(r"^    (gzip -dc tarvelin\.1\.gz \| .*)$", readme, re.MULTILINE)
        self.assertGreaterEqual(len(ways), 2, readme)
        with tempfile.TemporaryDirectory() as folder:
            output("tar", "-xzf", self.tarball(self.folders[0]), "--strip-components=1",
                   cwd=folder)
            for way in ways:
                with self.subTest(way):
                    self.assertIn("print the local date and time as one line",
                                  output("sh", "-ec", way, cwd=folder))

    def test_texts_keep_to_the_shipped_width(self):
        for name in ("README", "LICENSE", "BUILT-WITH"):
            with self.subTest(name):
                self.assertEqual(too_wide(self.read(name)), [])

    def test_built_with_names_an_installed_compiler_and_c_library(self):
        lines = dict(line.split(":", 1) for line in self.read("BUILT-WITH").splitlines())
        self.assertEqual(set(lines), {"compiler", "C library"})
        self.assertRegex(lines["compiler"], r"gcc\S* .*\d+\.\d+")
        package, version = lines["C library"].split()[:2]
        self.assertEqual(output("dpkg-query", "-W", "-f", "${Version}", package), version)

    def test_source_date_epoch_sets_the_timestamps(self):
        with tarfile.open(self.tarball(self.epoch)) as tar:
            self.assertEqual({m.mtime for m in tar.getmembers()}, {1700000000})
