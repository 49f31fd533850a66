"""Every example of the program's line in a text that ships is the line itself: what the
program prints at the instant the example shows, byte for byte.

Usage: run.py release/examples_test.py PROGRAM FAKE_CLOCK SOURCE_DIR [unittest arguments]
PROGRAM is the built program and FAKE_CLOCK the preload clock built for it; SOURCE_DIR is a
clone, whose texts are read as its working tree holds them.
"""
import datetime
import functools
import os
import re
import subprocess
import tempfile
import unittest

from table import Table
from tool import output

PROGRAM = CLOCK = SOURCE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("program", {"type": os.path.abspath}), ("clock", {"type": os.path.abspath}),
             ("source", {})]

# The label however a hand may have changed it (case, the mark between its words, the colon and
# the spaces around it), so that a changed label is a wrong example, not a missed one.
LABEL = re.compile(r"(?i:\bdatum[ \t]*[^\w \t]?[ \t]*zeit\b[ \t]*:?)")
# An example read leniently from its label on: any spacing, any word for the weekday, digits of
# any width, so that a wrong one is read and compared rather than passed over. The groups are
# day, month, year, hour, minute, second and the fraction of the second.
SHOWN = re.compile(LABEL.pattern + r"[ \t]*(?:\S+[ \t]+)?(\d+)-(\d+)-(\d+)[ \t]+"
                   r"(\d+):(\d+):(\d+)(?:\.(\d+))?")

# A manual page's source, by its name: its section, and .in while CMake has still to configure it.
MANUAL_PAGE = re.compile(r"\.[1-9][a-z]*(\.in)?$")
# One roff escape: a named character, a font or string with its name, or a single character.
ROFF_ESCAPE = re.compile(r"\\(\(..|\[[^]]*\]|[fF*](?:\(..|\[[^]]*\]|.)|.)")
# What the reader sees of the escapes an example may hold: a hyphen, a space that is not
# stretched or broken, and nothing of the marks that only steer the typesetting or of a font
# change. Any other escape is kept as written, and so makes the example wrong.
ROFF_SHOWN = {"-": "-", " ": " ", "~": " ", "&": "", "%": "", ":": ""}
# A macro's arguments: quoted, or up to a space that is not escaped.
ROFF_ARGUMENT = re.compile(r'"([^"]*)"?|((?:\\.|[^\s\\])+)')
# The macros that alternate two fonts join their arguments with no space between them.
ROFF_ALTERNATING = {"BI", "BR", "IB", "IR", "RB", "RI"}


def roff_escape_shown(escape):
    name = escape.group(1)
    if name[0] in "fF":
        return ""
    return ROFF_SHOWN.get(name, escape.group(0))


def roff_shown(line):
    """The text a line of a manual page's source shows: a macro's arguments as it joins them,
    the escapes as they are rendered, no comment."""
    for escape in ROFF_ESCAPE.finditer(line):
        if escape.group(1) == '"':
            line = line[:escape.start()]
            break
    macro = re.match(r"\.[ \t]*(\S*)[ \t]*", line)
    if macro:
        arguments = [word.group(2) or word.group(1)
                     for word in ROFF_ARGUMENT.finditer(line[macro.end():])]
        line = ("" if macro.group(1) in ROFF_ALTERNATING else " ").join(arguments)
    return ROFF_ESCAPE.sub(roff_escape_shown, line)


def shipped(source):
    """The files that ship, by name. The source tarball packs every file git tracks (git
    archive), the packages' texts among them; new files count as soon as git sees them. All
    but tests/: a test's lines are its cases, some of them wrong on purpose, and none is shown
    to a reader as the line."""
    names = output("git", "-C", source, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard").split("\0")
    return [name for name in names if name and not name.startswith("tests/")
            and os.path.isfile(os.path.join(source, name))]


def examples(source):
    """Each example of the line in the texts that ship: (file, line, the shown text from the
    label to the end of the line)."""
    found = []
    for name in shipped(source):
        with open(os.path.join(source, name), "rb") as f:
            lines = f.read().decode("utf-8", "replace").split("\n")
        for number, line in enumerate(lines, 1):
            if MANUAL_PAGE.search(name):
                line = roff_shown(line)
            for label in LABEL.finditer(line):
                before, after = line[:label.start()], line[label.end():]
                # The label without a line: a format (printf's or date's), what a shell
                # pattern strips off a line, or the label named or described, with no date.
                if (re.match(r"\s*%", after) or re.search(r"\$\{\w+##?$", before)
                        or not re.search(r"\d", after)):
                    continue
                found.append((name, number, line[label.start():]))
    return found


EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def reading(shown):
    """The instant an example shows, as the preload clock takes it (seconds and fraction), or
    None when it shows none. A year of one or two digits is read as POSIX's %y reads one
    written short, 23 as 2023: read as the year 23, whose 7 March was a Tuesday too (the
    weekdays repeat every 400 years), 07-03-23 would pass for the line of that day."""
    day, month, year, hour, minute, second, fraction = shown.groups()
    full_year = int(year)
    if len(year) <= 2:
        full_year += 2000 if full_year < 69 else 1900
    try:
        moment = datetime.datetime(full_year, int(month), int(day), int(hour), int(minute),
                                   int(second), tzinfo=datetime.timezone.utc)
    except ValueError:
        return None
    seconds = (moment - EPOCH) // datetime.timedelta(seconds=1)
    return f"{seconds}.{fraction or 0}"


@functools.lru_cache(maxsize=None)
def printed(clock):
    """All that the program writes, to either stream, at a clock reading, in UTC."""
    env = {"TZ": "UTC", "PATH": "/usr/bin:/bin", "FAKE_CLOCK": clock, "LD_PRELOAD": CLOCK}
    result = subprocess.run([PROGRAM], env=env, capture_output=True, timeout=30)
    return (result.stdout + result.stderr).decode(errors="replace")


def judged(source):
    """Each example of the line in the texts that ship: (file, line, what it shows, what the
    program prints at the instant it shows, or None when it shows none)."""
    found = []
    for name, number, text in examples(source):
        shown = SHOWN.match(text)
        clock = shown and reading(shown)
        found.append((name, number, text, None) if clock is None else
                     (name, number, shown.group(0), printed(clock)))
    return found


def is_right(shown, line):
    """Whether what an example shows is what the program printed, line end and all."""
    return line == f"{shown}\n"


LINE = "Datum/Zeit :  Di 07-03-2023  8:04:14.37"
PRINTED = f"{LINE}\n"
ROFF_LINE = LINE.replace("-", "\\-")
# (file, its text, the lines of its right examples, what the program prints at each wrong
# one's instant, by line, None where it shows none): each way an example can be wrong, an
# example in a manual page's markup, and the label where no line is shown.
SAMPLES = Table("name text right wrong", key="name", expect="right wrong", rows=[
    ("README", f"    $ tarvelin\n    {LINE}\n", [2], {}),
    ("one-space", LINE.replace(":  ", ": "), [], {1: PRINTED}),
    ("weekday", f"{LINE.replace('Di', 'Mi')}\n{LINE.replace('Di', 'Dienstag,')}", [],
     {1: PRINTED, 2: PRINTED}),
    ("day-width", LINE.replace("07-", "7-"), [], {1: PRINTED}),
    ("year-width", LINE.replace("2023", "23"), [], {1: PRINTED}),
    ("hour-width", LINE.replace(" 8:", "08:"), [], {1: PRINTED}),
    ("hundredths", LINE.replace(".37", ".3"), [], {1: PRINTED.replace(".37", ".30")}),
    ("label", "\n".join(LINE.replace("Datum/Zeit :", label) for label in (
        "Datum/Zeit:", "Datum/Zeit", "Datum-Zeit :", "DATUM/ZEIT :")),
     [], {1: PRINTED, 2: PRINTED, 3: PRINTED, 4: PRINTED}),
    ("no-such-day", LINE.replace("07-03", "29-02"), [], {1: None}),
    ("no-time", LINE.replace("  8:04:14.37", " morning"), [], {1: None}),
    ("second-example", f"{LINE}\nthen {LINE}, then {LINE.replace('Di', 'Mo')}\n", [1, 2],
     {2: PRINTED}),
    ("debian/control", f"Description: x\n .\n   {LINE.replace('Di', 'Do')}\n", [], {3: PRINTED}),
    ("man/page.1.in", f".nf\n{ROFF_LINE}\n.fi\n", [2], {}),
    ("man/macros.1", "\n".join((
        f'.B "{ROFF_LINE}"',
        r".B Datum/Zeit :\ \ Di 07\-03\-2023 \ 8:04:14.37",
        r'.BR "Datum/Zeit :  " "Di 07\-03\-2023  8:04:14.37" \(rq',
        r"\fBDatum/Zeit :\fP\ \~Di 07\-03\-20\%23\&  8:04:14.37",
    )), [1, 2, 3, 4], {}),
    # Unquoted, a macro's arguments show one space between them; an escaped space is one.
    ("man/spaces.1", f".B {ROFF_LINE}\n" + ROFF_LINE.replace("  Di", "\\ Di"), [],
     {1: PRINTED, 2: PRINTED}),
    ("man/label.1", '.RB \\(lq "Datum/Zeit :" \\(rq\n.\\" Datum/Zeit : Di 1-1-2000\n', [], {}),
    ("formats", 'printf "Datum/Zeit :  %s %02d"\n+Datum/Zeit :  %a %d-%m-%Y\n', [], {}),
    ("described", "Datum/Zeit :    fixed text, then two spaces\n", [], {}),
    ("pattern", "date=${line##Datum/Zeit :  ?? }   # 07-03-2023  8:04:14.37\n", [], {}),
    ("tests/case.py", LINE.replace("Di", "Mi"), [], {}),
])


class ShippedExamples(unittest.TestCase):
    def test_every_shipped_example_is_the_line_at_its_instant(self):
        found = judged(SOURCE)
        self.assertTrue(found, "no text that ships shows an example of the line")
        wrong = [f"{name}:{number}: shows {shown!r}, " + (
            "which is no date and time of day" if line is None else
            f"where the program prints {line!r} at that instant")
            for name, number, shown, line in found if not is_right(shown, line)]
        if wrong:
            self.fail("\n".join(wrong))

    def test_each_example_is_found_and_judged_where_it_stands(self):
        with tempfile.TemporaryDirectory() as clone:
            output("git", "init", "--quiet", clone)
            for name, text, *_ in [*SAMPLES.rows, ("deleted", LINE)]:
                os.makedirs(os.path.dirname(os.path.join(clone, name)), exist_ok=True)
                with open(os.path.join(clone, name), "w") as f:
                    f.write(text)
            # Texts git tracks and new ones alike; one tracked but gone from the working tree.
            output("git", "-C", clone, "add", "README", "deleted")
            os.remove(os.path.join(clone, "deleted"))
            found = judged(clone)
        for row in SAMPLES:
            name, _, right, wrong = row
            with SAMPLES.subtest(self, row):
                here = [(number, shown, line) for file, number, shown, line in found
                        if file == name]
                self.assertEqual(([number for number, shown, line in here
                                   if is_right(shown, line)],
                                  {number: line for number, shown, line in here
                                   if not is_right(shown, line)}),
                                 (right, wrong))
