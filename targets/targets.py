"""The targets' table, targets.txt beside this file, as rows; and the presets it gives.

Usage: python3 targets/targets.py presets   writes each target's presets, targets/presets.json
"""
import collections
import json
import os
import sys

FOLDER = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(FOLDER, "targets.txt")
PRESETS = os.path.join(FOLDER, "presets.json")


def read(path=TABLE):
    """The rows of the table, each a namedtuple of its columns."""
    with open(path) as f:
        lines = [line for line in f if line.strip() and not line.startswith("#")]
    header, *body = [[cell.strip() for cell in line.split("|")] for line in lines]
    row = collections.namedtuple("Row", header)
    for cells in body:
        if len(cells) != len(header):
            raise ValueError(f"{path}: {len(cells)} columns, not {len(header)}: {'|'.join(cells)}")
    return [row(*cells) for cells in body]


def by(column, value, rows=None):
    """The row whose column has value."""
    found = [row for row in rows or read() if getattr(row, column) == value]
    if len(found) != 1:
        raise LookupError(f"{len(found)} rows of the targets have {column} {value}")
    return found[0]


def cross(rows=None):
    return [row for row in rows or read() if row.built == "cross"]


def roots(row):
    """The roots its Debian package is tried in, as (Debian release, zone)."""
    return [] if row.deb == "no" else [tuple(root.split(":", 1)) for root in row.deb.split()]


def static_pie(row, debian):
    """Whether the C library of Debian release debian (a number) links a static PIE for row."""
    return row.static_pie != "no" and debian >= int(row.static_pie)


def presets(rows=None):
    """Each target's presets: portable-TARBALL builds its tarball; a cross target also gets
    linux-TARBALL, its tests under qemu-user, built with cross-TARBALL's toolchain. The hidden
    presets they start from are cmake/presets-base.json's."""
    rows = rows or read()
    configure, build, test, workflow = [], [], [], []

    def steps(name, *kinds):
        workflow.append({"name": name, "steps": [{"type": kind, "name": name}
                                                 for kind in kinds]})

    for row in cross(rows):
        configure.append({"name": f"cross-{row.tarball}", "hidden": True,
                          "toolchainFile": "${sourceDir}/cmake/linux-cross.cmake",
                          "cacheVariables": {"TARVELIN_CROSS": row.debian}})
    for row in cross(rows):
        name = f"linux-{row.tarball}"
        configure.append({"name": name,
                          "displayName": f"Linux on {row.machine}, tested under qemu-user",
                          "inherits": ["base", "dev-mode", f"cross-{row.tarball}"]})
        build.append({"name": name, "configurePreset": name})
        test.append({"name": name, "inherits": "base", "configurePreset": name})
        steps(name, "configure", "build", "test")
    for row in rows:
        name = f"portable-{row.tarball}"
        configure.append({"name": name,
                          "displayName": f"The static program for Linux on {row.machine} and "
                                         "its tarball, without tests",
                          "inherits": ["base", "portable"]
                          + ([f"cross-{row.tarball}"] if row.built == "cross" else [])})
        build.append({"name": name, "configurePreset": name})
        steps(name, "configure", "build")
    return {"version": 6,
            "vendor": {"tarvelin": {"written by": "python3 targets/targets.py presets, from "
                                                  "targets/targets.txt: edit the table"}},
            "include": ["../cmake/presets-base.json"],
            "configurePresets": configure, "buildPresets": build, "testPresets": test,
            "workflowPresets": workflow}


def presets_text(rows=None):
    return json.dumps(presets(rows), indent=2) + "\n"


if __name__ == "__main__":
    if sys.argv[1:] != ["presets"]:
        sys.exit(__doc__.split("\n\n")[1])
    with open(PRESETS, "w") as f:
        f.write(presets_text())
