"""Checks that installed_line.py holds the lines of install-check.sh's log against the clock in
the root's zone, and finds a line in another zone, a missing line and a missing install.

Usage: run.py system/fresh-machine/installed_line_test.py [unittest arguments]
"""
import datetime
import os
import subprocess
import sys
import tempfile
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
from expected_line import line_for
from table import Table

# 2026-12-15 07:30:00.25 UTC: in Kiritimati (+14) the next day's 21:30, in St John's (-3:30)
# the same day's 04:00.
BEFORE = datetime.datetime(2026, 12, 15, 7, 30, 0, 250000, tzinfo=datetime.timezone.utc)
AFTER = BEFORE + datetime.timedelta(milliseconds=30)


def install(zone, shown_in=None, line=True, what="the Debian package"):
    """One install's part of the log; its line shows the time in shown_in (the zone itself
    unless given), or there is no line."""
    shown = BEFORE + datetime.timedelta(milliseconds=10)
    local = shown.astimezone(zoneinfo.ZoneInfo(shown_in or zone)).replace(tzinfo=None)
    return (f"=== tarvelin, installed from {what}, in {zone} on arm64\n"
            f"clock: {BEFORE.timestamp():.9f}\n"
            + (line_for(local) + "\n" if line else "")
            + f"clock: {AFTER.timestamp():.9f}\n=== something else\n")


def check(log, count):
    with tempfile.NamedTemporaryFile("w") as f:
        f.write(log)
        f.flush()
        return subprocess.run([sys.executable, os.path.join(HERE, "installed_line.py"), f.name,
                               str(count)], capture_output=True, text=True)


KIRITIMATI, ST_JOHNS = "Pacific/Kiritimati", "America/St_Johns"
# (name, the log, how many installs it must show, status)
LOGS = Table("name log count status", key="name", expect="status", rows=[
    ("the zone's time", install(KIRITIMATI), 1, 0),
    ("two installs", install(ST_JOHNS, what="the tarball") + install(ST_JOHNS), 2, 0),
    ("UTC's time", install(KIRITIMATI, shown_in="UTC"), 1, 1),
    ("another zone's time", install(ST_JOHNS, shown_in="America/Halifax"), 1, 1),
    ("no line", install(KIRITIMATI, line=False), 1, 1),
    ("fewer installs than asked", install(KIRITIMATI), 2, 1),
    ("no install at all", "=== nothing\n", 1, 1),
])


class InstalledLine(unittest.TestCase):
    def test_logs(self):
        for row in LOGS:
            with LOGS.subtest(self, row):
                result = check(row.log, row.count)
                self.assertEqual(result.returncode, row.status, result.stdout + result.stderr)

    def test_prints_the_lines_and_says_what_is_wrong(self):
        log = install("Pacific/Kiritimati", shown_in="UTC")
        result = check(log, 1)
        self.assertIn("Datum/Zeit :  Di 15-12-2026  7:30:00.26\n", result.stdout)
        self.assertIn("in Pacific/Kiritimati it was between 2026-12-15 21:30:00.250000",
                      result.stdout)
