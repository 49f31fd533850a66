"""The one entry of the Python tests: runs the cases of a test file with unittest.

Usage: run.py TEST_FILE [ARGUMENT...] [--pick WORD...] [unittest arguments]
       run.py --classes TEST_FILE
       run.py --classes-json TEST_FILE...

A test file says what its command line holds in ARGUMENTS, a list of argparse add_argument
calls as (name or flags, options) pairs. run.py parses the command line with them and sets each
value as the test file's global of the same name in capitals (--static-pie as STATIC_PIE); what
is left goes to unittest: a class or a case to run (Clock, Clock.test_arguments_are_ignored) or
-k PATTERN. The test file imports this folder's modules (expected_line, tool) by name. The
status is 0 only when a test ran and none failed: a file, class or pattern that runs nothing
fails, as a case renamed out of unittest's sight would otherwise pass unseen.

Every skip is listed in the file TARVELIN_SKIPPED names, if any, and a case that skips for a
reason its target does not own (tests/skips.py) fails the run. Once the cases have passed, each
table they ran row by row is held (tests/table.py): rows made wrong must fail, each alone. A run
of some of a table's rows (a case named, -k) holds what those rows state; one of every row also
fails on a column that no row that passed states.

--pick WORD, as tools/test-case.py gives it, runs a part of what the command line names. A WORD
that starts with the name of a class of the file is a unittest name, as above, in place of the
class the command line names last if it refines that. Any other WORD picks the cases whose names
hold it, in any case, and those that name a table whose rows are subtests and whose key holds
it: of such a table, they run those rows alone (tests/table.py). The run says which rows ran;
one that neither a case nor a row holds stops with a message that says so.

--classes prints the TestCase classes whose cases unittest runs for the whole file, a line
each, as tests/testing.cmake registers one CTest test per class. --classes-json finds them for
many files in one run, as a JSON object that maps each file as given to {"classes": [...]}, or to
{"error": WHY} for one that runs no case. Each file loads as it would alone: its folder and the
modules loaded from it go before the next file loads.
"""
import argparse
import importlib
import inspect
import io
import json
import os
import sys
import traceback
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The targets' table, which the tests read as the build does.
sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "targets"))
import skips  # noqa: E402
import table  # noqa: E402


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


def classes_of_each(paths):
    """Each file's classes, as classes() finds them, or why it runs none."""
    found = {}
    for path in paths:
        folder = os.path.dirname(os.path.abspath(path))
        try:
            found[path] = {"classes": classes(path)}
        except SystemExit as stop:
            found[path] = {"error": str(stop.code)}
        except Exception:
            found[path] = {"error": traceback.format_exc()}
        if folder in sys.path:
            sys.path.remove(folder)
        if folder != sys.path[0]:
            for name in [name for name, module in sys.modules.items()
                         if os.path.dirname(getattr(module, "__file__", None) or "") == folder]:
                del sys.modules[name]
    return found


class Recording(unittest.TextTestResult):
    """A result that notes every test and subtest's outcome: (test, subtest params, outcome),
    an outcome being passed, failed or skipped."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = []

    def note(self, test, outcome):
        params = dict(getattr(test, "params", {}))
        self.outcomes.append((getattr(test, "test_case", test), params, outcome))

    def addSuccess(self, test):
        super().addSuccess(test)
        self.note(test, "passed")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.note(test, "failed")

    def addError(self, test, err):
        super().addError(test, err)
        self.note(test, "failed")

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.note(subtest, "passed" if err is None else "failed")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.note(test, "skipped")


class Picking(unittest.TestProgram):
    """unittest's command line, with the cases that hold none of WORDS left out."""
    words = asked = among = ()

    def createTests(self, *args, **kwargs):
        super().createTests(*args, **kwargs)
        if self.words:
            self.test = unittest.TestSuite(case for case in cases(self.test)
                                           if picked(case, self.words))
            if not self.test.countTestCases():
                nothing(self.module, self.asked)


def nothing(module, words):
    """Stops the run: no case or row of the file, among the classes asked for, holds a word."""
    among = f" ({', '.join(Picking.among)})" if Picking.among else ""
    sys.exit(f"run.py: no class, case or row of {module.__name__}.py{among} holds "
             f"{' or '.join(words)}")


def picked(case, words):
    """Whether a word picks the case: its name holds one, or a table it names has a row whose
    key holds one, or has its rows yet to come."""
    name = case.id().split(".", 1)[-1].lower()
    return any(word in name for word in words) or \
        any(each.picked() or not each.rows for each in tables_named(case))


def tables_named(case):
    """The tables whose rows a case may run: those its method names, itself or through the
    functions and methods of its own file that it names, however deep."""
    found, seen = [], set()

    def names(code):
        yield from code.co_names + code.co_freevars
        for constant in code.co_consts:
            if inspect.iscode(constant):
                yield from names(constant)

    def visit(function):
        if function in seen:
            return
        seen.add(function)
        cells = dict(zip(function.__code__.co_freevars, function.__closure__ or ()))
        for name in set(names(function.__code__)):
            for value in (function.__globals__.get(name), getattr(type(case), name, None),
                          getattr(cells.get(name), "cell_contents", None)):
                value = getattr(value, "__func__", value)
                if isinstance(value, table.Table) and value not in found:
                    found.append(value)
                elif inspect.isfunction(value) and value.__globals__ is function.__globals__:
                    visit(value)

    method = getattr(type(case), getattr(case, "_testMethodName", ""), None)
    if inspect.isfunction(method):
        visit(method)
    return found


def named_apart(module, words, rest):
    """The WORDs that are unittest names, given in place of the class that rest names last if
    they refine it, and those that pick; a name of a class with no such case stops the run."""
    names = [word for word in words if isinstance(getattr(module, word.split(".")[0], None), type)
             and issubclass(getattr(module, word.split(".")[0]), unittest.TestCase)]
    for name in names:
        found = module
        for part in name.split("."):
            found = getattr(found, part, None)
        if found is None:
            sys.exit(f"run.py: {module.__name__}.py has no case {name}")
    if names and rest and rest[-1] in {name.split(".")[0] for name in names}:
        rest = rest[:-1]
    return [*rest, *names], [word.lower() for word in words if word not in names]


def run(module, argv, words=(), asked=()):
    runner = unittest.TextTestRunner(verbosity=2, resultclass=Recording)
    Picking.words, Picking.asked = words, asked
    Picking.among = [arg for before, arg in zip(argv, argv[1:])
                     if not arg.startswith("-") and before != "-k"]
    return Picking(module=module, argv=argv, testRunner=runner, exit=False).result


def run_again(module, names):
    """Runs the cases named again, saying nothing; their result."""
    suite = unittest.TestLoader().loadTestsFromNames(names, module)
    runner = unittest.TextTestRunner(stream=io.StringIO(), resultclass=Recording, buffer=True)
    return runner.run(suite)


def described(test, params):
    """The case as unittest names it, Clock.test_line_at_each_instant, and its subtest's
    parameters."""
    name = test.id().split(".", 1)[-1] if hasattr(test, "_testMethodName") else str(test)
    return name + (" [" + ", ".join(f"{k}={v!r}" for k, v in params.items()) + "]"
                   if params else "")


def rows_passed(located):
    """The (table, row index) pairs that passed where they ran, and the subtests
    that more than one row named alike, as a runner bound to one row names them."""
    outcomes, seen, twice = {}, set(), []
    for test, params, outcome, key in located:
        if key:
            outcomes.setdefault(key, set()).add(outcome)
            name = described(test, params)
            if params and name in seen and name not in twice:
                twice.append(name)
            seen.add(name)
    # A row may skip in one case, for libfaketime say, and be held by another that runs it.
    return {key for key, each in outcomes.items() if "passed" in each and "failed" not in each}, \
        twice


def hold(module, result):
    """Holds each table that the passed run used: its rows made wrong, one per expectation
    column, must fail, each named as its own, and no other row; a table whose every row ran
    must have a passed row that states each column. Problems, as lines. Only the cases that ran
    those rows run again, and a table gives them those rows alone; a failure named after no row
    (a case that wanted the rows it filters) says nothing there."""
    # Each outcome with the row it is named after, if any.
    located = [(*outcome, table.locate(*outcome[:2])) for outcome in result.outcomes]
    passed, twice = rows_passed(located)
    # A row ran where any case opened it, skipped or not: a target's skips leave a table whole.
    ran = {key for *_, key in located if key}
    rounds, never = table.plan(passed, ran)
    problems = [f"{name} ran for more than one row" for name in twice]
    named = {each for each, _ in ran}
    problems += [f"a table of {', '.join(each.type._fields)} ran, but no test or subtest is "
                 f"named after a row of it" for each in table.TABLES
                 if each.used and each not in named]
    problems += [f"every row of a table of {', '.join(each.type._fields)} ran, but none that "
                 f"passed states its {field}: the column is never compared"
                 for each, field in never]
    for round_ in rounds:
        names = []
        for test, _, _, key in located:
            if key and (key in round_ or not key[0].method and key[0] in
                        {each for each, _ in round_}):
                name = test.id().split(".", 1)[1]
                if name not in names:
                    names.append(name)
        table.make_wrong(round_)
        try:
            again = run_again(module, names)
        finally:
            table.make_wrong({})
        failed = {}
        for test, params, outcome in again.outcomes:
            if outcome == "failed":
                key = table.locate(test, params)
                failed.setdefault(key, []).append(described(test, params))
        for (each, index), field in round_.items():
            if (each, index) not in failed:
                problems.append(f"{table.name_of(each, index)}: its {field} made wrong, "
                                f"it still passed: the column is not compared")
        for key, cases in failed.items():
            if key is not None and key not in round_:
                made = "; ".join(f"{table.name_of(*k)} ({f})" for k, f in round_.items())
                problems.append(f"{', '.join(cases)} failed when only these rows were made "
                                f"wrong: {made}")
    return problems


def skipped(result):
    """Each skip: its description, reason, and why the target may not skip it (None if it
    may)."""
    # Some traits a run finds by starting a process (a user namespace's probe): only a skip
    # needs them.
    target = skips.traits() if result.skipped else set()
    found = []
    for test, reason in result.skipped:
        params = dict(getattr(test, "params", {}))
        case = getattr(test, "test_case", test)
        key = table.locate(case, params)
        row = key[0].rows[key[1]] if key else None
        found.append((described(case, params), reason, skips.unowned(reason, row, target)))
    return found


def main(argv):
    if len(argv) == 3 and argv[1] == "--classes":
        print("\n".join(classes(argv[2])))
        return 0
    if len(argv) > 2 and argv[1] == "--classes-json":
        print(json.dumps(classes_of_each(argv[2:])))
        return 0
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit("usage: run.py TEST_FILE [ARGUMENT...] [unittest arguments]\n"
                 "       run.py --classes TEST_FILE\n"
                 "       run.py --classes-json TEST_FILE...")
    module = load(argv[1])
    parser = argparse.ArgumentParser(prog=os.path.basename(argv[1]))
    for names, options in getattr(module, "ARGUMENTS", []):
        parser.add_argument(*([names] if isinstance(names, str) else names), **options)
    given = argv[2:]
    words = [given[index + 1] for index, arg in enumerate(given[:-1]) if arg == "--pick"]
    given = [arg for index, arg in enumerate(given)
             if arg != "--pick" and (index == 0 or given[index - 1] != "--pick")]
    values, rest = parser.parse_known_args(given)
    for name, value in vars(values).items():
        setattr(module, name.upper(), value)
    rest, table.PICKED = named_apart(module, words, rest)
    for each in table.TABLES:
        each.used = False
    result = run(module, [argv[1], *rest], table.PICKED,
                 [word for word in words if word.lower() in table.PICKED])
    status = 0
    if table.PICKED and not said_what_ran(result, table.PICKED):
        nothing(module, Picking.asked)
    if result.testsRun == 0:
        print("run.py: no test ran", file=sys.stderr)
        status = 1
    found = skipped(result)
    report_skips(found)
    for name, reason, why in found:
        if why:
            print(f"run.py: {name} skipped for \"{reason}\": {why}", file=sys.stderr)
            status = 1
    if status or not result.wasSuccessful():
        return 1
    problems = hold(module, result)
    for problem in problems:
        print(f"run.py: a table is not held: {problem}", file=sys.stderr)
    return 1 if problems else 0


def said_what_ran(result, words):
    """Says which rows of a table the words picked ran, and how each ended; whether a case or a
    row was picked."""
    by_name = [test for test, _, _ in result.outcomes
               if any(word in described(test, {}).lower() for word in words)]
    rows = [(test, params, outcome) for test, params, outcome in result.outcomes
            if params and (key := table.locate(test, params)) and key[1] in key[0].picked()]
    if rows:
        print(f"run.py: rows run, as {' or '.join(Picking.asked)} picked them:",
              file=sys.stderr)
    for test, params, outcome in rows:
        print(f"    {described(test, params)}: {outcome}", file=sys.stderr)
    return bool(by_name or rows)


def report_skips(found):
    """Writes each skip to the file TARVELIN_SKIPPED names, if any, a line each: the case,
    a tab, the reason; a run with none leaves the file empty."""
    path = os.environ.get("TARVELIN_SKIPPED")
    if path:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        with open(path, "w") as f:
            f.writelines(f"{name}\t{reason}\n" for name, reason, _ in found)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
