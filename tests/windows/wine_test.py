"""Runs the 64-bit Windows build under Wine against the real clock.

Usage: wine_test.py WINE EXE [unittest arguments]
The line must show some moment between a clock read just before the run and one just after,
in the zone given by TZ, which Wine follows. Wine must not run under a frozen fake clock.
"""
import datetime
import os
import subprocess
import sys
import unittest
import zoneinfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from expected_line import parse  # noqa: E402

WINE = EXE = ""


def run(tz, args=(), **kwargs):
    env = dict(os.environ, TZ=tz)
    return subprocess.run([WINE, EXE, *args], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120, **kwargs)


class RealClock(unittest.TestCase):
    ZONES = ["UTC", "Europe/Berlin", "America/New_York", "America/St_Johns", "Asia/Kathmandu"]

    def check_run(self, tz, args=()):
        zone = zoneinfo.ZoneInfo(tz)
        before = datetime.datetime.now(zone).replace(tzinfo=None)
        result = run(tz, args)
        after = datetime.datetime.now(zone).replace(tzinfo=None)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        shown = parse(result.stdout, "\r\n")
        self.assertIsNotNone(shown, result.stdout)
        # The line is cut to hundredths, so compare against the same cut of the first read.
        earliest = before.replace(microsecond=before.microsecond // 10000 * 10000)
        self.assertTrue(earliest <= shown <= after, f"{shown} not within {before} .. {after}")

    def test_line_in_each_zone(self):
        for tz in self.ZONES:
            with self.subTest(tz=tz):
                self.check_run(tz)

    def test_arguments_are_ignored(self):
        for args in (["/?"], ["--help", "extra words"]):
            with self.subTest(args=args):
                self.check_run("Europe/Berlin", args)

    def test_full_device_is_reported(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([WINE, EXE], env=dict(os.environ, TZ="UTC"),
                                    stdin=subprocess.DEVNULL, stdout=full, stderr=subprocess.PIPE,
                                    timeout=120)
        self.assertEqual(result.stderr, b"tarvelin: write error: No space left on device\r\n")
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    WINE, EXE = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
