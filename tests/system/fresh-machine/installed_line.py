"""Holds each line that install-check.sh (beside it) logged after an install against the two
reads of the clock around it, in the zone it set as the root's: the program must show that
zone's local time, hour, minute and date. Prints the lines it checked, and exits 1 when one is
wrong, or when the log holds another number of installs than COUNT.

Usage: installed_line.py LOG COUNT
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from expected_line import bounds, local_time, parse  # noqa: E402

HEADER = re.compile(rb"^=== tarvelin, installed from .*$", re.M)
RUN = re.compile(rb"^=== tarvelin, installed from (.*), in (\S+) on (\S+)\n"
                 rb"clock: (\d+\.\d+)\n(.*\n)clock: (\d+\.\d+)\n", re.M)


def problems(log, count):
    """What is wrong with the installs' lines in the log, one string each."""
    found = []
    runs = list(RUN.finditer(log))
    if len(runs) != len(HEADER.findall(log)):
        found.append("an install printed no line between the two reads of the clock")
    if len(runs) != count:
        found.append(f"{len(runs)} installs ran, not {count}")
    for run in runs:
        what, zone, arch = (group.decode() for group in run.group(1, 2, 3))
        line = run.group(5)
        sys.stdout.buffer.write(line)
        moment = parse(line)
        local = [local_time(run.group(i).decode(), zone) for i in (4, 6)]
        earliest, latest = bounds(*local)
        if moment is None or not earliest <= moment <= latest:
            found.append(f"{what} on {arch} printed {line!r}, but in {zone} it was between "
                         f"{earliest} and {latest}")
    return found


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        wrong = problems(f.read(), int(sys.argv[2]))
    for problem in wrong:
        print(problem)
    sys.exit(1 if wrong else 0)
