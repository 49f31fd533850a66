"""Runs the process tests' Clock class under zone data that a tzdata release to come could give:
the installed data, every zone's rule changed from next year on, compiled with zic and mounted
over /usr/share/zoneinfo in a private mount namespace. No expected line may depend on a rule
that tzdata can still change, or such a release would fail the build and hold tzdata back.

Usage: run.py process/zone_update_test.py PROGRAM [process_test.py's arguments]
                 [unittest arguments]
"""
import datetime
import os
import subprocess
import sys
import tempfile
import unittest

from expected_line import line_for
from process_test import ARGUMENTS, PASSED_ON, private_mount_namespace
from tool import failures

PROGRAM = CLOCK = FAULTS = FAKETIME = ""
EMULATOR = []
AS_SHIPPED = False

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZONES = "/usr/share/zoneinfo"
# What every changed zone adds to its standard time: Berlin then keeps +01:30 all year, neither
# of the offsets it has now.
SHIFT = datetime.timedelta(minutes=30)


def passed_on():
    """The command line this file was given, rebuilt from the globals run.py set from it."""
    words = []
    for names, options in ARGUMENTS:
        flag = names if isinstance(names, str) else names[0]
        value = globals()[flag.lstrip("-").replace("-", "_").upper()]
        if isinstance(value, list):
            value = " ".join(value)
        if options.get("action") == "store_true":
            words += [flag] if value else []
        elif value:
            words += [flag, value] if flag.startswith("-") else [value]
    return words


def seconds(offset):
    """The seconds of a zic offset, [-]h[:mm[:ss]]."""
    hours, minutes, rest = ([int(part) for part in offset.lstrip("-").split(":")] + [0, 0])[:3]
    return (-1 if offset.startswith("-") else 1) * (hours * 3600 + minutes * 60 + rest)


def offset(total):
    sign = "-" if total < 0 else ""
    hours, rest = divmod(abs(total), 3600)
    return f"{sign}{hours}:{rest // 60:02d}:{rest % 60:02d}"


def changed(source, year):
    """The zic input source (tzdata.zi's compact form) with every zone's last rule ended at the
    start of year, and after it the zone's standard offset SHIFT later, without daylight
    saving. UTC and the fixed Etc zones stay: no release can change them."""
    lines, zone = [], None
    for line in source.splitlines() + [""]:
        fields = line.split()
        ends_zone = zone and (not fields or fields[0] in ("R", "Z", "L", "#"))
        if ends_zone:
            last = lines[-1].split()
            standard = last[2] if last[0] == "Z" else last[0]
            lines[-1] += f" {year}"
            lines.append(f"{offset(seconds(standard) + int(SHIFT.total_seconds()))} - %z")
            zone = None
        if fields and fields[0] == "Z":
            zone = None if fields[1].startswith("Etc/") or fields[1] == "Factory" else fields[1]
        lines.append(line)
    return "\n".join(lines)


class ZoneUpdate(unittest.TestCase):
    def test_clock_passes_under_next_years_rules(self):
        namespace = private_mount_namespace(self)
        year = datetime.datetime.now(datetime.timezone.utc).year + 1
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(ZONES, "tzdata.zi")) as f:
                source = changed(f.read(), year)
            with open(os.path.join(folder, "tzdata.zi"), "w") as f:
                f.write(source)
            compiled = os.path.join(folder, "zoneinfo")
            zic = subprocess.run(["zic", "-d", compiled, os.path.join(folder, "tzdata.zi")],
                                 capture_output=True, text=True, timeout=600)
            self.assertEqual(zic.returncode, 0, zic.stderr)

            def mounted(*args, env=None):
                return subprocess.run(
                    [*namespace, "sh", "-c", 'mount --bind "$1" "$2" && shift 2 && exec "$@"',
                     "sh", compiled, ZONES, *args], env=env, capture_output=True, text=True,
                    timeout=600)

            # The data is in force, or the run below shows nothing: Berlin in July, a year on,
            # is neither in summer time nor in its winter time.
            july = datetime.datetime(year + 1, 7, 1, 12, tzinfo=datetime.timezone.utc)
            # A sanitized build's settings pass on, as in the process tests.
            env = {k: os.environ[k] for k in PASSED_ON if k in os.environ}
            env.update(TZ="Europe/Berlin", LD_PRELOAD=CLOCK, FAKE_CLOCK=str(int(july.timestamp())))
            shown = mounted(PROGRAM, env=env)
            expected = line_for((july + datetime.timedelta(hours=1) + SHIFT).replace(tzinfo=None))
            self.assertEqual((shown.stdout, shown.stderr, shown.returncode),
                             (expected + "\n", "", 0), "the changed zone data is not in force")

            env = {k: v for k, v in os.environ.items() if k != "TARVELIN_SKIPPED"}
            clock = mounted(sys.executable, os.path.join(TESTS, "run.py"),
                            os.path.join(TESTS, "process", "process_test.py"), *passed_on(),
                            "Clock", env=env)
            self.assertEqual(clock.returncode, 0, "Clock failed under the changed zone data:\n"
                             + failures(clock.stdout + clock.stderr))
