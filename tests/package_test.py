"""Builds the packages with CPack and checks what they hold.

Usage: package_test.py deb BUILD_DIR MAN_PAGE (as installed, compressed) | package_test.py zip BUILD_DIR EXE
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

KIND = BUILD = EXTRA = ""


def output(*command):
    """Runs a tool; when it fails, the failure shows what the tool said."""
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed with status {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


def cpack(out_dir):
    output("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out_dir)
    packages = [f for f in os.listdir(out_dir) if f.endswith((".deb", ".zip"))]
    assert len(packages) == 1, packages
    return os.path.join(out_dir, packages[0])


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.deb = cpack(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_control_fields(self):
        arch = output("dpkg", "--print-architecture").strip()
        self.assertEqual(os.path.basename(self.deb), f"tarvelin_4.0.5.0_{arch}.deb")
        fields = {
            "Package": "tarvelin", "Version": "4.0.5.0", "Architecture": arch,
            "Section": "utils", "Priority": "optional",
        }
        for field, expected in fields.items():
            with self.subTest(field):
                self.assertEqual(output("dpkg-deb", "-f", self.deb, field).strip(), expected)
        self.assertRegex(output("dpkg-deb", "-f", self.deb, "Maintainer"), r"^\S.* <\S+@\S+>$")
        self.assertRegex(output("dpkg-deb", "-f", self.deb, "Depends"), r"^libc6 \(>= [\d.]+\)$")
        description = output("dpkg-deb", "-f", self.deb, "Description").splitlines()
        self.assertEqual(description[0], "print the local date and time as one line")
        self.assertTrue(all(line.startswith(" ") and len(line) <= 80 for line in description[1:]))
        self.assertIn("Installed-Size", output("dpkg-deb", "-I", self.deb))

    def test_contents(self):
        files = {}
        for line in output("dpkg-deb", "-c", self.deb).splitlines():
            mode, owner, *_, path = line.split()
            if not mode.startswith("d"):
                files[path] = (mode, owner)
        self.assertEqual(files, {
            "./usr/bin/tarvelin": ("-rwxr-xr-x", "root/root"),
            "./usr/share/man/man1/tarvelin.1.gz": ("-rw-r--r--", "root/root"),
        })

    def test_unpacked_program_runs(self):
        root = os.path.join(self.tmp.name, "root")
        output("dpkg-deb", "-x", self.deb, root)
        result = subprocess.run([os.path.join(root, "usr/bin/tarvelin")], capture_output=True)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"\ADatum/Zeit :  \w\w \d\d-\d\d-\d{4} .*\n\Z")


class Install(unittest.TestCase):
    def test_install_tree(self):
        with tempfile.TemporaryDirectory() as prefix:
            output("cmake", "--install", BUILD, "--prefix", prefix)
            program = os.path.join(prefix, "bin", "tarvelin")
            self.assertTrue(os.stat(program).st_mode & stat.S_IXUSR)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/man/man1/tarvelin.1.gz")))


class ManualPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MAN_KEEP_FORMATTING="")
        result = subprocess.run(["man", "--warnings", "-l", EXTRA], env=env, capture_output=True,
                                text=True)
        self.assertEqual(result.stderr, "")
        self.assertEqual(result.returncode, 0)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT",
                        "EXAMPLES", "Datum/Zeit :  Di 07-03-2023  8:04:14.37"):
            with self.subTest(heading):
                self.assertIn(heading, result.stdout)


class WindowsZip(unittest.TestCase):
    def test_holds_the_executable(self):
        with tempfile.TemporaryDirectory() as out:
            package = cpack(out)
            self.assertEqual(os.path.basename(package), "TARVELIN-4.0.5.0-win32.zip")
            with zipfile.ZipFile(package) as archive:
                self.assertEqual(archive.namelist(), ["TARVELIN.EXE"])
                with open(EXTRA, "rb") as exe:
                    self.assertEqual(archive.read("TARVELIN.EXE"), exe.read())


if __name__ == "__main__":
    KIND, BUILD, EXTRA = sys.argv[1:4]
    tests = {"deb": ["DebianPackage", "Install", "ManualPage"], "zip": ["WindowsZip"]}[KIND]
    unittest.main(argv=[sys.argv[0], *tests, *sys.argv[4:]], verbosity=2)
