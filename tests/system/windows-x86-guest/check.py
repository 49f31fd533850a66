"""Checks what the 32-bit guest of tests/system/windows-x86-guest.sh wrote.

Usage: check.py DIR
DIR holds results/CASE/ for each case of init.sh, beside this file (stdout, stderr, status,
zone, and the guest's clock as epoch seconds just before and just after the run) and batch/,
the batch file's folder with its LOG.TXT. Every line must show a moment between the two clock
reads, in the zone the case ran in: the guest's clock, not this machine's, which differs by
about a second. Prints one line per case and a closing count; exits 1 if any case failed.
"""
import datetime
import os
import sys
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from expected_line import bounds, parse  # noqa: E402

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
        zone = read("zone").decode().strip()
        self.before = local_time(read("before").decode(), zone)
        self.after = local_time(read("after").decode(), zone)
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


CASES = [
    ("wineboot", prefix),
    ("zone-Europe_Berlin", one_line),
    ("zone-America_New_York", one_line),
    ("zone-Asia_Kolkata", one_line),
    ("zone-America_St_Johns", one_line),
    ("args-help", one_line),
    ("args-words", one_line),
    ("full-device", full_device),
    ("batch", batch),
]


def main(folder):
    passed = failed = 0
    for name, check in CASES:
        try:
            run = Run(os.path.join(folder, "results", name))
            problems = check(run, folder)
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
