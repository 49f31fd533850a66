"""Checks what the 32-bit guest of tests/system/windows-x86-guest.sh wrote.

Usage: check.py DIR CASES
CASES is the table of cases the guest ran (the file cases beside this one). DIR holds
results/CASE/ for each of them (stdout, stderr, status, zone, and the guest's clock as epoch
seconds just before and just after the run) and batch/, the batch file's folder with its
LOG.TXT. A case without results, a result that no case names and a check that does not exist
all fail. Every line must show a moment between the two clock reads, in the zone the case ran
in: the guest's clock, not this machine's, which differs by about a second; a line written
under a fake clock must be exactly that moment's. Prints one line per case and a closing count;
exits 1 if any case failed.
"""
import datetime
import os
import sys
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from expected_line import bounds, line_for, parse  # noqa: E402

CRLF = "\r\n"
FULL_DEVICE_MESSAGE = b"tarvelin: write error: No space left on device\r\n"


def local_time(epoch, zone):
    """The naive local time in zone for epoch seconds as `date +%s.%N` writes them."""
    seconds, _, fraction = epoch.strip().partition(".")
    utc = datetime.datetime.fromtimestamp(int(seconds), datetime.timezone.utc)
    utc += datetime.timedelta(microseconds=int(fraction[:6].ljust(6, "0")))
    return utc.astimezone(zoneinfo.ZoneInfo(zone)).replace(tzinfo=None)


class Run:
    """One case's files, read back from the guest's disk."""

    def __init__(self, folder):
        def read(name):
            with open(os.path.join(folder, name), "rb") as f:
                return f.read()

        self.stderr = read("stderr")
        self.status = int(read("status"))
        self.zone = read("zone").decode().strip()
        self.before = local_time(read("before").decode(), self.zone)
        self.after = local_time(read("after").decode(), self.zone)
        stdout = os.path.join(folder, "stdout")
        self.stdout = read("stdout") if os.path.exists(stdout) else None

    def seconds(self):
        return (self.after - self.before).total_seconds()

    def line_problems(self, line):
        """What is wrong with one line the program wrote during this run, CR LF included."""
        shown = parse(line, CRLF)
        if shown is None:
            return [f"not a well-formed line ending in CR LF: {line!r}"]
        earliest, latest = bounds(self.before, self.after)
        if not earliest <= shown <= latest:
            return [f"{shown} not within {self.before} .. {self.after}"]
        return []

    def status_problems(self, status=0, stderr=b""):
        problems = []
        if self.status != status:
            problems.append(f"status {self.status}, not {status}")
        if self.stderr != stderr:
            problems.append(f"standard error {self.stderr!r}, not {stderr!r}")
        return problems


def at_instant(run, _, seconds):
    """The line for the moment the fake clock stood at, in the case's zone, to the hundredth."""
    expected = line_for(local_time(seconds, run.zone))
    problems = run.status_problems()
    if run.stdout != (expected + CRLF).encode():
        problems.append(f"{run.stdout!r}, not {expected!r} and CR LF")
    return problems


def prefix(run, _):
    # Wine tells on standard error that it made the prefix.
    return run.status_problems(0, run.stderr)


def one_line(run, _):
    return run.status_problems() + run.line_problems(run.stdout)


def full_device(run, _):
    return run.status_problems(1, FULL_DEVICE_MESSAGE)


def batch(run, folder):
    """Two runs appended to LOG.TXT, then the line captured by `for /f` and echoed."""
    with open(os.path.join(folder, "batch", "LOG.TXT"), "rb") as f:
        log = f.read()
    lines = [line + CRLF.encode() for line in log.split(CRLF.encode())]
    if lines.pop() != CRLF.encode() or len(lines) != 2:
        return [f"LOG.TXT does not hold two lines ending in CR LF: {log!r}"]
    problems = run.status_problems()
    for line in lines:
        problems += run.line_problems(line)
    # echo adds CR LF to the variable: a line end kept in STAMP would show here.
    return problems + run.line_problems(run.stdout)


# The checks the cases file names in its CHECK column; "at:SECONDS" is at_instant's.
CHECKS = {"prefix": prefix, "one_line": one_line, "full_device": full_device, "batch": batch,
          "at": at_instant}


def read_cases(path):
    """The cases file's (name, check) pairs, in its order."""
    with open(path) as f:
        rows = [line.split(None, 4) for line in f if line.strip() and not line.startswith("#")]
    return [(row[0], row[3]) for row in rows]


def main(folder, cases):
    table = read_cases(cases)
    results = os.path.join(folder, "results")
    # A result that no case names: the guest ran something this check does not know.
    extra = sorted(set(os.listdir(results)) - {name for name, _ in table} - {"done"})
    passed = failed = 0
    for name, check_name in table + [(name, None) for name in extra]:
        run, problems = None, []
        kind, _, argument = (check_name or "").partition(":")
        if check_name is None:
            problems = ["a result that no case names"]
        elif kind not in CHECKS:
            problems = [f"no check called {check_name}"]
        else:
            try:
                run = Run(os.path.join(results, name))
                problems = CHECKS[kind](run, folder, *([argument] if argument else []))
            except (OSError, ValueError) as error:
                problems = [f"no results: {error}"]
        if problems:
            failed += 1
            print(f"FAIL {name}: " + "; ".join(problems))
        else:
            passed += 1
            shown = run.stdout.decode().rstrip(CRLF) if run.stdout else ""
            print(f"ok   {name:22} {run.seconds():6.2f} s  {shown}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
