"""Runs the 64-bit Windows build under Wine, at fixed instants and against the real clock.

Usage: wine_test.py WINE EXE --faketime LIBFAKETIME [unittest arguments]
At a fixed instant, set by libfaketime, the line must be exactly the one for it; against the
real clock it must show some moment between a clock read just before the run and one just
after. Either way in the zone given by TZ, which Wine follows. Only the wall clock stands
still: the monotonic clock runs on, as Wine was seen to hang when that one stood still too.
"""
import argparse
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zoneinfo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from expected_line import bounds, parse  # noqa: E402

WINE = EXE = FAKETIME = ""


def run(tz, args=(), fake=None, stdout=subprocess.PIPE):
    """Runs the program in zone tz, against the real clock or, with fake, at that instant."""
    env = dict(os.environ, TZ=tz)
    if fake is not None:
        # File times stay real too: Wine compares its prefix's with its own at every start, and
        # would rebuild the prefix, slowly and saying so on stderr, at every change of clock.
        env.update(LD_PRELOAD=FAKETIME, FAKETIME=fake, FAKETIME_FMT="%s",
                   FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
    return subprocess.run([WINE, EXE, *args], env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=120)


def local_now(tz):
    return datetime.datetime.now(zoneinfo.ZoneInfo(tz)).replace(tzinfo=None)


# (zone, instant in seconds since the epoch, the line at it): what the Windows clock's own
# fields give, the second at 59 and at 0, and the milliseconds 999, 0 and 509, which the line
# cuts to .99, .00 and .50; libfaketime sets each exactly. Written out by hand, checked with
# GNU date.
FIXED_INSTANTS = [
    ("UTC", "1704067199.999", "Datum/Zeit :  So 31-12-2023 23:59:59.99"),
    ("UTC", "1704067200", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    ("Europe/Berlin", "1678172654.509", "Datum/Zeit :  Di 07-03-2023  8:04:14.50"),
]


def full_device():
    return open("/dev/full", "wb")


def pipe_without_reader():
    reader, writer = os.pipe()
    os.close(reader)
    return open(writer, "wb")


# (what standard output is, the cause the message gives): writes that fail, status 1. Windows
# has its own error for the pipe, which msvcrt alone would show as "Invalid argument".
OUTPUT_FAULTS = [
    (full_device, "No space left on device"),
    (pipe_without_reader, "Broken pipe"),
]


class FixedClock(unittest.TestCase):
    def test_line_at_each_instant(self):
        for tz, instant, expected in FIXED_INSTANTS:
            with self.subTest(tz=tz, instant=instant):
                result = run(tz, fake=instant)
                self.assertEqual((result.stdout.decode(), result.stderr, result.returncode),
                                 (expected + "\r\n", b"", 0))


class WithinClock(unittest.TestCase):
    def assertShownBetween(self, shown, before, after):
        """Lines, in the order they were written, show times between the two clock reads."""
        earliest, latest = bounds(before, after)
        self.assertEqual([earliest, *shown, latest], sorted([earliest, *shown, latest]),
                         f"{shown} not in order within {before} .. {after}")


class RealClock(WithinClock):
    ZONES = ["UTC", "Europe/Berlin", "America/New_York", "America/St_Johns", "Asia/Kathmandu"]

    def check_run(self, tz, args=()):
        before = local_now(tz)
        result = run(tz, args)
        after = local_now(tz)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        shown = parse(result.stdout, "\r\n")
        self.assertIsNotNone(shown, result.stdout)
        self.assertShownBetween([shown], before, after)

    def test_line_in_each_zone(self):
        for tz in self.ZONES:
            with self.subTest(tz=tz):
                self.check_run(tz)

    def test_arguments_are_ignored(self):
        for args in (["/?"], ["--help", "extra words"]):
            with self.subTest(args=args):
                self.check_run("Europe/Berlin", args)

    def test_output_faults_are_reported(self):
        for stdout, cause in OUTPUT_FAULTS:
            with self.subTest(stdout.__name__), stdout() as stream:
                result = run("UTC", stdout=stream)
                self.assertEqual((result.stderr, result.returncode),
                                 (f"tarvelin: write error: {cause}\r\n".encode(), 1))


class BatchFile(WithinClock):
    """stamp.bat uses the program as batch files do: `TARVELIN >> LOG.TXT` twice, then
    `for /f` to keep the line in a variable, which it echoes."""

    def test_log_and_captured_line(self):
        tz = "Asia/Kolkata"
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(EXE, os.path.join(folder, "TARVELIN.EXE"))
            shutil.copy(os.path.join(HERE, "stamp.bat"), folder)
            before = local_now(tz)
            result = subprocess.run([WINE, "cmd", "/c", "stamp.bat"], cwd=folder,
                                    env=dict(os.environ, TZ=tz), stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=120)
            after = local_now(tz)
            with open(os.path.join(folder, "LOG.TXT"), "rb") as log:
                logged = log.read()
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        lines = logged.splitlines(keepends=True)
        self.assertEqual(len(lines), 2, logged)
        # echo adds the line end, so a CR kept in the variable would show as CR CR LF.
        shown = [parse(line, "\r\n") for line in lines] + [parse(result.stdout, "\r\n")]
        self.assertNotIn(None, shown, (logged, result.stdout))
        self.assertShownBetween(shown, before, after)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("wine")
    parser.add_argument("exe")
    parser.add_argument("--faketime", required=True)
    options, rest = parser.parse_known_args()
    WINE, EXE, FAKETIME = options.wine, options.exe, options.faketime
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
