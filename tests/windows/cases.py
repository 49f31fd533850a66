"""The Windows cases of cases.txt beside this file, whose header says what each column means: the
table read, and what a run left checked against its case. Both runners use this, so that the
64-bit build under Wine here and the 32-bit one in the guest are held to the same things."""
import collections
import os
import re
import shlex
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from expected_line import bounds, read_line  # noqa: E402

TABLE = os.path.join(HERE, "cases.txt")
CRLF = "\r\n"
STDOUTS = ("kept", "full", "gone")
FIXED = re.compile(r"-?\d+(\.\d+)?\Z")

# A row of the table, with what its CHECK implies made explicit, so that each is compared as
# the row states it: the status, and the lines LOG.TXT must hold (None: no log is looked at).
Case = collections.namedtuple("Case", "name zone clock stdout check run text status logged")

# What one run left: its status, standard output and error (None where not kept), LOG.TXT of
# its folder (None if there is none), the clock read just before and after it, as naive local
# times in the case's zone, and the files of its folder named LOG-*, by name.
Result = collections.namedtuple("Result", "status stdout stderr log before after copies")


def status_problems(result, status, stderr=b""):
    problems = []
    if result.status != status:
        problems.append(f"status {result.status}, not {status}")
    if result.stderr != stderr:
        problems.append(f"standard error {result.stderr!r}, not {stderr!r}")
    return problems


def lines_problems(result, lines):
    """Lines, in the order they were written, each one well-formed with CR LF, showing moments
    between the clock reads."""
    read_ = [read_line(line, CRLF) if line is not None else (None, "no line") for line in lines]
    wrong = [why for _, why in read_ if why]
    if wrong:
        return [f"not well-formed lines ending in CR LF: {'; '.join(wrong)}"]
    shown = [moment for moment, _ in read_]
    earliest, latest = bounds(result.before, result.after)
    if [earliest, *shown, latest] != sorted([earliest, *shown, latest]):
        return [f"{[str(moment) for moment in shown]} not in order within "
                f"{result.before} .. {result.after}"]
    return []


def now(case, result):
    return status_problems(result, case.status) + lines_problems(result, [result.stdout])


def exact(case, result):
    expected = (case.text + CRLF).encode()
    problems = status_problems(result, case.status)
    if result.stdout != expected:
        problems.append(f"standard output {result.stdout!r}, not {expected!r}")
    return problems


def fails(case, result):
    return status_problems(result, case.status, (case.text + CRLF).encode())


def batch(case, result):
    logged = (result.log or b"").split(CRLF.encode())
    if logged.pop() != b"" or len(logged) != case.logged:
        return [f"LOG.TXT does not hold {case.logged} lines ending in CR LF: {result.log!r}"]
    return status_problems(result, case.status) + lines_problems(
        result, [line + CRLF.encode() for line in logged] + [result.stdout])


def named(case, result):
    expected = {f"LOG-{case.text}.TXT": result.log}
    problems = status_problems(result, case.status)
    if not result.log or result.copies != expected:
        problems.append(f"LOG.TXT {result.log!r} copied to {result.copies!r}, not to "
                        f"{sorted(expected)}")
    return problems


CHECKS = {"now": now, "exact": exact, "fails": fails, "batch": batch, "named": named}
TEXT_CHECKS = ("exact", "fails", "named")


def problems(case, result):
    """What is wrong with what the run of case left, as sentences; none if it passed."""
    return CHECKS[case.check](case, result)


def read_if_there(path):
    """The bytes of the file at path, or None if there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def copies(folder):
    """The files of folder named LOG-*, by name, with their bytes: what the recipe for a stamp
    in a file name copies LOG.TXT to. None where there is no folder."""
    if not os.path.isdir(folder):
        return None
    return {name: read_if_there(os.path.join(folder, name))
            for name in os.listdir(folder) if name.startswith("LOG-")}


def read(path=TABLE):
    """The cases, in the table's order. A row that breaks the table's rules raises ValueError."""
    cases = []
    with open(path) as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            words, bar, text = line.partition("|")
            try:
                name, zone, clock, stdout, check, *run = shlex.split(words)
            except ValueError:
                raise ValueError(f"{path}:{number}: fewer than six columns") from None
            case = Case(name, zone, clock, stdout, check, run, text.strip(),
                        1 if check == "fails" else 0, 2 if check == "batch" else None)
            wrong = [what for what, broken in [
                (f"CLOCK {clock}", clock != "now" and not FIXED.match(clock)),
                (f"STDOUT {stdout}", stdout not in STDOUTS),
                (f"CHECK {check}", check not in CHECKS),
                ("no TEXT", check in TEXT_CHECKS and not case.text),
                ("a TEXT", check not in TEXT_CHECKS and bool(bar)),
                (f"NAME {name} twice", name in {earlier.name for earlier in cases}),
            ] if broken]
            if wrong:
                raise ValueError(f"{path}:{number}: " + ", ".join(wrong))
            cases.append(case)
    return cases


def unused(cases):
    """The words of CLOCK (now, or a fixed instant), STDOUT and CHECK that no case uses. The
    runners can run and check each, so one unused is a case gone from the table."""
    used = {("CLOCK", "now" if case.clock == "now" else "fixed") for case in cases}
    used |= {("STDOUT", case.stdout) for case in cases} | {("CHECK", case.check) for case in cases}
    known = [("CLOCK", "now"), ("CLOCK", "fixed")] + [("STDOUT", word) for word in STDOUTS]
    known += [("CHECK", word) for word in CHECKS]
    return [f"{column} {word}" for column, word in known if (column, word) not in used]
