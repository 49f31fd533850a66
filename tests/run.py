"""The one entry of the Python tests: runs the cases of a test file with unittest.

Usage: run.py TEST_FILE [ARGUMENT...] [unittest arguments]

A test file says what its command line holds in ARGUMENTS, a list of argparse add_argument
calls as (name or flags, options) pairs. run.py parses the command line with them and sets each
value as the test file's global of the same name in capitals (--static-pie as STATIC_PIE); what
is left goes to unittest: a class or a case to run (Clock, Clock.test_arguments_are_ignored) or
-k PATTERN. The test file imports this folder's modules (expected_line, tool) by name.
"""
import argparse
import importlib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def load(path):
    """The test file as a module, with its own folder first on the path, as when run as a
    script, and imported by its name, which no other module may have."""
    if not os.path.isfile(path):
        sys.exit(f"run.py: no test file {path}")
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    return importlib.import_module(os.path.splitext(os.path.basename(path))[0])


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: run.py TEST_FILE [ARGUMENT...] [unittest arguments]")
    module = load(argv[1])
    parser = argparse.ArgumentParser(prog=os.path.basename(argv[1]))
    for names, options in getattr(module, "ARGUMENTS", []):
        parser.add_argument(*([names] if isinstance(names, str) else names), **options)
    values, rest = parser.parse_known_args(argv[2:])
    for name, value in vars(values).items():
        setattr(module, name.upper(), value)
    unittest.main(module=module, argv=[argv[1], *rest], verbosity=2)


if __name__ == "__main__":
    main(sys.argv)
