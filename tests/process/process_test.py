"""Runs the built program as a process, under a fake clock and real time zones.

Usage: run.py process/process_test.py PROGRAM [--clock FAKE_CLOCK] [--faults FAULT_IO]
                 [--faketime LIBFAKETIME] [--emulator COMMAND] [--as-shipped]
                 [unittest arguments]

FAKE_CLOCK and FAULT_IO are the project's own preload clock and output faults, built for the
program's target; COMMAND runs a program of a foreign target (qemu-user), and gets the preloads
through QEMU_SET_ENV. Without FAKE_CLOCK, PROGRAM is a static one with that clock linked in,
reading FAKE_CLOCK and FAULT_ZONE when they are set; a static program takes no preload, so the
output faults are then not tried. A program that takes FAKE_CLOCK must be given FAULT_IO, and
LIBFAKETIME too where it runs natively: there, a case left out for want of either fails.
--as-shipped: PROGRAM is the static program as it ships, with nothing linked in, for the cases
that need neither clock nor fault.
"""
import decimal
import errno
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from expected_line import bounds, line_for, local_time, matcher, moment_of
from skips import (AS_SHIPPED_TAKES_NO_FAULT, LIBFAKETIME_CANNOT_SET, LOCAL_FAILS_SILENTLY,
                   NEEDS_ROOT_MOUNT_POINT, NO_LIBFAKETIME_UNDER_QEMU, NO_MOUNT_RIGHTS, NO_PRELOAD,
                   NO_PRELOADED_FAULTS, NO_USER_NAMESPACE, OWN_LOCALTIME, has_sys_admin,
                   libfaketime_cannot_set, mount_namespace, root_is_mount_point, skip,
                   user_namespace_works)
from table import UNCOMPARED, Table, wrong

PROGRAM = CLOCK = FAULTS = FAKETIME = ""
EMULATOR = []
AS_SHIPPED = False


def absolute(path):
    return os.path.abspath(path) if path else ""


# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("program", {"type": os.path.abspath}),
             ("--clock", {"default": "", "type": absolute}),
             ("--faults", {"default": "", "type": absolute}),
             ("--faketime", {"default": ""}),
             ("--emulator", {"default": "", "type": str.split}),
             ("--as-shipped", {"action": "store_true"})]

# Sanitizer settings pass through, so a sanitized build runs the same cases.
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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


# Central Europe's rule as a POSIX TZ, which the C library applies without zone data: the
# rule of years to come, which no tzdata release can change under a test.
CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3"


def zoneinfo_line(zone, clock):
    """The line at a reading in a named zone, as Python's zoneinfo reads the installed zone data:
    for a rule tzdata may still change, the years to come and those before 1970."""
    return line_for(local_time(clock, zone))


# (zone, clock readings, what the program prints): a line on stdout with status 0, or a
# message on stderr, nothing on stdout and status 1. Written out by hand, checked with GNU date,
# where no tzdata release can change the rule: UTC, a POSIX rule, a named zone at a past instant
# that tzdata keeps (since 1970). A named zone's line at other instants is zoneinfo_line's.
CASES = Table("zone clock expected", key="zone clock", expect="expected",
              kind=lambda row: row.expected.startswith("tarvelin:"), rows=[
    ("Europe/Berlin", "1678172654.376", "Datum/Zeit :  Di 07-03-2023  8:04:14.37"),
    ("UTC", "1704067200", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    ("UTC", "1704067199.999", "Datum/Zeit :  So 31-12-2023 23:59:59.99"),
    ("UTC", "1704067200.009", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    # A fraction of a millisecond short of the next hundredth: cut, never rounded.
    ("UTC", "1704067200.00999999", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    ("UTC", "1704067200.0095", "Datum/Zeit :  Mo 01-01-2024  0:00:00.00"),
    ("UTC", "1704067199.9995", "Datum/Zeit :  So 31-12-2023 23:59:59.99"),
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
    (CENTRAL_EUROPE, "-1.999", "Datum/Zeit :  Do 01-01-1970  0:59:59.99"),
    ("Europe/Berlin", "-1.999", zoneinfo_line("Europe/Berlin", "-1.999")),
    ("UTC", "-2147483649", "Datum/Zeit :  Fr 13-12-1901 20:45:51.00"),
    # Daylight saving past 2038, in both directions.
    (CENTRAL_EUROPE, "2216249999.99", "Datum/Zeit :  So 25-03-2040  1:59:59.99"),
    (CENTRAL_EUROPE, "2216250000", "Datum/Zeit :  So 25-03-2040  3:00:00.00"),
    (CENTRAL_EUROPE, "2234998799.5", "Datum/Zeit :  So 28-10-2040  2:59:59.50"),
    (CENTRAL_EUROPE, "2234998800", "Datum/Zeit :  So 28-10-2040  2:00:00.00"),
    (CENTRAL_EUROPE, "2214131696.78", "Datum/Zeit :  Mi 29-02-2040 13:34:56.78"),
    # A named zone past its last transition, at the same instants: the rule its data gives
    # for the years after, whatever the installed tzdata says that is.
    *[("Europe/Berlin", clock, zoneinfo_line("Europe/Berlin", clock)) for clock in
      ("2216249999.99", "2216250000", "2234998799.5", "2234998800", "2214131696.78")],
    ("UTC", "4107542400.01", "Datum/Zeit :  Mo 01-03-2100  0:00:00.01"),
    ("UTC", "253402300799.99", "Datum/Zeit :  Fr 31-12-9999 23:59:59.99"),
    # The first year and the last one the C library's struct tm can give, then past either.
    ("UTC", "-62167219200", "Datum/Zeit :  Sa 01-01- 0  0:00:00.00"),
    ("UTC", "-62167219201", CANNOT_READ + "Value too large for defined data type"),
    ("UTC", "67768036191676799", "Datum/Zeit :  Mi 31-12-2147485547 23:59:59.00"),
    ("UTC", "67768036191676800", CANNOT_READ + "Value too large for defined data type"),
    # So far back that localtime_r itself fails, before the year could be checked.
    ("UTC", "-100000000000000000", CANNOT_READ + "Value too large for defined data type"),
    # A clock that cannot be read at all, and a C library that fails without setting errno,
    # in the clock and in the conversion to local time.
    ("UTC", "fail", CANNOT_READ + "Operation not permitted"),
    ("UTC", "fail-silently", CANNOT_READ + "Invalid argument"),
    ("UTC", LOCAL_FAILS_SILENTLY, CANNOT_READ + "Invalid argument"),
])


# Runs a command as root does in a container that drops CAP_SYS_ADMIN, as Docker and Podman do.
WITHOUT_SYS_ADMIN = ["setpriv", "--bounding-set=-sys_admin", "--inh-caps=-sys_admin", "--"]


def private_mount_namespace(case):
    """The command that runs a command in a private mount namespace, as root there, or a skip
    for the reason the run owns (tests/skips.py)."""
    if not root_is_mount_point():
        skip(case, NEEDS_ROOT_MOUNT_POINT)
    namespace = mount_namespace()
    if namespace is None:
        skip(case, NO_MOUNT_RIGHTS)
    return namespace


class Clock(unittest.TestCase):
    def check(self, result, expected):
        if expected.startswith("tarvelin:"):
            self.assertEqual((result.stdout, result.stderr.decode(), result.returncode),
                             (b"", expected + "\n", 1))
        else:
            self.assertEqual((result.stdout.decode(), result.stderr, result.returncode),
                             (expected + "\n", b"", 0))

    def test_line_at_each_instant(self):
        for row in CASES:
            with CASES.subtest(self, row):
                if row.clock == LOCAL_FAILS_SILENTLY and not CLOCK:
                    skip(self, OWN_LOCALTIME)
                self.check(run(at(row.zone, row.clock)), row.expected)

    def test_libfaketime_agrees(self):
        # The same instants under a well-known fake clock, where it can set them exactly.
        if not FAKETIME:
            # Natively, a program that takes the project's preloaded clock takes libfaketime.
            self.assertFalse(CLOCK and not EMULATOR, "no libfaketime given for a program "
                             "that takes preloads")
            skip(self, NO_LIBFAKETIME_UNDER_QEMU if EMULATOR else NO_PRELOAD)
        for row in CASES:
            with CASES.subtest(self, row):
                cannot = libfaketime_cannot_set(row.clock)
                if cannot:
                    skip(self, LIBFAKETIME_CANNOT_SET, cannot)
                # A reading gives tv_sec and tv_nsec; libfaketime wants the seconds as one
                # number.
                seconds, _, fraction = row.clock.partition(".")
                instant = decimal.Decimal(seconds) + decimal.Decimal("0." + (fraction or "0"))
                env = environment(row.zone, FAKETIME, FAKETIME=str(instant), FAKETIME_FMT="%s")
                self.check(run(env), row.expected)

    def test_system_zone_when_tz_is_unset(self):
        # Without TZ, /etc/localtime decides. A private mount namespace puts a zone there for
        # this run alone; the machine's own file stays as it is.
        namespace = private_mount_namespace(self)
        # Zones that differ from UTC and from each other all year.
        zones = ("Asia/Kathmandu", "America/St_Johns")
        self.assertTrue([row for row in CASES.rows if row.zone in zones],
                        "no instant in CASES is in a zone this test uses")
        # Those rows that the run gives: a run of rows picked by a word may give none of them.
        rows = [row for row in CASES if row.zone in zones]
        with self.subTest(way="as the run is"):
            self.zone_mounted(namespace, rows)
        if has_sys_admin():
            # As root in a container that drops CAP_SYS_ADMIN: the run must find that, and
            # take a user namespace instead, where it can make one (not in a chroot, say). One
            # zone shows the way works; the rows are the first way's to check.
            with self.subTest(way="without CAP_SYS_ADMIN"):
                if not user_namespace_works():
                    skip(self, NO_USER_NAMESPACE)
                self.zone_mounted([*WITHOUT_SYS_ADMIN, *self.namespace_found(WITHOUT_SYS_ADMIN)],
                                  rows[:1])

    def zone_mounted(self, namespace, rows):
        def in_namespace(zone, args, env=None):
            return subprocess.run(
                [*namespace, "sh", "-c", 'mount --bind "$1" /etc/localtime && shift && exec "$@"',
                 "sh", f"/usr/share/zoneinfo/{zone}", *args], env=env, capture_output=True,
                timeout=30)

        # Where the run found it can make the namespace, the fresh roots included, a failure
        # here is the test's, not a reason to skip.
        probe = in_namespace("UTC", ["true"])
        self.assertEqual(probe.returncode, 0, "no zone can be mounted over /etc/localtime: "
                         f"{probe.stderr.decode().strip()}")
        for row in rows:
            with CASES.subtest(self, row):
                env = at(row.zone, row.clock)
                del env["TZ"]
                self.check(in_namespace(row.zone, command(), env), row.expected)

    def namespace_found(self, prefix):
        """The namespace command that mount_namespace finds in a run started with prefix."""
        found = subprocess.run(
            [*prefix, sys.executable, "-c", "import json, skips; "
             "print(json.dumps(skips.mount_namespace()))"], capture_output=True, text=True,
            env={**os.environ, "PYTHONPATH": TESTS}, timeout=30)
        self.assertEqual(found.returncode, 0, found.stderr)
        namespace = json.loads(found.stdout)
        self.assertIsNotNone(namespace, "no private mount namespace without CAP_SYS_ADMIN")
        return namespace

    def test_line_is_not_older_than_the_zone(self):
        # A zone that takes a second to load: TZ names a FIFO that is fed late. The clock must
        # be read once the zone is there, or the line shows a moment long past. The real
        # clock, as the fake one could not show the delay. The C library cannot take a zone
        # file from a pipe, in which it cannot seek, and falls back to UTC: so the line shows
        # UTC, not the zone fed.
        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, "zone")
            os.mkfifo(fifo)
            with subprocess.Popen(command(), env=environment(fifo), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) as proc:
                zone = self.open_when_read(fifo, proc)
                time.sleep(1)
                fed = time.time()
                with open(zone, "wb") as writer, \
                        open("/usr/share/zoneinfo/Asia/Kathmandu", "rb") as kathmandu:
                    writer.write(kathmandu.read())
                out, err = proc.communicate(timeout=30)
                done = time.time()
        self.assertEqual((err, proc.returncode), (b"", 0))
        moment = moment_of(out)
        earliest, latest = bounds(local_time(fed, "UTC"), local_time(done, "UTC"))
        self.assertTrue(earliest <= moment <= latest,
                        f"{out!r} is not UTC between {earliest} and {latest}")

    def open_when_read(self, fifo, proc):
        """The write end of fifo, once the program has opened it to read."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                os.set_blocking(fd, True)
                return fd
            except OSError as error:
                if error.errno != errno.ENXIO:  # no reader yet
                    raise
            time.sleep(0.02)
        proc.kill()
        self.fail("the program never opened the zone named by TZ")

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


# (case, the descriptor limit, every descriptor below it taken, as a parent that leaks them up
# to its limit leaves them; or, where no limit is given, what the zone file's open fails with,
# made up (see fault_io.c); the cause the program gives). The zone is far from UTC, which the C
# library would show instead, without a word, when it cannot open the zone file.
def loader_fails(limit):
    """Whether the program never starts at that limit: a dynamic program run natively, whose
    loader needs a descriptor for each library, where no fault stands in for the limit."""
    return not isinstance(limit, str) and not EMULATOR and bool(CLOCK)


DESCRIPTOR_LIMITS = Table(
    "name limit cause", key="name", expect="cause", kind=lambda row: isinstance(row.limit, str),
    # Where the loader fails, the program gives no cause to compare.
    wrong={"cause": lambda row: UNCOMPARED if loader_fails(row.limit)
           else row._replace(cause=wrong(row.cause))},
    rows=[
        ("limit at 3", 3, "Too many open files"),
        ("every descriptor below 64 taken", 64, "Too many open files"),
        # The system's table full, which no test can bring about on a machine it shares.
        ("the system's table full", "ENFILE", "Too many open files in system"),
    ])


# Runs the command after it has set the descriptor limit to LIMIT and taken every descriptor
# below it, as a parent that leaks descriptors leaves them for its children.
LEAKING_PARENT = """
import os, resource, sys
limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
while True:
    try:
        os.set_inheritable(os.open("/", os.O_RDONLY | os.O_DIRECTORY), True)
    except OSError:
        break
os.execv(sys.argv[2], sys.argv[2:])
"""


class Descriptors(unittest.TestCase):
    def test_no_descriptor_for_the_zone(self):
        for row in DESCRIPTOR_LIMITS:
            name, limit, cause = row
            with DESCRIPTOR_LIMITS.subtest(self, row):
                env = at("Pacific/Chatham", "1704067200")
                if isinstance(limit, str):
                    if AS_SHIPPED:
                        skip(self, AS_SHIPPED_TAKES_NO_FAULT)
                    env = environment("Pacific/Chatham", ":".join(p for p in (CLOCK, FAULTS) if p),
                                      FAKE_CLOCK="1704067200", FAULT_ZONE=limit)
                    result = run(env)
                elif EMULATOR:
                    # qemu-user opens the program with a descriptor of its own, which the
                    # program then has free: the clock takes them once the program runs.
                    env["FAKE_DESCRIPTORS"] = str(limit)
                    result = run(env)
                else:
                    result = subprocess.run([sys.executable, "-c", LEAKING_PARENT, str(limit),
                                             *command()], env=env, capture_output=True,
                                            timeout=30)
                if loader_fails(limit):
                    self.assertEqual((result.stdout, result.returncode), (b"", 127))
                    self.assertIn(b"error while loading shared libraries", result.stderr)
                else:
                    self.assertEqual((result.stdout, result.stderr.decode(), result.returncode),
                                     (b"", f"{CANNOT_READ}{cause}\n", 1))


WRITE_ERROR = "tarvelin: write error: "
LINE = b"Datum/Zeit :  Mo 01-01-2024  0:00:00.00\n"  # at 1704067200 in UTC, as below

# (case, shell set-up before the program starts, its redirections, output faults (see
# fault_io.c), what reaches the file that is its stdout, stderr, status). A status below 0
# is the signal that ended it.
OUTPUT_FAULTS = Table("name setup redirections faults written message status", key="name",
                      expect="written message status", rows=[
    ("one byte per write", "", "", {"FAULT_WRITE": "1"}, LINE, "", 0),
    ("ten bytes per write", "", "", {"FAULT_WRITE": "10"}, LINE, "", 0),
    ("interrupted write retried", "", "", {"FAULT_WRITE": "EINTR,all"}, LINE, "", 0),
    ("short write, then disk full", "", "", {"FAULT_WRITE": "10,ENOSPC"}, LINE[:10],
     WRITE_ERROR + "No space left on device", 1),
    ("write that takes nothing", "", "", {"FAULT_WRITE": "0"}, b"",
     WRITE_ERROR + "Input/output error", 1),
    ("close fails", "", "", {"FAULT_CLOSE": "EIO"}, LINE, WRITE_ERROR + "Input/output error", 1),
    ("close finds the disk full", "", "", {"FAULT_CLOSE": "ENOSPC"}, LINE,
     WRITE_ERROR + "No space left on device", 1),
    ("full device", "", ">/dev/full", {}, b"", WRITE_ERROR + "No space left on device", 1),
    ("closed stdout", "", ">&-", {}, b"", WRITE_ERROR + "Bad file descriptor", 1),
    # With stderr gone too, the message is lost; the status still tells.
    ("closed stdout and stderr", "", ">&- 2>&-", {}, b"", "", 1),
    ("file size limit", "ulimit -c 0; ulimit -f 0;", "", {}, b"", "", -signal.SIGXFSZ),
])

# (whether stdout's reader has gone, else stderr's; whether SIGPIPE is ignored; status; what
# reaches stderr, None where stderr is the pipe whose reader has gone).
READER_GONE = Table("stdout_gone sigpipe_ignored status message",
                    key="stdout_gone sigpipe_ignored", expect="status message",
                    kind=lambda row: row.stdout_gone, rows=[
                        (True, False, -signal.SIGPIPE, b""),
                        (True, True, 1, b"tarvelin: write error: Broken pipe\n"),
                        (False, False, -signal.SIGPIPE, None),
                        (False, True, 1, None),
                    ])


class Faults(unittest.TestCase):
    def test_output_faults(self):
        for row in OUTPUT_FAULTS:
            _, setup, redirections, faults, written, message, status = row
            with OUTPUT_FAULTS.subtest(self, row), tempfile.TemporaryFile() as out:
                if faults and not FAULTS:
                    # A program that takes the preloaded clock takes the faults as well.
                    self.assertFalse(CLOCK, "no output faults given for a program that takes "
                                     "preloads")
                    skip(self, NO_PRELOADED_FAULTS)
                preload = ":".join(p for p in (CLOCK, FAULTS if faults else "") if p)
                env = environment("UTC", preload, FAKE_CLOCK="1704067200", **faults)
                shell = ["sh", "-c", f'{setup} exec "$@" {redirections}', "sh", *command()]
                result = subprocess.run(shell, env=env, stdout=out, stderr=subprocess.PIPE,
                                        timeout=30)
                out.seek(0)
                self.assertEqual((out.read(), result.stderr.decode(), result.returncode),
                                 (written, message + "\n" if message else "", status))

    def test_reader_gone(self):
        # Like any filter: SIGPIPE ends it, unless ignored; then the write error says so. The
        # same holds for the message when stdout fails and stderr's reader has gone too.
        for row in READER_GONE:
            stdout_gone, ignored, status, message = row
            with READER_GONE.subtest(self, row), open("/dev/full", "wb") as full:
                read_end, write_end = os.pipe()
                os.close(read_end)
                preexec = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
                try:
                    result = subprocess.run(
                        command(), env=at("UTC", "1704067200"),
                        stdout=write_end if stdout_gone else full,
                        stderr=subprocess.PIPE if stdout_gone else write_end, timeout=30,
                        preexec_fn=preexec)
                finally:
                    os.close(write_end)
                self.assertEqual((result.stderr, result.returncode), (message, status))
