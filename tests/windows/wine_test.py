"""Runs the 64-bit Windows build under Wine: each case of cases.txt, one test each.

Usage: run.py windows/wine_test.py WINE EXE README --faketime LIBFAKETIME [unittest arguments]
README is README.TXT as the zip holds it, whose recipe recipe.py makes into batch files.
"""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import cases
import recipe
from expected_line import local_time
from table import UNCOMPARED, Table, wrong
from tool import HUNG_AFTER

WINE = EXE = README = FAKETIME = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("wine", {}), ("exe", {}), ("readme", {}), ("--faketime", {"required": True})]
# A check made wrong is one that the run cannot pass as well.
OTHER_CHECK = {"now": "exact", "exact": "now", "fails": "exact", "batch": "exact",
               "named": "exact"}
CASES = Table(cases.Case, cases.read(), key="name", expect="check text status logged",
              method="test_{name}",
              kind=lambda case: case.check,
              wrong={"check": lambda case: case._replace(check=OTHER_CHECK[case.check]),
                     "text": lambda case: case._replace(text=wrong(case.text))
                     if case.check in cases.TEXT_CHECKS else UNCOMPARED})


def local_now(tz):
    return local_time(time.time(), tz)


def pipe_without_reader():
    reader, writer = os.pipe()
    os.close(reader)
    return open(writer, "wb")


STDOUTS = {"kept": lambda: contextlib.nullcontext(subprocess.PIPE),
           "full": lambda: open("/dev/full", "wb"), "gone": pipe_without_reader}


def run(case):
    """Runs the case in a folder of its own, as the table says, and gives what it left."""
    env = dict(os.environ, TZ=case.zone)
    if case.clock != "now":
        # File times stay real too: Wine compares its prefix's with its own at every start, and
        # would rebuild the prefix, slowly and saying so on stderr, at every change of clock.
        env.update(LD_PRELOAD=FAKETIME, FAKETIME=case.clock, FAKETIME_FMT="%s",
                   FAKETIME_DONT_FAKE_MONOTONIC="1", NO_FAKE_STAT="1")
    with tempfile.TemporaryDirectory() as folder, STDOUTS[case.stdout]() as stdout:
        shutil.copy(EXE, os.path.join(folder, "TARVELIN.EXE"))
        shutil.copy(os.path.join(cases.HERE, "stamp.bat"), folder)
        recipe.write(README, folder)
        before = local_now(case.zone)
        completed = subprocess.run([WINE, *case.run], cwd=folder, env=env,
                                   stdin=subprocess.DEVNULL, stdout=stdout,
                                   stderr=subprocess.PIPE, timeout=HUNG_AFTER)
        after = local_now(case.zone)
        log = cases.read_if_there(os.path.join(folder, "LOG.TXT"))
        copies = cases.copies(folder)
    return cases.Result(completed.returncode, completed.stdout, completed.stderr, log, before,
                        after, copies)


class Wine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wine starts its services with the first program a server runs. Started under a clock
        # that stands still, one of them dies dividing by zero in Debian 13's Wine 10, and Wine
        # says so on the standard error of the case that started it. One server for the whole
        # test, its services started on the real clock, as on a Windows that has been running a
        # while, leaves the cases at a fixed instant to the program alone; it also spares each
        # run the seconds a start takes.
        cls.server = os.path.join(os.path.dirname(WINE), "wineserver")
        subprocess.run([cls.server, "--persistent"], check=True, timeout=HUNG_AFTER)
        # Not read through pipes: the services it starts would hold them open for good. A
        # prefix made from nothing is the longest step a test bounds.
        subprocess.run([WINE, "wineboot"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=3 * HUNG_AFTER)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([cls.server, "--kill"], timeout=HUNG_AFTER)
        subprocess.run([cls.server, "--wait"], timeout=HUNG_AFTER)

    def test_table_uses_every_kind(self):
        self.assertEqual(cases.unused(CASES.rows), [])


def case_test(index):
    def test(self):
        case = CASES.row(index)
        self.assertEqual(cases.problems(case, run(case)), [], case)
    return test


for index, each in enumerate(CASES.rows):
    setattr(Wine, CASES.method_of(each), case_test(index))
