"""Runs the built program as a process, under a fake clock and real time zones.

Usage: process_test.py PROGRAM [--clock FAKE_CLOCK] [--faketime LIBFAKETIME] [--emulator COMMAND]
                       [unittest arguments]

FAKE_CLOCK is the project's own preload clock, built for the program's target; without it,
PROGRAM is a static one with that clock linked in, reading FAKE_CLOCK when it is set. COMMAND
runs a program of a foreign target (qemu-user), and gets the preload through QEMU_SET_ENV.
"""
import argparse
import decimal
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from expected_line import matcher

PROGRAM = CLOCK = FAKETIME = ""
EMULATOR = []

# Sanitizer settings pass through, so a sanitized build runs the same cases.
PASSED_ON = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
CANNOT_READ = "tarvelin: cannot read the local time: "


def environment(tz, preload="", **extra):
    env = {k: os.environ[k] for k in PASSED_ON if k in os.environ}
    env.update(TZ=tz, PATH="/usr/bin:/bin", **extra)
    if preload and EMULATOR:
        env["QEMU_SET_ENV"] = f"LD_PRELOAD={preload}"  # for the program, not for qemu
    elif preload:
        env["LD_PRELOAD"] = preload
    return env


def at(tz, readings):
    """The project's clock, giving the readings (see fake_clock.c) one after the other."""
    return environment(tz, CLOCK, FAKE_CLOCK=readings)


def command(args=()):
    return [*EMULATOR, PROGRAM, *args]


def run(env, args=(), **kwargs):
    return subprocess.run(command(args), env=env, capture_output=True, timeout=30, **kwargs)


# (zone, clock readings, what the program prints): a line on stdout with status 0, or a
# message on stderr, nothing on stdout and status 1. Written out by hand, checked with GNU date.
CASES = [
    ("Europe/Berlin", "1678172654.376", "Datum/Zeit :  Di 07-03-2023  8:04:14.37"),
    ("UTC", "1704067200", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    ("UTC", "1704067199.999", "Datum/Zeit :  So 31-12-2023 23:59:59.99"),
    ("UTC", "1704067200.009", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    # Midnight between two reads of the clock: the line belongs wholly to the first.
    ("UTC", "1704067199.995,1704067200.005", "Datum/Zeit :  So 31-12-2023 23:59:59.99"),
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
    # A TZ that names no zone is UTC, without a word.
    ("Nowhere/Atlantis", "1678172654.376", "Datum/Zeit :  Di 07-03-2023  7:04:14.37"),
    # The 32-bit time_t rolls over at 2^31 seconds, an unsigned 32-bit one at 2^32.
    ("UTC", "2147483647", "Datum/Zeit :  Di 19-01-2038  3:14:07.00"),
    ("UTC", "2147483648", "Datum/Zeit :  Di 19-01-2038  3:14:08.00"),
    ("UTC", "4294967296", "Datum/Zeit :  So 07-02-2106  6:28:16.00"),
    # Before the epoch: -1 s and 999 ms, and one second before the 32-bit time_t's first.
    ("Europe/Berlin", "-1.999", "Datum/Zeit :  Do 01-01-1970  0:59:59.99"),
    ("UTC", "-2147483649", "Datum/Zeit :  Fr 13-12-1901 20:45:51.00"),
    # Daylight saving past 2038, in both directions.
    ("Europe/Berlin", "2216249999.99", "Datum/Zeit :  So 25-03-2040  1:59:59.99"),
    ("Europe/Berlin", "2216250000", "Datum/Zeit :  So 25-03-2040  3:00:00.00"),
    ("Europe/Berlin", "2234998799.5", "Datum/Zeit :  So 28-10-2040  2:59:59.50"),
    ("Europe/Berlin", "2234998800", "Datum/Zeit :  So 28-10-2040  2:00:00.00"),
    ("Europe/Berlin", "2214131696.78", "Datum/Zeit :  Mi 29-02-2040 13:34:56.78"),
    ("UTC", "4107542400.01", "Datum/Zeit :  Mo 01-03-2100  0:00:00.01"),
    ("UTC", "253402300799.99", "Datum/Zeit :  Fr 31-12-9999 23:59:59.99"),
    # The first year and the last one the C library's struct tm can give, then past either.
    ("UTC", "-62167219200", "Datum/Zeit :  Sa 01-01- 0  0:00:00.00"),
    ("UTC", "-62167219201", CANNOT_READ + "Value too large for defined data type"),
    ("UTC", "67768036191676799", "Datum/Zeit :  Mi 31-12-2147485547 23:59:59.00"),
    ("UTC", "67768036191676800", CANNOT_READ + "Value too large for defined data type"),
    # A clock that cannot be read at all.
    ("UTC", "fail", CANNOT_READ + "Operation not permitted"),
]


class Clock(unittest.TestCase):
    def check(self, result, expected):
        if expected.startswith("tarvelin:"):
            self.assertEqual((result.stdout, result.stderr.decode(), result.returncode),
                             (b"", expected + "\n", 1))
        else:
            self.assertEqual((result.stdout.decode(), result.stderr, result.returncode),
                             (expected + "\n", b"", 0))

    def test_line_at_each_instant(self):
        for tz, readings, expected in CASES:
            with self.subTest(tz=tz, clock=readings):
                self.check(run(at(tz, readings)), expected)

    def test_libfaketime_agrees(self):
        # The same instants under a well-known fake clock, where it can set them: one
        # reading, after the epoch (a leading minus means "that long ago" to libfaketime) and
        # within the years its own arithmetic holds.
        if not FAKETIME:
            self.skipTest("libfaketime cannot be preloaded into a program of this target")
        for tz, readings, expected in CASES:
            if "," in readings or readings == "fail" or readings.startswith("-") \
                    or int(float(readings)) > 2**40:
                continue
            # A reading gives tv_sec and tv_nsec; libfaketime wants the seconds as one number.
            seconds, _, fraction = readings.partition(".")
            instant = decimal.Decimal(seconds) + decimal.Decimal("0." + (fraction or "0"))
            with self.subTest(tz=tz, clock=readings):
                env = environment(tz, FAKETIME, FAKETIME=str(instant), FAKETIME_FMT="%s")
                self.check(run(env), expected)

    def test_arguments_are_ignored(self):
        env = at("Europe/Berlin", "1678172654.376")
        for args in (["--help"], ["-h", "extra", "words"], ["--version"], [""], ["-"]):
            with self.subTest(args=args):
                self.check(run(env, args), "Datum/Zeit :  Di 07-03-2023  8:04:14.37")


class Streams(unittest.TestCase):
    def test_stdin_is_never_read(self):
        # An open pipe that never speaks: a program that read stdin would hang here.
        with subprocess.Popen(command(), env=at("UTC", "1704067200"), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
            try:
                out, err = proc.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                self.fail("the program waited for input")
            self.assertEqual((out, err, proc.returncode),
                             (b"Datum/Zeit :  Mo 01-01-2024  0:00:00.00\n", b"", 0))

    def test_redirected_to_a_file_gives_exactly_one_line(self):
        with tempfile.TemporaryFile() as out:
            result = subprocess.run(command(), env=at("UTC", "1704067200"), stdout=out,
                                    stderr=subprocess.PIPE, timeout=30)
            out.seek(0)
            written = out.read()
        self.assertEqual((written, result.stderr, result.returncode),
                         (b"Datum/Zeit :  Mo 01-01-2024  0:00:00.00\n", b"", 0))

    def test_real_clock_gives_one_well_formed_line(self):
        result = run(environment("Europe/Berlin"))
        self.assertRegex(result.stdout, matcher())
        self.assertEqual((result.stderr, result.returncode), (b"", 0))


class Faults(unittest.TestCase):
    def test_write_errors_are_reported(self):
        cases = [
            ("full device", ">/dev/full", b"tarvelin: write error: No space left on device\n"),
            ("closed stdout", ">&-", b"tarvelin: write error: Bad file descriptor\n"),
        ]
        for name, redirection, message in cases:
            with self.subTest(name):
                shell = ["sh", "-c", f'exec "$@" {redirection}', "sh", *command()]
                result = subprocess.run(shell, env=at("UTC", "1704067200"), capture_output=True,
                                        timeout=30)
                self.assertEqual((result.stderr, result.returncode), (message, 1))

    def test_reader_gone(self):
        # Like any filter: SIGPIPE ends it, unless ignored; then the write error says so.
        for ignored, status, message in [
                (False, -signal.SIGPIPE, b""),
                (True, 1, b"tarvelin: write error: Broken pipe\n")]:
            with self.subTest(sigpipe_ignored=ignored):
                read_end, write_end = os.pipe()
                os.close(read_end)
                preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
                try:
                    result = subprocess.run(command(), env=at("UTC", "1704067200"), stdout=write_end,
                                            stderr=subprocess.PIPE, timeout=30,
                                            preexec_fn=preexec)
                finally:
                    os.close(write_end)
                self.assertEqual((result.stderr, result.returncode), (message, status))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--clock", default="")
    parser.add_argument("--faketime", default="")
    parser.add_argument("--emulator", default="")
    options, rest = parser.parse_known_args()
    PROGRAM = os.path.abspath(options.program)
    CLOCK = os.path.abspath(options.clock) if options.clock else ""
    FAKETIME, EMULATOR = options.faketime, options.emulator.split()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
