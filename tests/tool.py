"""Runs the tools that the tests build and read things back with."""
import collections
import email.utils
import json
import os
import pwd
import re
import stat
import subprocess


# The seconds a step that a test bounds may take before the test takes it to have hung: many
# times what any of them takes on an idle machine (a script over stubs, a stub project's
# configuration, a run under Wine: seconds), so that a busy or slow machine never meets it, and
# a hang still ends, naming the step. CTest itself puts no limit on a test.
HUNG_AFTER = 600

# Every text that ships (the READMEs, the licence, BUILT-WITH) keeps to one width, so that an
# 80-column terminal or editor shows it without wrapping a line.
TEXT_COLUMNS = 79


def presets(source, kind):
    """Every preset of kind (such as "testPresets") that source's CMakePresets.json gives,
    with the files it includes, each file read once."""
    found, read = [], set()

    def load(path):
        if path in read:
            return
        read.add(path)
        with open(path) as f:
            data = json.load(f)
        for included in data.get("include", []):
            load(os.path.normpath(os.path.join(os.path.dirname(path), included)))
        found.extend(data.get(kind, []))

    load(os.path.join(source, "CMakePresets.json"))
    return found


def too_wide(text):
    """The lines of text that are wider than TEXT_COLUMNS."""
    return [line for line in text.splitlines() if len(line) > TEXT_COLUMNS]


def version_literals(text):
    """What in a template looks like a version written out rather than configured: three or
    more numbers joined by dots, or four joined by commas, as the Windows version record
    writes them."""
    return re.findall(r"\b\d+(?:\.\d+){2,}\b|\b\d+(?:,\s*\d+){3}\b", text)


def output(*command, **kwargs):
    """Runs a tool and returns its standard output; when the tool fails, the failure shows all
    that it said."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed with status {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


def failures(output):
    """What a run of tests/run.py, its output given, says of what failed: each failing case or
    subtest by name with its own message, without its traceback's frames, and run.py's own
    lines; none of the passing cases' lines. The whole output where it names no failure, as when
    the file cannot load."""
    found, block, state = [], [], None
    for line in output.splitlines():
        ruled = re.fullmatch(r"=+|-+", line) is not None
        if state == "header" and ruled:
            state = "frames"  # the rule under a failure's header
        elif ruled:
            # A failure's message ends at the rule before the next failure or the summary.
            if block:
                found.append("\n".join(block).rstrip() + "\n")
            block, state = [], "header" if line[0] == "=" else None
        elif state == "header":
            block = [line] if re.match(r"(FAIL|ERROR): ", line) else []
        elif state == "frames":
            # A traceback's frames are indented; its exception and message follow them.
            if line != "Traceback (most recent call last):" and not line.startswith(" "):
                block.append(line)
                state = "message"
        elif state == "message":
            block.append(line)
        elif line.startswith("run.py: ") or state == "said" and line.startswith("    "):
            found.append(line)  # with the rows it lists
            state = "said"
    if block:
        found.append("\n".join(block).rstrip() + "\n")
    # A blank line after each failure.
    return "\n".join(found).rstrip() if found else output


def release_rows(readme):
    """The rows of README.md's table of a release's files, as (file, what it is for)."""
    return re.findall(r"^\| `((?:tarvelin|TARVELIN)[-_][^`]*)` \| (.*) \|$", readme, re.M)


def release_files(readme):
    """The files of a release, as README.md's text names them in its table of them."""
    return [name for name, _ in release_rows(readme)]


def maintainer(source):
    """The package's Maintainer, "NAME <ADDRESS>", as debian/control of the sources names them:
    whom dch must sign as, from DEBEMAIL, for lintian to take the entry."""
    with open(os.path.join(source, "debian", "control")) as f:
        return re.search(r"^Maintainer: (.*)$", f.read(), re.M).group(1)


def changelog_date(changelog):
    """The date of the newest entry of a Debian changelog, as epoch seconds: the packages' time
    when SOURCE_DATE_EPOCH is not set."""
    with open(changelog) as f:
        stamp = re.search(r"^ -- .*>  (.*)$", f.read(), re.MULTILINE).group(1)
    return int(email.utils.parsedate_to_datetime(stamp).timestamp())


def elf_machine(program):
    """The ELF header's machine, as readelf names it: "Advanced Micro Devices X86-64", "ARM",
    "AArch64"."""
    header = output("readelf", "-W", "--file-header", program)
    return re.search(r"Machine:\s+(.*)", header).group(1).strip()


def hardening_check(program):
    """Runs hardening-check, requiring what Debian's hardening=+all gives on the program's
    machine with this release's tools, and returns its report."""
    # Neither Debian 12's nor Debian 13's C start files carry the x86 CET note, so no program
    # linked there has one, whatever its own code does; binary_test.py looks at the code.
    options = ["--nocfprotection"]
    # Newer hardening-check asks every program for AArch64's branch protection (BTI and PAC),
    # which only AArch64 has.
    usage = subprocess.run(["hardening-check", "--help"], capture_output=True, text=True).stdout
    if "--nobranchprotection" in usage and elf_machine(program) != "AArch64":
        options.append("--nobranchprotection")
    return output("hardening-check", *options, program)


def checkout(source, destination, umask):
    """Writes the tree of the clone source to destination as a clone made under umask would
    be: the files git knows, as they are in the working tree, with the modes a checkout gives
    them."""
    files = output("git", "-C", source, "ls-files", "-z", "--cached", "--others",
                   "--exclude-standard").split("\0")
    old = os.umask(umask)
    try:
        for name in filter(None, files):
            path = os.path.join(source, name)
            if not os.path.isfile(path):
                continue  # deleted in the working tree
            target = os.path.join(destination, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(path, "rb") as f, open(target, "wb") as out:
                out.write(f.read())
            if os.stat(path).st_mode & stat.S_IXUSR:
                os.chmod(target, 0o777 & ~umask)
    finally:
        os.umask(old)


# Root, as the tests run here, runs a step as nobody to meet what a user who is not root meets:
# files that belong to whoever made them, and no way past the checks that ask for root.
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def unprivileged(*command):
    """command, to run as a user who is not root: as nobody when the tests run as root."""
    return [*AS_NOBODY, *command] if os.geteuid() == 0 else list(command)


def give_to_nobody(folder):
    """Makes folder and everything in it nobody's, for unprivileged() commands to read and
    write, when the tests run as root."""
    if os.geteuid() != 0:
        return
    nobody = pwd.getpwnam("nobody")
    give_to(folder, nobody.pw_uid, nobody.pw_gid)


def give_to(folder, uid, gid):
    """Makes folder and everything in it belong to uid and gid; links themselves, not what
    they point to."""
    for top, folders, names in os.walk(folder):
        for name in [top, *(os.path.join(top, n) for n in folders + names)]:
            os.lchown(name, uid, gid)


# A symbolic link as snapshot() sees it and make_tree() makes it: the path it holds, whatever is
# there.
Link = collections.namedtuple("Link", "target")


def snapshot(path):
    """What is at path, to the byte: a file's bytes, a link's Link (never followed), a folder's
    entries by name, each the same; None when there is nothing."""
    if os.path.islink(path):
        return Link(os.readlink(path))
    if os.path.isdir(path):
        return {name: snapshot(os.path.join(path, name)) for name in os.listdir(path)}
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def make_tree(path, tree):
    """Makes at path what tree describes: a file of a text, a Link, a folder of a dict of such
    by name, or nothing (None), as snapshot() reads them back."""
    if tree is None:
        return
    if isinstance(tree, Link):
        os.symlink(tree.target, path)
    elif isinstance(tree, dict):
        os.makedirs(path, exist_ok=True)
        for name, each in tree.items():
            make_tree(os.path.join(path, name), each)
    else:
        with open(path, "w") as f:
            f.write(tree)
