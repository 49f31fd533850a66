"""Runs one case, or a few, of a Python test that CTest knows, with the command, folder and
environment CTest would give the whole test, after the tests that set up the fixtures it needs
(and before those that clean them up), as CTest runs them: each done when its output has closed,
whatever it left running to hold it.

Usage: python3 tools/test-case.py [--preset PRESET] TEST [CASE...]
TEST is the CTest name (process.Clock). A CASE is a unittest name, Clock.test_arguments_are_ignored
or a class, Clock; or any other word, which picks the cases of TEST whose names hold it
(test_arguments), and of a table whose rows are subtests the rows whose key holds it (Kathmandu,
or kathmandu: case does not matter), as tests/run.py's --pick says. PRESET is the test preset
whose build has TEST (dev by default), built already. Without CASE it runs the whole test, each
case named as it runs.
"""
import argparse
import json
import os
import subprocess
import sys


def ctest_tests(preset):
    """The tests of PRESET as CTest lists them, by name."""
    listing = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True)
    return {test["name"]: test for test in json.loads(listing.stdout)["tests"]}


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def required(test):
    return properties(test).get("FIXTURES_REQUIRED", [])


def fixture_tests(tests, fixtures, kind, taken):
    """The tests that set up (kind FIXTURES_SETUP) or clean up (FIXTURES_CLEANUP) the fixtures,
    each after the setups of those it requires itself; none of those in taken."""
    found = []
    for fixture in fixtures:
        for name, each in tests.items():
            if fixture in properties(each).get(kind, []) and name not in taken:
                taken.add(name)
                found += fixture_tests(tests, required(each), "FIXTURES_SETUP", taken) + [each]
    return found


def run(test, cases=()):
    """Runs the test, with the CASEs, as CTest would; returns its status."""
    values = properties(test)
    env = dict(os.environ)
    env.update(entry.split("=", 1) for entry in values.get("ENVIRONMENT", []))
    # CTest holds a test done only once its output has closed, not when its process exits: a
    # setup's daemon that keeps the output (wineboot's wineserver, for a few seconds) is still
    # part of the setup, and the test after it would meet it running.
    process = subprocess.Popen(with_cases(test["command"], cases),
                               cwd=values.get("WORKING_DIRECTORY"), env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with process.stdout:
        for chunk in iter(lambda: os.read(process.stdout.fileno(), 65536), b""):
            sys.stdout.buffer.write(chunk)
            sys.stdout.flush()
    return process.wait()


def with_cases(command, cases):
    """The command with the CASEs, each for tests/run.py to tell a unittest name from a word
    that picks cases and rows."""
    return [*command, *(arg for case in cases for arg in ("--pick", case))]


def run_with_fixtures(tests, name, cases):
    """Runs the test NAME with the CASEs after the setups of its fixtures, unless one fails,
    and their cleanups after; the status of the first that failed."""
    taken = {name}
    setups = fixture_tests(tests, required(tests[name]), "FIXTURES_SETUP", taken)
    used = [fixture for each in [tests[name], *setups] for fixture in required(each)]
    cleanups = fixture_tests(tests, used, "FIXTURES_CLEANUP", taken)
    status = 0
    for setup in setups:
        print(f"test-case.py: {setup['name']} first, for a fixture", flush=True)
        status = run(setup)
        if status:
            print(f"test-case.py: {setup['name']} failed, so {name} does not run",
                  file=sys.stderr)
            break
    else:
        status = run(tests[name], cases)
    for cleanup in cleanups:
        print(f"test-case.py: {cleanup['name']} after, for a fixture", flush=True)
        cleaned = run(cleanup)
        status = status or cleaned
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preset", default="dev")
    parser.add_argument("test")
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.chdir(root)  # where CMakePresets.json is
    tests = ctest_tests(options.preset)
    if options.test not in tests:
        sys.exit(f"test-case.py: no test named {options.test} in the preset {options.preset}")
    return run_with_fixtures(tests, options.test, options.cases)


if __name__ == "__main__":
    sys.exit(main())
