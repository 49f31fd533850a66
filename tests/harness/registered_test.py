"""Holds the tests a build registers against the floor of its test preset: each test named
there must be registered. A test that vanishes, as when a condition around its registration goes
wrong for one target, fails here, in that preset. New tests need not be named; tests/testing.cmake
registers this check wherever tests are.

Usage: run.py harness/registered_test.py CTEST BUILD_DIR SOURCE_DIR [unittest arguments]
A preset builds in SOURCE_DIR/build/PRESET, which names the floor; any other build folder, such
as the Debian package's, has the floor of every build with tests.
"""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import targets
from tool import presets

CTEST = BUILD = SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("ctest", {}), ("build", {}), ("source", {})]

# GoogleTest's names for the cases of tests/unit/line_test.cpp.
UNIT = [f"unit.{name}" for name in (
    "WeekdayTest.EveryDayOfTheWeekFromSunday", "LineWidthTest.WidestRecordsGiveTheWholeLine",
    *(f"Cases/LineTest.FormatsTheWholeLine/{case}" for case in (
        "tuesday_morning", "midnight", "two_digit_everything", "leading_zeros", "ms_990",
        "ms_009", "ms_010", "year_9999", "year_five_digits", "year_past_signed_int",
        "year_largest_unsigned", "year_short_keeps_width", "weekday_out_of_range",
        "weekday_far_out_of_range")))]
PROCESS_CLASSES = ("Clock", "Descriptors", "Faults", "Streams")
# What every build with tests registers: TARVELIN_TESTS alone, as the Debian package builds.
TESTS = [*UNIT, *(f"process.{name}" for name in PROCESS_CLASSES), "harness.Registered"]
# A Linux build for developers, on this machine or cross-built: the program read back, and the
# portable program.
LINUX = [*TESTS, "binary.Binary", "binary.Hardening",
         *(f"process.twin.{name}" for name in PROCESS_CLASSES),
         *(f"portable.{name}" for name in ("EmptyRoot", "Linked", "OldestProcessor", "Tarball"))]
# This machine's build: what ships from it, the checks and the harness.
NATIVE = [*LINUX, "process.static.Descriptors", "process.ZoneUpdate", "binary.ReleaseBuild",
          *(f"debian.{name}" for name in ("AutopkgtestDepends", "BinNmu", "Copies",
                                          "DebianPackage", "DebianSourcePackage",
                                          "DistributionVersions")),
          "install.Install", "install.QuickStart", "release.SourceTarball", "release.Bump",
          "release.Publish", "release.ShippedExamples", "targets.Presets", "targets.Readme",
          "man.ManualPage", "system.Marks", "system.fresh-machine.InstalledLine",
          "system.fresh-machine.InstallRoots", "system.fresh-machine.Verdict",
          "system.windows-x86-guest.Results",
          *(f"harness.{name}" for name in ("RunPy", "Discovery", "CaseInFreshBuild", "Required",
                                           "TestAll", "Ci")),
          *(f"lint.{name}" for name in ("clang-format", "clang-tidy", "cppcheck", "shellcheck",
                                        "pyflakes", "space_in_path"))]
WINDOWS = ["windows.Executable", "windows.IconSource", "windows.Rebuild", "windows.WindowsZip",
           "windows.reproducible", "harness.Registered"]

# Each configure preset that a test preset tests (fast tests dev's build), and "" for any other
# build.
FLOOR = {
    "": TESTS,
    "dev": NATIVE,
    "sanitize": TESTS,
    "clang": TESTS,
    "windows-x86": WINDOWS,
    "windows-x64": [*WINDOWS, "windows.wine_prefix", "windows.Wine"],
    # Each cross target of targets/targets.txt, tested under qemu-user.
    **{f"linux-{row.tarball}": LINUX for row in targets.cross()},
}

# The tests that build the project again or start Wine, which the fast set leaves out by their
# label slow.
SLOW = ["portable.Tarball", "binary.ReleaseBuild", "debian.DebianPackage",
        "debian.DebianSourcePackage", "install.Install", "release.Bump", "lint.space_in_path",
        "install.QuickStart", "debian.BinNmu", "debian.DistributionVersions",
        "windows.reproducible", "windows.Rebuild", "windows.wine_prefix", "windows.Wine"]


def preset():
    """The preset whose build BUILD is, or "" for a build outside build/ or of another name."""
    folder, name = os.path.split(os.path.realpath(BUILD))
    same = folder == os.path.realpath(os.path.join(SOURCE, "build"))
    return name if same and name in FLOOR else ""


def listing():
    """What ctest --show-only=json-v1 lists of the build's tests. ctest writes the log of a
    listing over Testing/Temporary/LastTest.log, which the run this check is part of is writing,
    so it lists a copy of the build's CTestTestfile.cmake files, which name the rest by path."""
    with tempfile.TemporaryDirectory() as copy:
        for folder, _, files in os.walk(BUILD):
            if "CTestTestfile.cmake" in files:
                target = os.path.join(copy, os.path.relpath(folder, BUILD))
                os.makedirs(target, exist_ok=True)
                shutil.copy(os.path.join(folder, "CTestTestfile.cmake"), target)
        return json.loads(subprocess.run([CTEST, "--show-only=json-v1"], cwd=copy, text=True,
                                         capture_output=True, check=True).stdout)["tests"]


def logs():
    """The files of the run's log in the build's Testing/Temporary, as (name, inode): the log a
    run is writing, and the last run's."""
    folder = os.path.join(BUILD, "Testing", "Temporary")
    return [(name, os.stat(os.path.join(folder, name)).st_ino)
            for name in ("LastTest.log.tmp", "LastTest.log")
            if os.path.exists(os.path.join(folder, name))]


class Registered(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.logs = logs()
        cls.labels = {}  # of each registered test, by name
        for test in listing():
            values = {p["name"]: p["value"] for p in test.get("properties", [])}
            # GoogleTest's names of parameterized cases go on with "  # GetParam() = ...".
            cls.labels[test["name"].split("  # ")[0]] = values.get("LABELS", [])

    def test_every_test_of_the_floor_is_registered(self):
        missing = [name for name in FLOOR[preset()] if name not in self.labels]
        self.assertEqual(missing, [], f"{BUILD}, a build of {preset() or 'no preset'}, does "
                         "not register them")

    def test_what_builds_again_or_starts_wine_is_slow(self):
        fast = [name for name in SLOW if "slow" not in self.labels.get(name, ["slow"])]
        self.assertEqual(fast, [], "not labelled slow")

    def test_the_quick_round_runs_nothing_slow(self):
        # The quick round is run after every change: one slow test there and no one runs it.
        # It tests dev's build alone; a Windows build's Wine case is slow and a process test.
        quick = next(p for p in presets(SOURCE, "testPresets") if p["name"] == "quick")
        pattern = re.compile(quick["filter"]["include"]["label"])
        slow = [name for name, labels in self.labels.items()
                if "slow" in labels and any(pattern.search(label) for label in labels)
                and preset() == quick["configurePreset"]]
        self.assertEqual(slow, [], f"labelled slow, yet run by the quick round's {pattern.pattern}")

    def test_the_listing_leaves_the_logs_of_the_run(self):
        self.assertEqual(logs(), self.logs)

    def test_every_test_preset_has_a_floor(self):
        tested = {p["configurePreset"] for p in presets(SOURCE, "testPresets")
                  if not p.get("hidden")}
        self.assertEqual(sorted(tested - set(FLOOR)), [])
