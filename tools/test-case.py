"""Runs one case, or a few, of a Python test that CTest knows, with the command, folder and
environment CTest would give the whole test.

Usage: python3 tools/test-case.py [--preset PRESET] TEST [CASE...]
TEST is the CTest name (process.Clock). A CASE is a unittest name, Clock.test_arguments_are_ignored
or a class, Clock; or a part of one, test_arguments, which picks the cases of TEST whose names hold
it. PRESET is the test preset whose build has TEST (dev by default), built already. Without CASE
it runs the whole test, each case named as it runs.
"""
import argparse
import json
import os
import subprocess
import sys


def ctest_command(preset, test):
    """The command, working folder and environment of TEST in PRESET, as CTest has them."""
    listing = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1", "-R",
                              f"^{test}$"], capture_output=True, text=True, check=True)
    # A test that needs a fixture comes with the fixture's tests, which -R does not pick.
    tests = [each for each in json.loads(listing.stdout)["tests"] if each["name"] == test]
    if len(tests) != 1:
        sys.exit(f"test-case.py: no test named {test} in the preset {preset}")
    properties = {p["name"]: p["value"] for p in tests[0].get("properties", [])}
    env = dict(os.environ)
    env.update(entry.split("=", 1) for entry in properties.get("ENVIRONMENT", []))
    return tests[0]["command"], properties.get("WORKING_DIRECTORY"), env


def with_cases(command, cases):
    """The command with the CASEs: a name in place of the class the command names last, if it
    refines it; a part of a name as a pattern for unittest's -k."""
    names = [case for case in cases if "." in case or case[:1].isupper()]
    if names and command[-1] in {name.split(".", 1)[0] for name in names}:
        command = command[:-1]
    patterns = [arg for case in cases if case not in names for arg in ("-k", case)]
    return [*command, *names, *patterns]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preset", default="dev")
    parser.add_argument("test")
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.chdir(root)  # where CMakePresets.json is
    command, folder, env = ctest_command(options.preset, options.test)
    return subprocess.run(with_cases(command, options.cases), cwd=folder, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
