"""Renders the manual page as man shows it, and runs its shell example.

Usage: man_test.py VERSION BUILD_DIR [unittest arguments]
BUILD_DIR holds the page as it is installed, tarvelin.1.gz, the program and the preload clock.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from tool import output  # noqa: E402

BUILD = VERSION = ""


def render_manual_page():
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
    page = os.path.join(BUILD, "tarvelin.1.gz")  # as installed
    return subprocess.run(["man", "--warnings", "-l", page], env=env, capture_output=True,
                          text=True)


# (zone, preload clock reading, the date and the time the shell example keeps): one- and
# two-digit hours, a one-digit and a five-digit year.
SHELL_EXAMPLE_CASES = [
    ("Europe/Berlin", "1678172654.376", "07-03-2023", "8:04:14.37"),
    ("UTC", "1704067199.999", "31-12-2023", "23:59:59.99"),
    ("UTC", "-61946251200", "01-01- 7", "12:00:00.00"),
    ("UTC", "327416511600", "01-06-12345", "23:00:00.00"),
]


class ManualPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        result = render_manual_page()
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT",
                        "EXAMPLES", "COPYRIGHT", "Datum/Zeit :  Di 07-03-2023  8:04:14.37",
                        f"tarvelin {VERSION}"):
            with self.subTest(heading):
                self.assertIn(heading, result.stdout)

    def test_shell_example_in_each_shell(self):
        # The example as a reader copies it from the rendered page, run with the program on
        # PATH under the preload clock.
        page = render_manual_page().stdout
        start = page.index("line=$(tarvelin)")
        example = textwrap.dedent(page[page.rindex("\n", 0, start) + 1:page.index("\n\n", start)])
        script = example + '\nprintf "%s|%s" "$date" "$time"\n'
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.join(BUILD, "tarvelin"), os.path.join(folder, "tarvelin"))
            for shell in ("dash", "bash", "zsh"):
                for tz, reading, date, time in SHELL_EXAMPLE_CASES:
                    with self.subTest(shell=shell, clock=reading):
                        env = {"PATH": f"{folder}:/usr/bin:/bin", "TZ": tz, "FAKE_CLOCK": reading,
                               "LD_PRELOAD": os.path.join(BUILD, "libfake_clock.so")}
                        self.assertEqual(output(shell, "-c", script, env=env), f"{date}|{time}")


if __name__ == "__main__":
    VERSION, BUILD = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
