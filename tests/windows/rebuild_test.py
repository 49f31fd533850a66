"""Builds TARVELIN.EXE from a checkout, changes the checkout's icon and builds again: the
executable must carry the new icon, as an incremental build must take every input it reads.

Usage: run.py windows/rebuild_test.py SOURCE_DIR TOOLCHAIN [unittest arguments]
"""
import os
import struct
import tempfile
import unittest

from tool import checkout, output

SOURCE = TOOLCHAIN = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("toolchain", {})]


class Rebuild(unittest.TestCase):
    def test_a_changed_icon_is_built_in(self):
        with tempfile.TemporaryDirectory() as folder:
            source, build = os.path.join(folder, "source"), os.path.join(folder, "build")
            checkout(SOURCE, source, 0o022)
            output("cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                   f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}")
            output("cmake", "--build", build, "--target", "tarvelin")
            icon = os.path.join(source, "res", "tarvelin.ico")
            with open(icon, "r+b") as ico:
                data = bytearray(ico.read())
                # The image's first palette entry, after its 40-byte header, turns white.
                size, offset = struct.unpack_from("<II", data, 6 + 8)
                data[offset + 40:offset + 43] = b"\xff\xff\xff"
                ico.seek(0)
                ico.write(data)
            output("cmake", "--build", build, "--target", "tarvelin")
            with open(os.path.join(build, "TARVELIN.EXE"), "rb") as exe:
                self.assertTrue(bytes(data[offset:offset + size]) in exe.read(),
                                "TARVELIN.EXE kept the old icon")
