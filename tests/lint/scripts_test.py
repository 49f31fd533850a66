"""Checks which files tools/lint.sh gives to shellcheck and to pyflakes: in a stub git tree, each
file with a finding in it is named when it is a script, by its name or by its #! line, and only
then. A check that missed a script would pass it unseen.

Usage: run.py lint/scripts_test.py [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tool

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# What each linter finds fault with: an unquoted argument, an unused import.
SHELL = "echo $1\n"
PYTHON = "import os\n"


def lint(check, files, deleted=()):
    """Runs lint.sh check in a git tree of files (name: text) beside it, the deleted ones
    committed and then deleted, and gives what it printed."""
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "tools"))
        shutil.copy(os.path.join(ROOT, "tools", "lint.sh"), os.path.join(tree, "tools"))
        for name, text in files.items():
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        tool.output("git", "-C", tree, "init", "--quiet")
        tool.output("git", "-C", tree, "add", "--all")
        tool.output("git", "-C", tree, "-c", "user.name=test", "-c", "user.email=test@test",
                    "commit", "--quiet", "--message", "stub")
        for name in deleted:
            os.remove(os.path.join(tree, name))
        # Not yet added, but not ignored either: a new script is checked before its commit.
        with open(os.path.join(tree, "new.sh"), "w") as f:
            f.write(SHELL)
        with open(os.path.join(tree, "new.py"), "w") as f:
            f.write(PYTHON)
        result = subprocess.run(["sh", "tools/lint.sh", check], cwd=tree, capture_output=True,
                                text=True, timeout=tool.HUNG_AFTER)
        return result.stdout + result.stderr


class Scripts(unittest.TestCase):
    def test_each_script_and_nothing_else(self):
        files = {
            "named.sh": SHELL,  # by its name alone
            "both.sh": "#!/bin/sh\n" + SHELL,  # by both, and checked once
            "bin/sh script": "#!/bin/sh\n" + SHELL,
            "bin/bash script": "#!/bin/bash\n" + SHELL,
            "bin/env bash": "#!/usr/bin/env bash\n" + SHELL,
            "bin/dash=script": "#!/bin/dash\n" + SHELL,  # awk would read it as an assignment
            "named.py": PYTHON,
            "both.py": "#!/usr/bin/python3\n" + PYTHON,
            "bin/python script": "#!/usr/bin/python3\n" + PYTHON,
            "bin/env python": "#!/usr/bin/env python3\n" + PYTHON,
            "notes.txt": SHELL + PYTHON,  # neither: named otherwise, no #! line
            "bin/perl script": "#!/usr/bin/perl\n" + SHELL + PYTHON,
            "bin/gone": "#!/bin/sh\n" + SHELL,  # deleted in the working tree
        }
        cases = [
            # check, how it names a file with a finding, the files it must name
            ("shellcheck", r"^In (.+) line \d+:$",
             ["named.sh", "both.sh", "new.sh", "bin/sh script", "bin/bash script", "bin/env bash",
              "bin/dash=script"]),
            ("pyflakes", r"^(.+?):\d+:",
             ["named.py", "both.py", "new.py", "bin/python script", "bin/env python"]),
        ]
        for check, naming, named in cases:
            with self.subTest(check):
                output = lint(check, files, deleted=["bin/gone"])
                self.assertEqual(sorted(re.findall(naming, output, re.M)), sorted(named), output)
