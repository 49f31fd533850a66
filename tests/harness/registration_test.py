"""Checks tests/testing.cmake's registration of the Python tests and tools/test-case.py, in a
stub CMake project with this project's harness at the same paths: a CTest test for each class
unittest runs, named after its folder, with its labels and properties; a configuration that
stops on a class or file that runs nothing; one case run alone in a fresh build, after the tests
that set up its fixtures and once their output has closed.

Usage: run.py harness/registration_test.py CMAKE CTEST [unittest arguments]
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from scratch import copy, write
from table import Table
from tool import HUNG_AFTER

CMAKE = CTEST = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("cmake", {}), ("ctest", {})]

PRESETS = """\
    {"version": 6,
     "configurePresets": [{"name": "stub", "generator": "Ninja",
                           "binaryDir": "${sourceDir}/build/stub"}],
     "buildPresets": [{"name": "stub", "configurePreset": "stub"}],
     "testPresets": [{"name": "stub", "configurePreset": "stub"}]}
    """
# Two classes with cases, one that other tests would share and has none, and one imported,
# whose cases unittest runs as the file's own.
STUB_TEST = """\
    import unittest
    from shared import Shared
    class First(unittest.TestCase):
        def test_first(self):
            pass
    class Second(unittest.TestCase):
        def test_second(self):
            pass
    class Base(unittest.TestCase):
        def check(self):
            pass
    """
SHARED = """\
    import unittest
    class Shared(unittest.TestCase):
        def test_shared(self):
            pass
    """


def stub(folder, registrations, files=()):
    """The stub project in folder: tests/CMakeLists.txt holds the registrations, tests/stub/
    the test files, (name, text) pairs besides stub_test.py and shared.py."""
    copy(folder, "tests/run.py", "tests/skips.py", "tests/table.py", "tests/testing.cmake",
         "tests/tool.py", "tests/harness/registered_test.py", "tools/test-case.py",
         "targets/targets.py", "targets/targets.txt")
    write(folder, "CMakePresets.json", PRESETS)
    write(folder, "CMakeLists.txt", """\
        cmake_minimum_required(VERSION 3.25)
        project(stub NONE)
        enable_testing()
        add_subdirectory(tests)
        """)
    write(folder, "tests/CMakeLists.txt", "include(testing.cmake)\n" + registrations)
    for name, text in [("stub_test.py", STUB_TEST), ("shared.py", SHARED), *files]:
        write(folder, f"tests/stub/{name}", text)


def configure(folder):
    return subprocess.run([CMAKE, "--preset", "stub"], cwd=folder, capture_output=True,
                          text=True, timeout=HUNG_AFTER)


def registered(folder):
    """The stub's tests as CTest lists them: name, labels and the other properties."""
    listing = subprocess.run([CTEST, "--preset", "stub", "--show-only=json-v1"], cwd=folder,
                             capture_output=True, text=True, check=True)
    tests = {}
    for test in json.loads(listing.stdout)["tests"]:
        values = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests[test["name"]] = (test["command"], values)
    return tests


# Registered, by name: labels, arguments, fixtures required, environment given, and the
# traits given beside the build's target's.
REGISTERED = Table("name labels arguments fixtures environment traits", key="name",
                   expect="labels arguments fixtures environment traits", rows=[
                       ("stub.First", ["quick"], ["--flag", "value"], ["made"], ["A=1", "B=2"],
                        ""),
                       ("stub.Second", ["other", "slow"], ["--flag", "value"], ["made"],
                        ["A=1", "B=2"], ""),
                       ("stub.Shared", ["quick"], ["--flag", "value"], ["made"], ["A=1", "B=2"],
                        ""),
                       ("stub.twin.Second", ["quick"], [], None, [], ",static"),
                   ])


# (a registration, what the error that stops the configuration names)
STOPPING = Table("registration named", key="registration", expect="named", rows=[
    ("tarvelin_python_test(stub/stub_test.py CLASSES First Missing)", "Missing"),
    ("tarvelin_python_test(stub/stub_test.py CLASSES Base)", "Base"),
    ("tarvelin_python_test(stub/stub_test.py CLASS_LABELS Missing slow)", "Missing"),
    ("tarvelin_python_test(stub/caseless_test.py)", "caseless_test.py"),
    ("tarvelin_python_test(stub/no_test.py)", "no_test.py"),
    ("tarvelin_python_test(stub/broken_test.py)", "no_such_module"),
])

# A test file that does not load, as one that needs a module the build need not have.
BROKEN = ("broken_test.py", "import no_such_module\n")


class Discovery(unittest.TestCase):
    def test_a_test_for_each_class_with_its_labels_and_properties(self):
        registrations = """\
            tarvelin_python_test(stub/stub_test.py LABELS quick
                                 CLASS_LABELS Second "other;slow"
                                 PROPERTIES FIXTURES_REQUIRED made ENVIRONMENT "A=1;B=2"
                                 ARGS --flag value)
            tarvelin_python_test(stub/stub_test.py VARIANT twin CLASSES Second LABELS quick
                                 TRAITS static)
            """
        with tempfile.TemporaryDirectory() as folder:
            # A file the build does not register need not load.
            stub(folder, registrations, [BROKEN])
            result = configure(folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            tests = registered(folder)
        # The floor check comes with testing.cmake.
        self.assertEqual(sorted(tests), ["harness.Registered", "stub.First", "stub.Second",
                                         "stub.Shared", "stub.twin.Second"])
        folder = os.path.realpath(folder)
        for row in REGISTERED:
            with REGISTERED.subtest(self, row):
                command, values = tests[row.name]
                file = os.path.join(folder, "tests/stub/stub_test.py")
                self.assertEqual(command[2:], [file, *row.arguments, row.name.rsplit(".", 1)[1]])
                self.assertEqual(values["LABELS"], row.labels)
                # The build's target, native here, then the registration's own traits.
                *environment, target, skipped = values["ENVIRONMENT"]
                self.assertRegex(target, rf"^TARVELIN_TARGET=native(,[-\w]+)*{row.traits}$")
                self.assertEqual(skipped, f"TARVELIN_SKIPPED={folder}/build/stub/skipped/"
                                          f"{row.name}")
                self.assertEqual((values.get("FIXTURES_REQUIRED"), environment),
                                 (row.fixtures, row.environment))

    def test_a_class_or_file_that_runs_nothing_stops_the_configuration(self):
        caseless = ("caseless_test.py", "import unittest\nclass Renamed(unittest.TestCase):\n"
                    "    def check(self):\n        pass\n")
        for row in STOPPING:
            registration, named = row
            with STOPPING.subtest(self, row), tempfile.TemporaryDirectory() as folder:
                stub(folder, registration + "\n", [caseless, BROKEN])
                result = configure(folder)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(named, result.stderr)

    def test_a_class_added_is_registered_at_the_next_build(self):
        with tempfile.TemporaryDirectory() as folder:
            stub(folder, "tarvelin_python_test(stub/stub_test.py)\n")
            self.assertEqual(configure(folder).returncode, 0)
            with open(os.path.join(folder, "tests/stub/stub_test.py"), "a") as f:
                f.write("class Third(unittest.TestCase):\n    def test_third(self):\n"
                        "        self.fail()\n")
            subprocess.run([CMAKE, "--build", "--preset", "stub"], cwd=folder,
                           capture_output=True, check=True, timeout=HUNG_AFTER)
            self.assertIn("stub.Third", registered(folder))


# A setup that another fixture's setup needs, the setup, the case and the cleanup, each noting
# in LOG that it ran; the setup fails when SETUP_FAILS is set. When SETUP_LINGERS names stdout
# or stderr, the setup exits at once and leaves its note to a process that holds that stream
# alone a while, as wineboot leaves its wineserver: under CTest the setup lasts until it ends.
FIXTURES = """\
    set(log ${CMAKE_BINARY_DIR}/log)
    add_test(NAME base COMMAND sh -c "echo base >>${log}")
    set_tests_properties(base PROPERTIES FIXTURES_SETUP base)
    add_test(NAME setup COMMAND sh -c "case \\"$SETUP_LINGERS\\" in
        stdout) (sleep 2 && echo setup >>${log}) 2>/dev/null & ;;
        stderr) (sleep 2 && echo setup >>${log}) >/dev/null & ;;
        *) echo setup >>${log} ;;
        esac && test -z \\"$SETUP_FAILS\\"")
    set_tests_properties(setup PROPERTIES FIXTURES_SETUP made FIXTURES_REQUIRED base)
    add_test(NAME cleanup COMMAND sh -c "echo cleanup >>${log}")
    set_tests_properties(cleanup PROPERTIES FIXTURES_CLEANUP made)
    add_test(NAME unrelated COMMAND sh -c "echo unrelated >>${log}")
    tarvelin_python_test(stub/needs_test.py PROPERTIES FIXTURES_REQUIRED made ARGS ${log})
    """
NEEDS_TEST = """\
    import unittest
    LOG = ""
    ARGUMENTS = [("log", {})]
    class Needs(unittest.TestCase):
        def test_after_its_setup(self):
            with open(LOG) as f:
                self.assertEqual(f.read().split(), ["base", "setup"])
            with open(LOG, "a") as f:
                f.write("case\\n")
        def test_other(self):
            pass
    # Rows that note in LOG each one that passed.
    from table import Table
    ZONES = Table("zone letters", key="zone", expect="letters",
                  rows=[("Lord_Howe", 9), ("Kathmandu", 9)])
    class Rows(unittest.TestCase):
        def test_rows(self):
            for row in ZONES:
                with ZONES.subtest(self, row):
                    self.assertEqual(len(row.zone), row.letters)
                    with open(LOG, "a") as f:
                        f.write(row.zone + "\\n")
    """


ALL = ["base", "setup", "case", "cleanup"]
# (test-case.py's arguments, environment, status, what the log holds, what the output says)
ONE_CASE = Table("args env status log said", key="args env", expect="status log said", rows=[
    (["stub.Needs"], {}, 0, ALL, ""),
    (["stub.Needs", "Needs.test_after_its_setup"], {}, 0, ALL, ""),
    (["stub.Needs", "after_its"], {}, 0, ALL, ""),
    (["stub.Needs"], {"SETUP_FAILS": "1"}, 1, ["base", "setup", "cleanup"], ""),
    (["stub.Needs"], {"SETUP_LINGERS": "stdout"}, 0, ALL, ""),
    (["stub.Needs"], {"SETUP_LINGERS": "stderr"}, 0, ALL, ""),
    # A row of a table alone, by a word of its key in any case, or a capitalised word.
    (["stub.Rows", "kathmandu"], {}, 0, ["base", "setup", "Kathmandu", "cleanup"],
     "Rows.test_rows [zone='Kathmandu']: passed"),
    (["stub.Rows", "Lord_Howe"], {}, 0, ["base", "setup", "Lord_Howe", "cleanup"],
     "Rows.test_rows [zone='Lord_Howe']: passed"),
    (["stub.Rows", "Atlantis"], {}, 1, ["base", "setup", "cleanup"],
     "run.py: no class, case or row of needs_test.py (Rows) holds Atlantis\n"),
])


class CaseInFreshBuild(unittest.TestCase):
    def test_fixtures_set_up_first_and_cleaned_up_after(self):
        for row in ONE_CASE:
            args, env, status, log, _ = row
            with ONE_CASE.subtest(self, row), tempfile.TemporaryDirectory() as folder:
                stub(folder, FIXTURES, [("needs_test.py", NEEDS_TEST)])
                self.assertEqual(configure(folder).returncode, 0)
                result = subprocess.run(
                    [sys.executable, os.path.join(folder, "tools", "test-case.py"), "--preset",
                     "stub", *args], env=dict(os.environ, **env), capture_output=True,
                    text=True, timeout=HUNG_AFTER)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                with open(os.path.join(folder, "build", "stub", "log")) as f:
                    self.assertEqual(f.read().split(), log)
                self.assertIn(row.said, result.stdout + result.stderr)
                self.assertNotIn("Traceback", result.stdout + result.stderr)
