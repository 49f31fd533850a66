"""Checks what the 32-bit guest of tests/system/windows-x86-guest.sh wrote.

Usage: check.py DIR CASES
CASES is the table of Windows cases the guest ran (tests/windows/cases.txt). DIR holds prefix/,
what making Wine's prefix left, and results/NAME/ for each case (stdout where it was kept,
stderr, status, zone, the guest's clock as epoch seconds just before and just after the run,
and cwd/, the folder it ran in). A case without results and a result that no case names both
fail. Times are checked against the guest's clock, not this machine's, which differs by about a
second. Prints one line per case and a closing count; exits 1 if anything failed.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", ".."), os.path.join(HERE, "..", "..", "windows")]
import cases  # noqa: E402
from expected_line import local_time  # noqa: E402


def read_result(folder):
    """A case's files, read back from the guest's disk."""
    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    zone = read("zone").decode().strip()
    cwd = os.path.join(folder, "cwd")
    return cases.Result(int(read("status")), cases.read_if_there(os.path.join(folder, "stdout")),
                        read("stderr"), cases.read_if_there(os.path.join(cwd, "LOG.TXT")),
                        local_time(read("before").decode(), zone),
                        local_time(read("after").decode(), zone), cases.copies(cwd))


def prefix_problems(folder):
    # Wine tells on standard error that it made the prefix, so only the status counts.
    try:
        with open(os.path.join(folder, "prefix", "status")) as f:
            status = int(f.read())
    except (OSError, ValueError) as error:
        return [f"no status: {error}"]
    return [] if status == 0 else [f"status {status}, not 0"]


def case_outcome(results, case):
    """What is wrong with what the case left, and what to show of it when nothing is."""
    try:
        result = read_result(os.path.join(results, case.name))
    except (OSError, ValueError) as error:
        return [f"no results: {error}"], ""
    seconds = (result.after - result.before).total_seconds()
    # A copy named after the moment shows the name; the copy command may say nothing.
    shown = (result.stdout or result.stderr).decode(errors="replace").rstrip(cases.CRLF) or \
        " ".join(sorted(result.copies or ()))
    return cases.problems(case, result), f"{seconds:6.2f} s  {shown}"


def main(folder, table):
    try:
        rows = cases.read(table)
    except ValueError as error:
        print(f"FAIL the table: {error}")
        return 1
    results = os.path.join(folder, "results")
    # A result that no case names: the guest ran something this check does not know.
    extra = sorted(set(os.listdir(results)) - {case.name for case in rows} - {"done"})
    outcomes = [("wineboot", prefix_problems(folder), ""),
                ("the table", [f"no case uses {word}" for word in cases.unused(rows)], "")]
    outcomes += [(case.name, *case_outcome(results, case)) for case in rows]
    outcomes += [(name, ["a result that no case names"], "") for name in extra]
    failed = 0
    for name, problems, shown in outcomes:
        failed += bool(problems)
        print(f"FAIL {name}: " + "; ".join(problems) if problems else f"ok   {name:22} {shown}")
    print(f"{len(outcomes) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
