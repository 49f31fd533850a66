"""Reads the built program back: what it needs at run time, which C library functions it
calls, and how it is hardened. Works for any target that binutils' readelf can read.

Usage: run.py binary/binary_test.py PROGRAM COMPILE_COMMANDS [unittest arguments]
"""
import json
import os
import re
import unittest

from skips import CF_PROTECTION_IS_FOR_X86, TIME_T_64_ANYWAY, skip
from tool import elf_machine, hardening_check, output

PROGRAM = COMPILE_COMMANDS = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("program", {}), ("compile_commands", {})]


def readelf(*options):
    return output("readelf", "-W", *options, PROGRAM)


class Binary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.elf32 = re.search(r"Class:\s+ELF32", readelf("--file-header")) is not None
        cls.imports = set()
        for line in readelf("--dyn-syms").splitlines():
            fields = line.split()
            if len(fields) >= 8 and fields[6] == "UND":
                cls.imports.add(fields[7].split("@")[0])

    def test_needs_only_the_c_library(self):
        # Linked as C: no libstdc++, no libm, no libgcc_s to load at every start. The dynamic
        # loader is there in any case (on ARM it holds the stack protector's guard).
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", readelf("--dynamic"))
        self.assertEqual([n for n in needed if not n.startswith("ld-linux")], ["libc.so.6"])

    def test_32_bit_targets_use_the_64_bit_time_calls(self):
        if not self.elf32:
            skip(self, TIME_T_64_ANYWAY)
        # With a 32-bit time_t the program would show 1901 after 03:14:07 UTC on 19-01-2038.
        self.assertLessEqual({"__clock_gettime64", "__localtime64_r"}, self.imports)
        self.assertFalse({"clock_gettime", "localtime_r"} & self.imports, self.imports)


class Hardening(unittest.TestCase):
    def test_hardening_check(self):
        # PIE, stack protector, fortified calls, RELRO and BIND_NOW, and branch protection on
        # AArch64 where this release's hardening-check asks for it. No start files carry the
        # CET note (see tool.py), so the next test looks at the code itself instead.
        hardening_check(PROGRAM)

    def test_control_flow_protection(self):
        target = elf_machine(PROGRAM)
        if "X86" not in target and "80386" not in target:
            skip(self, CF_PROTECTION_IS_FOR_X86, target)
        disassembly = output("objdump", "-d", "--disassemble=main", PROGRAM)
        first = re.search(r"<main>:\n\s*[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*(\S+)", disassembly)
        self.assertIn(first.group(1), ("endbr64", "endbr32"), disassembly)

    def test_protections_in_every_unit(self):
        # Stack-clash probes appear only in frames larger than a page, and the program has
        # none; Debian 12's AArch64 start files carry no BTI/PAC note, so its programs show none.
        # The compile commands are the one place to see both.
        flags = ["-fstack-clash-protection"]
        if elf_machine(PROGRAM) == "AArch64":
            flags.append("-mbranch-protection=standard")
        with open(COMPILE_COMMANDS) as f:
            commands = [c for c in json.load(f) if re.search(r"/src/\w+\.cpp$", c["file"])]
        self.assertTrue(commands)
        for command in commands:
            for flag in flags:
                with self.subTest(os.path.basename(command["file"]), flag=flag):
                    self.assertIn(flag, command["command"].split())
