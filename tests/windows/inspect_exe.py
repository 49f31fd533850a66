"""Reads a built TARVELIN.EXE back with pefile and checks its headers, imports and resources.

Usage: run.py windows/inspect_exe.py EXE MACHINE VERSION PRODUCT COMPANY YEAR
MACHINE is i386 or amd64; the others are the project's, from CMake: its version (such as
1.2.3.4), the product's name, the company's and the copyright year.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import pefile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.join(HERE, "..", "..")
ICON = os.path.join(TOP, "res", "tarvelin.ico")

EXE = MACHINE = VERSION = PRODUCT = COMPANY = YEAR = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("exe", {}), ("machine", {}), ("version", {}), ("product", {}),
             ("company", {}), ("year", {})]

# The header's machine field, and the bits README.md names the executable by.
MACHINES = {"i386": (0x14C, 32), "amd64": (0x8664, 64)}
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def fixed_part(version):
    """The version record's fixed part for a version MAJOR.MINOR.PATCH.TWEAK: each number has
    16 bits, two to a 32-bit field."""
    major, minor, patch, tweak = (int(n) for n in version.split("."))
    most, least = major << 16 | minor, patch << 16 | tweak
    return {
        "FileVersionMS": most, "FileVersionLS": least,
        "ProductVersionMS": most, "ProductVersionLS": least,
        "FileFlagsMask": 0x3F, "FileFlags": 0, "FileOS": 0x4, "FileType": 1, "FileSubtype": 0,
    }


def promised_subsystem(bits):
    """The console subsystem version, the oldest Windows that loads it, that README.md gives
    for the BITS-bit executable, as (major, minor)."""
    with open(os.path.join(TOP, "README.md")) as readme:
        paragraphs = [" ".join(p.split()) for p in readme.read().split("\n\n")]
    which = [p for p in paragraphs if p.startswith("Which Windows:")]
    said = re.search(rf"{bits}-bit [^(]*\((?:console subsystem )?(\d+)\.(\d+)\)", "".join(which))
    if said is None:
        raise ValueError(f"README.md names no console subsystem for {bits}-bit Windows")
    return tuple(int(n) for n in said.groups())


def read_icon(path):
    with open(path, "rb") as ico:
        return ico.read()


def ico_images(ico):
    """An .ico file's images, each as its directory entry up to the image's place (the part an
    icon group resource holds too) and its bytes."""
    _, _, count = struct.unpack_from("<HHH", ico)
    images = []
    for entry in (ico[6 + 16 * n:6 + 16 * (n + 1)] for n in range(count)):
        size, offset = struct.unpack_from("<II", entry, 8)
        images.append((entry[:12], ico[offset:offset + size]))
    return images


def expected_strings():
    return {
        "Comments": "",
        "CompanyName": COMPANY,
        "FileDescription": "Aufbereitung der Bewegungsdaten",
        "FileVersion": VERSION,
        "InternalName": "TARVELIN.EXE",
        "LegalCopyright": f"Copyright (C) {YEAR} {COMPANY}",
        "LegalTrademarks": PRODUCT,
        "OriginalFilename": "TARVELIN.EXE",
        "ProductName": PRODUCT,
        "ProductVersion": "5",
    }


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_headers(self):
        machine, bits = MACHINES[MACHINE]
        header = self.pe.OPTIONAL_HEADER
        self.assertEqual(self.pe.FILE_HEADER.Machine, machine)
        self.assertEqual(header.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])
        # Held against what the user is promised, written by hand: README.TXT is configured
        # from the same value as the header, so it would agree with a wrong one.
        self.assertEqual((header.MajorSubsystemVersion, header.MinorSubsystemVersion),
                         promised_subsystem(bits))
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)

    def test_carries_no_symbols_or_debug_information(self):
        header = self.pe.FILE_HEADER
        self.assertEqual((header.PointerToSymbolTable, header.NumberOfSymbols), (0, 0))
        # A section name longer than 8 bytes, as every .debug_* one is, is written as /OFFSET
        # into the symbols' string table.
        names = [section.Name.rstrip(b"\0").decode() for section in self.pe.sections]
        self.assertEqual([n for n in names if n.startswith(("/", ".debug", ".stab"))], [])
        debug = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DEBUG"]]
        self.assertEqual(debug.Size, 0)

    def test_imports_only_system_dlls(self):
        dlls = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(dlls, SYSTEM_DLLS)

    def test_version_fixed_part(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        expected = fixed_part(VERSION)
        self.assertEqual({key: getattr(fixed, key) for key in expected}, expected)

    def test_version_strings_and_translation(self):
        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            tables += getattr(info, "StringTable", [])
            translations += [var.entry for var in getattr(info, "Var", [])]
        self.assertEqual([t.LangID.decode() for t in tables], ["040704E4"])
        strings = {k.decode(): v.decode("cp1252") for k, v in tables[0].entries.items()}
        self.assertEqual(strings, expected_strings())
        self.assertEqual(translations, [{b"Translation": "0x0407 0x04e4"}])

    def resources(self, type_id):
        for entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id == type_id:
                return entry.directory.entries
        self.fail(f"no resources of type {type_id}")

    def data(self, entry):
        lang = entry.directory.entries[0].data.struct
        return self.pe.get_data(lang.OffsetToData, lang.Size)

    def test_every_resource_is_german(self):
        # German (Germany), as the string table is, so that resource viewers say so too.
        languages = {(kind.id, lang.id) for kind in self.pe.DIRECTORY_ENTRY_RESOURCE.entries
                     for name in kind.directory.entries for lang in name.directory.entries}
        self.assertEqual(languages, {(kind, 0x0407) for kind, _ in languages})
        self.assertEqual({kind for kind, _ in languages}, {RT_ICON, RT_GROUP_ICON, RT_VERSION})

    def test_icon_group_with_one_32x32_16_colour_image(self):
        groups = self.resources(RT_GROUP_ICON)
        self.assertEqual([str(g.name) for g in groups], ["MAINICON"])
        group = self.data(groups[0])
        _, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((kind, count), (1, 1))
        width, height, colours, _, planes, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        self.assertEqual((width, height, colours, planes, bits), (32, 32, 16, 1, 4))

        icons = self.resources(RT_ICON)
        self.assertEqual([i.id for i in icons], [icon_id])
        header = struct.unpack_from("<IiiHH", self.data(icons[0]))
        self.assertEqual(header, (40, 32, 64, 1, 4))  # the height counts image and mask

    def test_icon_is_the_one_in_res(self):
        # The resource compiler splits the .ico into a group and the images it names by id.
        group = self.data(self.resources(RT_GROUP_ICON)[0])
        icons = {icon.id: self.data(icon) for icon in self.resources(RT_ICON)}
        _, _, count = struct.unpack_from("<HHH", group)
        built = []
        for entry in (group[6 + 14 * n:6 + 14 * (n + 1)] for n in range(count)):
            built.append((entry[:12], icons[struct.unpack_from("<H", entry, 12)[0]]))
        self.assertTrue(built == ico_images(read_icon(ICON)), "not res/tarvelin.ico")


class IconSource(unittest.TestCase):
    """res/tarvelin.ico is what ships; res/draw_icon.py is its source, and must draw it."""

    def test_drawing_gives_the_committed_icon(self):
        with tempfile.TemporaryDirectory() as folder:
            drawn = os.path.join(folder, "drawn.ico")
            subprocess.run([sys.executable, os.path.join(TOP, "res", "draw_icon.py"), drawn],
                           check=True, stdout=subprocess.DEVNULL)
            self.assertTrue(read_icon(drawn) == read_icon(ICON),
                            "res/draw_icon.py draws another icon: run it, commit both")
