"""Reads the zip a Windows build makes, as a Windows user unpacks and reads it.

Usage: run.py windows/zip_test.py VERSION ZIP EXE [unittest arguments]
VERSION is the project's version, as CMake has it; EXE is the executable the zip must hold.
"""
import datetime
import os
import re
import stat
import unittest
import zipfile

import pefile

import recipe
from tool import changelog_date, too_wide

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")

EXE = ZIP = VERSION = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("version", {}), ("zip", {}), ("exe", {})]
# The zip's name for each machine its executable may be for: a user picks the zip by its name.
ZIP_ARCH = {pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]: "win32",
            pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]: "win64"}


class WindowsZip(unittest.TestCase):
    """The zip every Windows build makes, as a Windows user unpacks and reads it."""

    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(ZIP) as archive:
            cls.entries = archive.infolist()
            # By name within the zip's one folder; test_listing checks that there is one.
            cls.content = {name.split("/")[-1]: archive.read(name) for name in archive.namelist()}
        machine = pefile.PE(data=cls.content["TARVELIN.EXE"], fast_load=True).FILE_HEADER.Machine
        cls.folder = f"TARVELIN-{VERSION}-{ZIP_ARCH[machine]}"

    def test_listing(self):
        # Entry times come from the sources: SOURCE_DATE_EPOCH, else the changelog's date.
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        if epoch is None:
            epoch = changelog_date(os.path.join(TOP, "debian", "changelog"))
        made = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
        when = made.replace(second=made.second // 2 * 2).timetuple()[:6]  # DOS: 2 s steps
        self.assertEqual(os.path.basename(ZIP), f"{self.folder}.zip")
        # One folder named like the zip, so unpacking never overwrites what is beside it.
        self.assertEqual([(e.filename, e.date_time, stat.filemode(e.external_attr >> 16))
                          for e in self.entries],
                         [(f"{self.folder}/TARVELIN.EXE", when, "-rwxr-xr-x"),
                          (f"{self.folder}/README.TXT", when, "-rw-r--r--"),
                          (f"{self.folder}/LICENSE.TXT", when, "-rw-r--r--")])

    def test_holds_the_executable(self):
        with open(EXE, "rb") as exe:
            self.assertTrue(self.content["TARVELIN.EXE"] == exe.read(), "not the built EXE")

    def test_licence_is_the_repository_one_in_crlf_lines(self):
        with open(os.path.join(TOP, "LICENSE"), "rb") as licence:
            self.assertEqual(self.content["LICENSE.TXT"], licence.read().replace(b"\n", b"\r\n"))

    def test_readme_is_plain_text_for_windows(self):
        text = self.content["README.TXT"]
        self.assertTrue(text.endswith(b"\r\n"))
        lines = text[:-2].split(b"\r\n")
        for number, line in enumerate(lines, 1):
            with self.subTest(line=number):
                shown = line.decode("cp1252")  # raises on bytes that code page lacks
                self.assertTrue(shown.isprintable(), shown)  # no lone CR or LF, no tabs

    def test_texts_keep_to_the_shipped_width(self):
        for name in ("README.TXT", "LICENSE.TXT"):
            with self.subTest(name):
                self.assertEqual(too_wide(self.content[name].decode("cp1252")), [])

    def test_readme_says_what_the_program_does_and_which_version(self):
        lines = [line.strip() for line in self.content["README.TXT"].decode("cp1252").split("\r\n")]
        self.assertEqual(lines[0], f"TARVELIN {VERSION}")
        with open(os.path.join(HERE, "stamp.bat"), newline="") as batch:
            tested = [line for line in batch.read().split("\r\n") if "TARVELIN" in line
                      and not line.startswith("rem ")]
        # What it prints, what fails, the batch file uses that the Wine test runs, where the
        # zip unpacks, and where the status is.
        for shown in ["Datum/Zeit :  Di 07-03-2023  8:04:14.37",
                      "tarvelin: write error: No space left on device", *sorted(set(tested)),
                      f"The zip holds one folder, {self.folder}, with TARVELIN.EXE, this",
                      "The exit status is in %ERRORLEVEL% after the run:"]:
            with self.subTest(shown):
                self.assertIn(shown, lines)

    def test_readme_holds_the_recipe_the_windows_cases_run(self):
        # recipe.py finds the recipe for a stamp in a file name and its line for the hundredths.
        text = self.content["README.TXT"].decode("cp1252")
        self.assertEqual(sorted(recipe.batch_files(text)), ["named-cc.bat", "named.bat"])

    def test_readme_says_what_the_executable_asks_of_windows(self):
        text = " ".join(self.content["README.TXT"].decode("cp1252").split())
        pe = pefile.PE(data=self.content["TARVELIN.EXE"])
        header = pe.OPTIONAL_HEADER
        self.assertIn(f"(console subsystem {header.MajorSubsystemVersion}."
                      f"{header.MinorSubsystemVersion})", text)
        said = re.search(r"calls nothing but (\S+) and (\S+),", text)
        self.assertIsNotNone(said, text)
        self.assertEqual(sorted(said.groups()),
                         sorted(entry.dll.decode().upper() for entry in pe.DIRECTORY_ENTRY_IMPORT))
        bits = {pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]: 32,
                pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]: 64}[pe.FILE_HEADER.Machine]
        self.assertIn(f"TARVELIN.EXE is a {bits}-bit console program.", text)
