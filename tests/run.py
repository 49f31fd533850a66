"""The one entry of the Python tests: runs the cases of a test file with unittest.

Usage: run.py TEST_FILE [ARGUMENT...] [unittest arguments]
       run.py --classes TEST_FILE

A test file says what its command line holds in ARGUMENTS, a list of argparse add_argument
calls as (name or flags, options) pairs. run.py parses the command line with them and sets each
value as the test file's global of the same name in capitals (--static-pie as STATIC_PIE); what
is left goes to unittest: a class or a case to run (Clock, Clock.test_arguments_are_ignored) or
-k PATTERN. The test file imports this folder's modules (expected_line, tool) by name. The
status is 0 only when a test ran and none failed: a file, class or pattern that runs nothing
fails, as a case renamed out of unittest's sight would otherwise pass unseen.

--classes prints the TestCase classes whose cases unittest runs for the whole file, a line
each, as tests/testing.cmake registers one CTest test per class.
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


def cases(suite):
    for test in suite:
        yield from cases(test) if isinstance(test, unittest.TestSuite) else [test]


def classes(path):
    """The names of the classes whose cases unittest's loader finds in the whole file, as
    unittest.main would run them, in its order."""
    module = load(path)
    loader = unittest.TestLoader()
    found = []
    for case in cases(loader.loadTestsFromModule(module)):
        if type(case) not in found:
            found.append(type(case))
    if loader.errors:
        sys.exit(f"run.py: {path} does not load:\n" + "\n".join(loader.errors))
    if not found:
        sys.exit(f"run.py: {path} has no case for unittest to run")
    for each in found:
        # A class is asked for by the name the file gives it.
        if getattr(module, each.__name__, None) is not each:
            sys.exit(f"run.py: {path} runs the cases of {each.__name__}, which it does not "
                     f"name so")
    return [each.__name__ for each in found]


def main(argv):
    if len(argv) == 3 and argv[1] == "--classes":
        print("\n".join(classes(argv[2])))
        return 0
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit("usage: run.py TEST_FILE [ARGUMENT...] [unittest arguments]\n"
                 "       run.py --classes TEST_FILE")
    module = load(argv[1])
    parser = argparse.ArgumentParser(prog=os.path.basename(argv[1]))
    for names, options in getattr(module, "ARGUMENTS", []):
        parser.add_argument(*([names] if isinstance(names, str) else names), **options)
    values, rest = parser.parse_known_args(argv[2:])
    for name, value in vars(values).items():
        setattr(module, name.upper(), value)
    result = unittest.main(module=module, argv=[argv[1], *rest], verbosity=2, exit=False).result
    if result.testsRun == 0:
        print("run.py: no test ran", file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
