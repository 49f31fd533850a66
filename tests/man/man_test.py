"""Renders the manual page as man shows it, and runs its shell examples.

Usage: run.py man/man_test.py VERSION BUILD_DIR [unittest arguments]
BUILD_DIR holds the page as it is installed, tarvelin.1.gz, the program and the preload clock.
"""
import os
import subprocess
import tempfile
import textwrap
import unittest

from table import Table
from tool import output

BUILD = VERSION = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("version", {}), ("build", {})]


def render_manual_page():
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    page = os.path.join(BUILD, "tarvelin.1.gz")  # as installed
    return subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True,
                          text=True)


# (zone, preload clock reading, the date and the time the shell example keeps, the stamp the
# example for a file name gives): one- and two-digit hours, midnight, the last hundredth of a
# day, a one-digit and a five-digit year.
SHELL_EXAMPLE_CASES = Table("zone clock date time stamp", key="zone clock",
                            expect="date time stamp", rows=[
    ("Europe/Berlin", "1678172654.376", "07-03-2023", "8:04:14.37", "20230307-080414"),
    ("UTC", "1704067200", "01-01-2024", "0:00:00.00", "20240101-000000"),
    ("UTC", "1704067199.999", "31-12-2023", "23:59:59.99", "20231231-235959"),
    ("UTC", "-61946251200", "01-01- 7", "12:00:00.00", "70101-120000"),
    ("UTC", "327416511600", "01-06-12345", "23:00:00.00", "123450601-230000"),
])


class ManualPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        result = render_manual_page()
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT",
                        "       TZ", "       TZDIR", "NOTES", "When the time is wrong", "EXAMPLES",
                        "COPYRIGHT",
                        "Datum/Zeit :  Di 07-03-2023  8:04:14.37", f"tarvelin {VERSION}"):
            with self.subTest(heading):
                self.assertIn(heading, result.stdout)

    def test_mandoc_and_groff_find_nothing(self):
        # mandoc's lint reads the date and the style too: lines of at most 80 bytes.
        page = os.path.join(BUILD, "tarvelin.1")
        for command in (["mandoc", "-T", "lint", page], ["groff", "-man", "-ww", "-z", page]):
            with self.subTest(command[0]):
                result = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual((result.stdout + result.stderr, result.returncode), ("", 0))

    def example(self, first_line):
        """The example that starts with first_line, as a reader copies it from the rendered
        page."""
        page = render_manual_page().stdout
        start = page.index(first_line)
        return textwrap.dedent(page[page.rindex("\n", 0, start) + 1:page.index("\n\n", start)])

    def run_example(self, script, tz, reading, shell="sh", cwd=None):
        """Runs script with the program on PATH under the preload clock."""
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.join(BUILD, "tarvelin"), os.path.join(folder, "tarvelin"))
            env = {"PATH": f"{folder}:/usr/bin:/bin", "TZ": tz, "FAKE_CLOCK": reading,
                   "LD_PRELOAD": os.path.join(BUILD, "libfake_clock.so")}
            return output(shell, "-c", script, env=env, cwd=cwd)

    def test_shell_examples_in_each_shell(self):
        kept = self.example("line=$(tarvelin)") + '\nprintf "%s|%s" "$date" "$time"\n'
        named = self.example("set -- $(tarvelin)")
        for shell in ("dash", "bash", "zsh"):
            for row in SHELL_EXAMPLE_CASES:
                with self.subTest(shell=shell), SHELL_EXAMPLE_CASES.subtest(self, row), \
                        tempfile.TemporaryDirectory() as folder:
                    self.assertEqual(self.run_example(kept, row.zone, row.clock, shell),
                                     f"{row.date}|{row.time}")
                    with open(os.path.join(folder, "build.log"), "w") as log:
                        log.write("built\n")
                    self.run_example(named, row.zone, row.clock, shell, cwd=folder)
                    self.assertEqual(sorted(os.listdir(folder)),
                                     [f"build-{row.stamp}.log", "build.log"])

    def test_cut_examples_print_what_their_comments_say(self):
        for line in self.example("tarvelin | cut").splitlines():
            command, said = line.split("# ")
            with self.subTest(command):
                self.assertEqual(self.run_example(command, *SHELL_EXAMPLE_CASES[0][:2]),
                                 said + "\n")

    def test_stamp_example_prefixes_each_line(self):
        # make stands for any command whose output is stamped.
        script = "make() { printf 'one\\ntwo\\n'; }\n" + self.example("make 2>&1")
        with tempfile.TemporaryDirectory() as folder:
            self.run_example(script, *SHELL_EXAMPLE_CASES[0][:2], cwd=folder)
            with open(os.path.join(folder, "build.log")) as log:
                self.assertEqual(log.read(), "Di 07-03-2023  8:04:14.37 one\n"
                                             "Di 07-03-2023  8:04:14.37 two\n")
