"""Runs the built program as a process, under a fake clock and real time zones.

Usage: process_test.py PROGRAM FAKETIME_LIBRARY MIDNIGHT_SHIM [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = FAKETIME = SHIM = ""

# Sanitizer settings pass through, so a sanitized build runs the same cases.
PASSED_ON = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def environment(tz, preload, **extra):
    env = {k: os.environ[k] for k in PASSED_ON if k in os.environ}
    env.update(TZ=tz, LD_PRELOAD=preload, PATH="/usr/bin:/bin", **extra)
    return env


def frozen(tz, epoch):
    """libfaketime holding the wall clock at an exact instant, given as epoch seconds."""
    return environment(tz, FAKETIME, FAKETIME=epoch, FAKETIME_FMT="%s")


def run(env, args=(), **kwargs):
    return subprocess.run([PROGRAM, *args], env=env, capture_output=True, timeout=10, **kwargs)


class FrozenClock(unittest.TestCase):
    # (zone, instant in epoch seconds, expected line); the lines are written out by hand.
    CASES = [
        ("Europe/Berlin", "1678172654.376", "Datum/Zeit :  Di 07-03-2023  8:04:14.37"),
        ("UTC", "1704067200", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
        ("UTC", "1704067199.999", "Datum/Zeit :  So 31-12-2023 23:59:59.99"),
        ("UTC", "1704067200.009", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
        # Berlin, spring forward: 02:00 CET does not exist, the clock goes to 03:00 CEST.
        ("Europe/Berlin", "1679792399.999", "Datum/Zeit :  So 26-03-2023  1:59:59.99"),
        ("Europe/Berlin", "1679792400", "Datum/Zeit :  So 26-03-2023  3:00:00.00"),
        # Berlin, fall back: 03:00 CEST becomes 02:00 CET.
        ("Europe/Berlin", "1698541199.5", "Datum/Zeit :  So 29-10-2023  2:59:59.50"),
        ("Europe/Berlin", "1698541200", "Datum/Zeit :  So 29-10-2023  2:00:00.00"),
        # Offsets that are not whole hours, in winter and in summer.
        ("America/St_Johns", "1678172654.376", "Datum/Zeit :  Di 07-03-2023  3:34:14.37"),
        ("America/St_Johns", "1688212800", "Datum/Zeit :  Sa 01-07-2023  9:30:00.00"),
        ("Asia/Kathmandu", "1678172654.376", "Datum/Zeit :  Di 07-03-2023 12:49:14.37"),
        # Past the 32-bit time_t limit of 2038, and far beyond.
        ("Europe/Berlin", "2214131696.78", "Datum/Zeit :  Mi 29-02-2040 13:34:56.78"),
        ("UTC", "4107542400.01", "Datum/Zeit :  Mo 01-03-2100  0:00:00.01"),
        ("UTC", "253402300799.99", "Datum/Zeit :  Fr 31-12-9999 23:59:59.99"),
    ]

    def test_line_in_each_zone(self):
        for tz, epoch, expected in self.CASES:
            with self.subTest(tz=tz, epoch=epoch):
                result = run(frozen(tz, epoch))
                self.assertEqual(result.stdout.decode(), expected + "\n")
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)

    def test_arguments_are_ignored(self):
        env = frozen("Europe/Berlin", "1678172654.376")
        plain = run(env)
        for args in (["--help"], ["-h", "extra", "words"], ["--version"], [""], ["-"]):
            with self.subTest(args=args):
                result = run(env, args)
                self.assertEqual(result.stdout, plain.stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)


class Streams(unittest.TestCase):
    def test_stdin_is_never_read(self):
        # An open pipe that never speaks: a program that read stdin would hang here.
        with subprocess.Popen([PROGRAM], env=frozen("UTC", "1704067200"), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
            try:
                out, err = proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                self.fail("the program waited for input")
            self.assertEqual(proc.returncode, 0)
            self.assertEqual(out, b"Datum/Zeit :  Mo 01-01-2024  0:00:00.00\n")
            self.assertEqual(err, b"")

    def test_redirected_to_a_file_gives_exactly_one_line(self):
        with tempfile.TemporaryFile() as out:
            result = subprocess.run([PROGRAM], env=frozen("UTC", "1704067200"), stdout=out,
                                    stderr=subprocess.PIPE, timeout=10)
            out.seek(0)
            written = out.read()
        self.assertEqual(written, b"Datum/Zeit :  Mo 01-01-2024  0:00:00.00\n")
        self.assertEqual(written.count(b"\n"), 1)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_real_clock_gives_one_well_formed_line(self):
        result = run(environment("Europe/Berlin", ""))
        self.assertRegex(result.stdout.decode(),
                         r"\ADatum/Zeit :  (So|Mo|Di|Mi|Do|Fr|Sa) \d\d-\d\d-\d{4} [ \d]\d:\d\d:\d\d\.\d\d\n\Z")
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)


class Faults(unittest.TestCase):
    def test_midnight_between_two_clock_reads(self):
        # The clock reads 23:59:59.995 the first time and 00:00:00.005 after: the line must
        # belong wholly to one side of midnight (here: the first read, New Year's Eve).
        result = run(environment("UTC", SHIM))
        self.assertEqual(result.stdout, b"Datum/Zeit :  So 31-12-2023 23:59:59.99\n")
        self.assertEqual(result.returncode, 0)

    def test_write_errors_are_reported(self):
        # The real clock: libfaketime keeps descriptors of its own open, one of which would
        # take the place of a closed stdout.
        env = environment("UTC", "")
        cases = [
            ("full device", ["sh", "-c", 'exec "$0" >/dev/full', PROGRAM],
             b"tarvelin: write error: No space left on device\n"),
            ("closed stdout", ["sh", "-c", 'exec "$0" >&-', PROGRAM],
             b"tarvelin: write error: Bad file descriptor\n"),
        ]
        for name, command, message in cases:
            with self.subTest(name):
                result = subprocess.run(command, env=env, capture_output=True, timeout=10)
                self.assertEqual(result.stderr, message)
                self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    PROGRAM, FAKETIME, SHIM = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
