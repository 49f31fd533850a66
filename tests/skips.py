"""Why a case may skip, each reason written once with the targets that own it.

A target is what a test runs on, as its registration says in TARVELIN_TARGET (tests/testing.cmake):
a list of traits, such as native or qemu, static for a program that takes no preload, 64-bit or
32-bit, x86 or not-x86. The run adds the traits it finds of itself: not-root when it is not
root, chroot when its / is no mount point, as in a chroot a package may be built in,
no-user-namespace when it can make no user namespace (a container's seccomp, a chroot or the
system may refuse one), no-mount-rights when it can make no private mount namespace, having
neither that nor CAP_SYS_ADMIN (as root in a container that drops it), and no-other-user when it
is root in a user namespace that maps no other user (see other_users_mapped). A case that needs a
private mount namespace makes it with mount_namespace(): with CAP_SYS_ADMIN, a failure to make
it is the case's own. A reason is owned by a target that has any of its OWNERS; where it
covers only some rows of a table, ROWS says which, computed from the row. tests/run.py fails a
test whose case skipped for a reason its target does not own, for a row the reason does not
cover, or for a reason not written here, and lists every skip.

A case skips with skip(case, REASON) (a detail may follow the reason's text after ": ").
Run as a script, this prints the reasons that only traits in NOT_AS_FULL_ROOT own, a line each,
which tests/system/fresh-machine.sh's check fails in a fresh root's run: that runs as root, with
every capability, in a root that is a mount point.
"""
import collections
import functools
import math
import os
import pwd
import re
import subprocess
import sys
import unittest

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
NO_MOUNT_RIGHTS = Reason("a private mount namespace needs CAP_SYS_ADMIN or a user namespace",
                         {"no-mount-rights"})
NO_USER_NAMESPACE = Reason("the system lets this run make no user namespace",
                           {"no-user-namespace"})
NEEDS_ANOTHER_USER = Reason("it needs a user other than root, whom this run's user namespace "
                            "does not map", {"no-other-user"})
TIME_T_64_ANYWAY = Reason("time_t has 64 bits on this target anyway", {"64-bit"})
CF_PROTECTION_IS_FOR_X86 = Reason("-fcf-protection is for x86", {"not-x86"})
NO_MINGW = Reason("no MinGW-w64 here to build for Windows", {"no-mingw"})

REASONS = [value for value in list(globals().values()) if isinstance(value, Reason)]

# Traits a run finds of itself (traits() below) that a run as root with every capability and
# user, in a root that is a mount point, never has; it may have no-user-namespace, as in the
# fresh roots.
NOT_AS_FULL_ROOT = {"not-root", "chroot", "no-mount-rights", "no-other-user"}

# CAP_SYS_ADMIN's bit in the capability sets (linux/capability.h).
CAP_SYS_ADMIN = 21
USER_NAMESPACE = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]


def root_is_mount_point():
    # A mount outside the process's root is not listed; a chroot's / is no mount point unless
    # its folder is one. Without /proc there is nothing to go by, and the case finds out itself.
    try:
        with open("/proc/self/mountinfo") as f:
            return any(line.split()[4] == "/" for line in f)
    except OSError:
        return True


def has_sys_admin():
    try:
        with open("/proc/self/status") as f:
            effective = next(line.split()[1] for line in f if line.startswith("CapEff:"))
    except (OSError, StopIteration):
        return os.geteuid() == 0
    return bool(int(effective, 16) >> CAP_SYS_ADMIN & 1)


def mount_namespace():
    """The command that runs a command in a private mount namespace of its own, or None where
    this run can make none (in a chroot, see root_is_mount_point, there is none either way).
    With CAP_SYS_ADMIN, unshare alone, whose failure is then the caller's to report. Without
    it, as root in a container that drops it or as a user, a user namespace whose root has it,
    where the system lets this run make one: a container's seccomp may refuse that too."""
    if has_sys_admin():
        return ["unshare", "--mount", "--propagation", "private"]
    return USER_NAMESPACE if user_namespace_works() else None


@functools.cache
def user_namespace_works():
    """Whether this run can make a user namespace with a mount namespace of its own: the kernel
    refuses one in a chroot, even in a root that is a mount point, as the fresh roots' is."""
    try:
        probe = subprocess.run([*USER_NAMESPACE, "true"], capture_output=True, timeout=30)
    except OSError:
        return False
    return probe.returncode == 0


def other_users_mapped():
    """Whether this run's user namespace maps users other than its own: root mapped alone, as
    unshare -r, bubblewrap and rootless tools with a single id make it, can neither become nor
    hand a file to anyone else (setresuid and chown give EINVAL). The tests hand files to
    nobody, whose ids stand for every other user's."""
    try:
        nobody = pwd.getpwnam("nobody")
        ids = {"uid_map": nobody.pw_uid, "gid_map": nobody.pw_gid}
    except KeyError:
        ids = {"uid_map": 65534, "gid_map": 65534}
    for name, wanted in ids.items():
        try:
            with open(f"/proc/self/{name}") as f:
                ranges = [[int(n) for n in line.split()] for line in f if line.strip()]
        except OSError:
            continue  # no /proc to go by: the case finds out itself
        if not any(inside <= wanted < inside + count for inside, _, count in ranges):
            return False
    return True


def root_alone():
    """Whether the run is root and its user namespace maps no other user (the trait
    no-other-user)."""
    return os.geteuid() == 0 and not other_users_mapped()


def needs_another_user(test):
    """Decorates a test method or class that, run as root, needs another user too: where root is
    alone (root_alone), each test skips for NEEDS_ANOTHER_USER, and a class's setUpClass does not
    run. (A skip in setUpClass would leave no test run.)"""
    return unittest.skipIf(root_alone(), NEEDS_ANOTHER_USER.text)(test)


def traits():
    """The target's traits, as its registration gives them, and those the run finds of itself
    (see the header)."""
    given = set(filter(None, re.split(r"[;,\s]+", os.environ.get("TARVELIN_TARGET", ""))))
    return (given | ({"not-root"} if os.geteuid() != 0 else set())
            | ({"chroot"} if not root_is_mount_point() else set())
            | ({"no-mount-rights"} if mount_namespace() is None else set())
            | ({"no-other-user"} if root_alone() else set())
            | ({"no-user-namespace"} if not user_namespace_works() else set()))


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


if __name__ == "__main__":
    # For the fresh roots' check: the reasons only a run's own traits own, a line each, which a
    # run as root with every capability in a root that is a mount point must never give.
    sys.stdout.writelines(reason.text + "\n" for reason in REASONS
                          if reason.owners <= NOT_AS_FULL_ROOT)
