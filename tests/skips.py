"""Why a case may skip, each reason written once with the targets that own it.

A target is what a test runs on, as its registration says in TARVELIN_TARGET (tests/testing.cmake):
a list of traits, such as native or qemu, static for a program that takes no preload, 64-bit or
32-bit, x86 or not-x86. The run adds not-root when it is not root, and chroot when its / is no
mount point, as in a chroot a package may be built in. A reason is owned by a target
that has any of its OWNERS; where it covers only some rows of a table, ROWS says which, computed
from the row. tests/run.py fails a test whose case skipped for a reason its target does not own,
for a row the reason does not cover, or for a reason not written here, and lists every skip.

A case skips with skip(case, REASON) (a detail may follow the reason's text after ": ").
"""
import collections
import math
import os
import re

Reason = collections.namedtuple("Reason", "text owners rows", defaults=(None,))


def skip(case, reason, detail=""):
    case.skipTest(f"{reason.text}: {detail}" if detail else reason.text)


# The reading at which the conversion to local time fails (see fake_clock.c): only a preloaded
# clock can do that, as a static program's own localtime_r is linked in.
LOCAL_FAILS_SILENTLY = "local-fails-silently"


def libfaketime_cannot_set(readings):
    """Why libfaketime (0.9.10, as measured) cannot give this reading exactly, or None."""
    if not re.fullmatch(r"-?\d+(\.\d+)?", readings):
        return "libfaketime has one reading, which never fails"
    if readings.startswith("-"):
        return "a leading minus means \"that long ago\" to libfaketime"
    seconds, _, fraction = readings.partition(".")
    if int(seconds) > 2**40:
        return "past the years libfaketime's own arithmetic holds"
    # It reads the last digit of the seconds and the fraction as one C double, and keeps the
    # nanoseconds of what follows the point: 9.9995 gives 999499999 ns, not 999500000.
    number = float(seconds[-1] + "." + (fraction or "0"))
    nanoseconds = int((number - math.floor(number)) * 1e9)
    if nanoseconds != int((fraction + "000000000")[:9]):
        return f"libfaketime reads the fraction .{fraction} as {nanoseconds:09d} ns"
    return None


NO_PRELOAD = Reason("a static program takes no preload", {"static"})
NO_PRELOADED_FAULTS = Reason("a static program takes no preloaded output faults", {"static"},
                             lambda row: bool(row.faults))
OWN_LOCALTIME = Reason("the static program's localtime_r is the C library's own", {"static"},
                       lambda row: row.clock == LOCAL_FAILS_SILENTLY)
NO_LIBFAKETIME_UNDER_QEMU = Reason("a program under qemu takes no libfaketime", {"qemu"})
LIBFAKETIME_CANNOT_SET = Reason("an instant libfaketime cannot set", {"native"},
                                lambda row: libfaketime_cannot_set(row.clock) is not None)
AS_SHIPPED_TAKES_NO_FAULT = Reason("the program as it ships takes no fault", {"as-shipped"},
                                   lambda row: isinstance(row.limit, str))
NEEDS_ROOT = Reason("it needs root", {"not-root"})
NEEDS_ROOT_MOUNT_POINT = Reason("a private mount namespace needs / to be a mount point",
                                {"chroot"})
TIME_T_64_ANYWAY = Reason("time_t has 64 bits on this target anyway", {"64-bit"})
CF_PROTECTION_IS_FOR_X86 = Reason("-fcf-protection is for x86", {"not-x86"})
NO_MINGW = Reason("no MinGW-w64 here to build for Windows", {"no-mingw"})

REASONS = [value for value in list(globals().values()) if isinstance(value, Reason)]


def root_is_mount_point():
    # A mount outside the process's root is not listed; a chroot's / is no mount point unless
    # its folder is one. Without /proc there is nothing to go by, and the case finds out itself.
    try:
        with open("/proc/self/mountinfo") as f:
            return any(line.split()[4] == "/" for line in f)
    except OSError:
        return True


def traits():
    """The target's traits, as its registration gives them, not-root when not root, and chroot
    when / is no mount point."""
    given = set(filter(None, re.split(r"[;,\s]+", os.environ.get("TARVELIN_TARGET", ""))))
    return (given | ({"not-root"} if os.geteuid() != 0 else set())
            | ({"chroot"} if not root_is_mount_point() else set()))


def reason_of(text):
    for reason in REASONS:
        if text == reason.text or text.startswith(reason.text + ": "):
            return reason
    return None


def unowned(text, row, target):
    """Why a skip for text, of row (None: not a row of a table), is not the target's to make;
    None when it is."""
    reason = reason_of(text)
    if reason is None:
        return "a reason tests/skips.py does not give"
    if not reason.owners & target:
        return f"a reason of {'/'.join(sorted(reason.owners))} targets, not of this one " \
               f"({' '.join(sorted(target)) or 'no traits'})"
    if reason.rows is not None and (row is None or not reason.rows(row)):
        return "a row that reason does not cover"
    return None
