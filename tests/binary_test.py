"""Reads the built program back: what it needs at run time and which C library functions it
calls. Works for any target that binutils' readelf can read.

Usage: binary_test.py PROGRAM [unittest arguments]
"""
import re
import subprocess
import sys
import unittest

PROGRAM = ""


def readelf(*options):
    return subprocess.run(["readelf", "-W", *options, PROGRAM], check=True, capture_output=True,
                          text=True).stdout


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
        # Linked as C: no libstdc++, no libm, no libgcc_s to load at every start.
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", readelf("--dynamic"))
        self.assertEqual(needed, ["libc.so.6"])

    def test_32_bit_targets_use_the_64_bit_time_calls(self):
        if not self.elf32:
            self.skipTest("time_t has 64 bits on this target anyway")
        # With a 32-bit time_t the program would show 1901 after 03:14:07 UTC on 19-01-2038.
        self.assertLessEqual({"__clock_gettime64", "__localtime64_r"}, self.imports)
        self.assertFalse({"clock_gettime", "localtime_r"} & self.imports, self.imports)


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
