"""README.TXT's recipe for a stamp in a file name, made into the batch files that the Windows
cases named-* run (tests/windows/cases.txt), so that the recipe is tested as a reader copies it.

Usage: recipe.py README FOLDER
README is README.TXT as the zip holds it, or res/README.TXT.in; FOLDER gets the batch files.
"""
import functools
import os
import sys

SECTION = "A stamp for a file name"
INDENT = "    "
# The line of the recipe that the hundredths' line takes the place of.
STAMP_SET = "set STAMP="
# Each file starts with a log for the recipe to copy, made as README.TXT makes one.
PRELUDE = ["@echo off", "TARVELIN >> LOG.TXT"]


def blocks(text):
    """The indented blocks of the section, each as its lines without the indent."""
    lines = text.replace("\r\n", "\n").split("\n")
    try:
        start = lines.index(SECTION)
    except ValueError:
        raise ValueError(f"README has no section {SECTION!r}") from None
    found, block = [], []
    # The section ends at the next heading, a line underlined with dashes.
    for line, under in zip(lines[start + 2:], lines[start + 3:] + [""]):
        if under.startswith("---"):
            break
        if line.startswith(INDENT):
            block.append(line[len(INDENT):])
        elif block:
            found.append(block)
            block = []
    return found + [block] if block else found


def batch_files(text):
    """The batch files, by name, as bytes with CR LF lines: the recipe as README shows it, and
    the recipe with the hundredths' line in place of its own that sets STAMP."""
    recipe, hundredths = blocks(text)
    [stamp] = [index for index, line in enumerate(recipe) if line.startswith(STAMP_SET)]
    if len(hundredths) != 1 or not hundredths[0].startswith(STAMP_SET):
        raise ValueError(f"the hundredths are not one line that starts {STAMP_SET!r}")
    with_hundredths = recipe[:stamp] + hundredths + recipe[stamp + 1:]
    return {name: "".join(line + "\r\n" for line in PRELUDE + lines).encode("cp1252")
            for name, lines in (("named.bat", recipe), ("named-cc.bat", with_hundredths))}


@functools.cache  # read once for all the cases of a run
def read(path):
    with open(path, encoding="cp1252", newline="") as f:
        return batch_files(f.read())


def write(readme, folder):
    for name, data in read(readme).items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write(*sys.argv[1:3])
