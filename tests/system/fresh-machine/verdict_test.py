"""Checks that fresh-machine.sh fails when one try fails, whichever check finds it, and passes
when every try passes: the real script, run in a scratch copy of the tree whose helpers.sh makes
no root but runs a fake of each try's command there (and whose release command writes a fake
release), with no root, network or privilege.

Usage: run.py system/fresh-machine/verdict_test.py [unittest arguments]
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

import tool

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SCRIPT = "tests/system/fresh-machine.sh"
# An architecture that no target's row gives an install root.
UNROOTED = "mips64el"
HELPERS = "tests/system/fresh-machine/helpers.sh"

# The real helpers, but a try's root is a run of its fake ($FAKES/NAME, given the try's
# command), and neither root nor proxy is needed.
STUB_HELPERS = """\
. {helpers}
need_root_and_tools() {{ :; }}
proxy_start() {{ proxy=http://127.0.0.1:9/; }}
proxy_stop() {{ :; }}
in_fresh_root() {{ sh "$FAKES/$1" "${{commands[$1]}}"; }}
"""

# A release of a package for each architecture in FAKE_ARCHES; with FAKE_DIFFERS, each run's
# tarball has other bytes.
FAKE_RELEASE = """\
set -eu
mkdir -p "$1"
for arch in $FAKE_ARCHES; do
  echo "$arch" >"$1/tarvelin_1.0_$arch.deb"
done
echo tarball >"$1/tarvelin-1.0-linux-x86_64.tar.gz"
[ -z "${FAKE_DIFFERS:-}" ] || echo "$$" >>"$1/tarvelin-1.0-linux-x86_64.tar.gz"
(cd "$1" && sha256sum -- * >SHA256SUMS)
"""

LINE = "Datum/Zeit :  Di 07-03-2023  8:04:14.37"


def results(failed=False):
    """CTest's result lines, the second one failed or not, and test-all.sh's closing summary:
    what the report must show of a test try."""
    second = "***Failed  " if failed else "   Passed  "
    return ["1/2 Test #1: unit.first .......................   Passed    0.01 sec",
            f"2/2 Test #2: process.second ...................{second}  0.20 sec",
            "=== summary: each preset's tests, then the benchmark's figures", "=== dev",
            "50% tests passed, 1 tests failed out of 2",
            # A skip the target owns, which a fresh root shows too.
            "skipped: process.twin.Clock Clock.test_libfaketime_agrees: a static program takes "
            "no preload", "=== bench",
            "tarvelin: 1.02 times the floor's instructions (target 1.25)"]


def results_log(failed=False):
    """What tools/test-all.sh prints, in short: the results, then more than the end of a failed
    try's log that the report shows, then the summary."""
    lines = results(failed)
    building = [f"[{n}/100] Building CXX object src/{n}.cpp.o" for n in range(1, 101)]
    return ["=== dev", "    Start 1: unit.first", *lines[:2], *building, *lines[2:]]


def printing(lines, status=0):
    return "".join(f"echo {shlex.quote(line)}\n" for line in lines) + f"exit {status}\n"


# The case that mounts a zone over /etc/localtime, as the summary names it.
SYSTEM_ZONE = "process.Clock Clock.test_system_zone_when_tz_is_unset"


def skipping(case, reason):
    """A test try that passes, but whose case skipped for reason."""
    return printing(results_log() + [f"skipped: {case}: {reason}"])


def installs(line_zone=""):
    """Each install of the try's command (sh install-check.sh RELEASE COMMANDS ZONE KIND...)
    printing the line for the time in its zone, or in line_zone, as the program would: the
    local time of the first read of the clock, cut to hundredths. In the shell alone: a start
    of Python costs more than the rest of a fake, and every case runs every fake."""
    return f"""\
set -- $1
zone=$5
shift 5
named() {{ shift $(($1 + 1)); day=$1; }}
for kind; do
  echo "=== tarvelin, installed from the $kind, in $zone on amd64"
  IFS='|' read -r now weekday shown <<EOF
$(TZ={line_zone or '$zone'} date '+%s.%N|%w|%d-%m-%Y %k:%M:%S.%N')
EOF
  named "$weekday" So Mo Di Mi Do Fr Sa
  echo "clock: $now"
  echo "Datum/Zeit :  $day ${{shown%???????}}"
  echo "clock: $(date +%s.%N)"
done
"""


# The fake of each try that passes, by the pattern of its name.
PASSING = [
    (r"-run$", printing([LINE])),
    (r"-test$", printing(results_log())),
    (r"-package$", printing(["process              PASS"])),
    (r"^install-", installs()),
    (r"^manual-", printing(["=== the manual page shows without man and nroff"])),
]


class Verdict(unittest.TestCase):
    def setUp(self):
        self.tree = self.scratch()
        # The script's checks run python3 from PATH: here the Python these tests run under, not
        # a version manager's shim (pyenv's), which starts some thirty processes a call and made
        # the runs of the check cost minutes of CPU.
        self.python = self.scratch()
        os.symlink(sys.executable, os.path.join(self.python, "python3"))
        tool.checkout(SOURCE, self.tree, 0o022)
        with open(os.path.join(self.tree, HELPERS), "w") as f:
            f.write(STUB_HELPERS.format(helpers=shlex.quote(os.path.join(SOURCE, HELPERS))))
        with open(os.path.join(self.tree, "tools/release.sh"), "w") as f:
            f.write(FAKE_RELEASE)
        tool.output("git", "-C", self.tree, "init", "--quiet")
        tool.output("git", "-C", self.tree, "add", "--all")
        tool.output("git", "-C", self.tree, "-c", "user.name=test", "-c", "user.email=test@test",
                    "commit", "--quiet", "--message", "scratch")
        listed = tool.output("bash", os.path.join(self.tree, SCRIPT), "--list", env=self.env())
        # Each try, and what it shows, in the table's order.
        self.shows = dict(line.split(None, 1) for line in listed.splitlines())
        self.names = list(self.shows)
        # A package for each install root's architecture.
        self.arches = " ".join(sorted({name.split("-")[1] for name in self.names
                                       if name.startswith("install-")}))

    def scratch(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return folder.name

    def env(self, **environment):
        """This environment without the check's settings, and with those given."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("FRESH_", "FAKE_"))}
        env["PATH"] = self.python + os.pathsep + env["PATH"]
        return {**env, **environment}

    def run_check(self, **environment):
        return subprocess.run(["bash", os.path.join(self.tree, SCRIPT)],
                              env=self.env(**{"FAKE_ARCHES": self.arches, **environment}),
                              capture_output=True, text=True, timeout=tool.HUNG_AFTER)

    def fakes(self, broken=None, fake=None):
        """A folder of every try's fake passing, but that of the try broken."""
        folder = self.scratch()
        for name in self.names:
            script = next((s for pattern, s in PASSING if re.search(pattern, name)), None)
            if name == broken:
                script = fake
            if script is not None:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(script)
        return folder

    def release(self, arches):
        folder = os.path.join(self.scratch(), "an earlier release")
        tool.output("sh", os.path.join(self.tree, "tools/release.sh"), folder,
                    env=self.env(FAKE_ARCHES=arches))
        return folder

    def reports(self, output):
        """Each try's part of the report, by its name, and the tries the verdict names as
        failed (None when it says the check passed)."""
        heads = list(re.finditer(rf"^=== ({'|'.join(map(re.escape, self.names))}): "
                                 r"(passed|FAILED)", output, re.M))
        parts = {head.group(1): output[head.end():end.start() if end else None]
                 for head, end in zip(heads, heads[1:] + [None])}
        verdict = re.search(r"^fresh-machine check (passed|FAILED:(.*)\. )", output, re.M)
        self.assertIsNotNone(verdict, output)
        return parts, verdict.group(2) and set(verdict.group(2).split())

    def test_one_failed_try_fails_the_check(self):
        cases = [
            # name, the try broken, its fake, the environment, status, what the report shows
            ("every try passes", None, None, {}, 0, LINE),
            ("a run try's log shows no line", "bookworm-run", printing([]), {}, 1,
             "printed no date and time line"),
            ("a run try's command fails after its line", "trixie-run", printing([LINE], 1), {},
             1, LINE),
            ("an install try's line shows UTC", "install-amd64-bookworm", installs("UTC"), {}, 1,
             "in America/St_Johns it was between"),
            ("a package try's autopkgtest fails", "bookworm-package",
             printing(["process              FAIL non-zero exit status 1"]), {}, 1,
             "autopkgtest did not report its test as passed"),
            ("a test try fails", "trixie-test", printing(results_log(failed=True), 1), {}, 1,
             "***Failed"),
            ("a test try's case skipped for want of root", "bookworm-test",
             skipping(SYSTEM_ZONE, "it needs root: a private mount namespace"), {}, 1,
             "cases skipped for want of root"),
            ("a test try's case skipped for want of a mount point", "trixie-test",
             skipping(SYSTEM_ZONE, "a private mount namespace needs / to be a mount point"), {},
             1, "of / as a mount point"),
            ("a test try's case skipped for want of CAP_SYS_ADMIN", "bookworm-test",
             skipping(SYSTEM_ZONE, "a private mount namespace needs CAP_SYS_ADMIN or a user "
                      "namespace"), {}, 1, "of CAP_SYS_ADMIN and a user namespace"),
            ("a test try's source tarball skipped for want of another user", "trixie-test",
             skipping("release.SourceTarball SourceTarball.test_gzip_keeps_no_name_or_time",
                      "it needs a user other than root, whom this run's user namespace does not "
                      "map"), {}, 1, "of another user"),
            ("a test try's zone update skipped for want of a mount point", "trixie-test",
             skipping("process.ZoneUpdate ZoneUpdate.test_clock_passes_under_next_years_rules",
                      "a private mount namespace needs / to be a mount point"), {}, 1,
             "of / as a mount point"),
            ("a manual try fails", "manual-trixie", printing(["no manual page"], 1), {}, 1,
             "no manual page"),
            ("the two releases differ", "release-again", None, {"FAKE_DIFFERS": "1"}, 1,
             "the two releases differ"),
            ("the release holds a package no root installs", "release", None,
             {"FAKE_ARCHES": self.arches + f" {UNROOTED}"}, 1,
             f"tarvelin_1.0_{UNROOTED}.deb has no install"),
            ("an earlier release", None, None, {"FRESH_RELEASE": self.release(self.arches)}, 0,
             LINE),
        ]
        # Each case is a run of its own, one after another: a run starts its tries side by side
        # already, and runs at once took twice the CPU time for little less time in all.
        for name, broken, fake, environment, status, shown in cases:
            with self.subTest(name):
                result = self.run_check(FAKES=self.fakes(broken, fake), **environment)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, output)
                parts, failed = self.reports(result.stdout)
                self.assertEqual(failed, broken and {broken}, output)
                self.assertIn(shown, parts.get(broken, result.stdout))
                ran = {n for n in self.names
                       if "FRESH_RELEASE" not in environment or not n.startswith("release")}
                self.assertEqual(set(parts), ran, output)
                self.assert_tests_shown(parts)
                self.assert_time_table(result.stdout, ran, broken)

    def assert_tests_shown(self, parts):
        # CI reads each test's result, and the summaries, in the report, whether the try
        # passed or failed.
        for name in (n for n in parts if n.endswith("-test")):
            for line in results(failed="***Failed" in parts[name]):
                self.assertIn(line + "\n", parts[name], name)

    def assert_time_table(self, output, ran, broken):
        # CI reads where the time went in the table that ends the report: a row for each try
        # that ran, in order, with its time from start to end, its CPU time and what it shows,
        # marked where it failed.
        rows = re.findall(r"^  (\S+) +\d+ s +\d+ s  (FAILED: )?(.*)$", output, re.M)
        self.assertEqual(rows, [(n, "FAILED: " if n == broken else "", self.shows[n])
                                for n in self.names if n in ran], output)

    def test_an_earlier_release_holding_a_package_no_root_installs(self):
        result = self.run_check(FAKES=self.fakes(),
                                FRESH_RELEASE=self.release(self.arches + f" {UNROOTED}"))
        self.assertEqual((result.returncode, result.stdout), (2, ""), result.stderr)
        self.assertIn(f"tarvelin_1.0_{UNROOTED}.deb has no install root", result.stderr)
