"""A version bumped the way HACKING.md says, in a scratch clone: the release command either
takes it or stops at once and says why, and the build configures with it or says why not. The
release command also stops at once on a folder it would have to delete someone's files to
replace, and on a clone git will not read.

Usage: run.py release/version_test.py SOURCE_DIR VERSION CMAKE [unittest arguments]
SOURCE_DIR's working tree is committed into the scratch clone; VERSION is the project's.
"""
import collections
import datetime
import email.utils
import hashlib
import os
import re
import subprocess
import tempfile
import unittest

from skips import needs_another_user
from table import Table
from tool import (Link, changelog_date, checkout, give_to, give_to_nobody, make_tree,
                  maintainer, release_files, snapshot, unprivileged)

SOURCE = VERSION = CMAKE = ""
# The command line, as tests/run.py reads it into the globals above.
ARGUMENTS = [("source", {}), ("version", {}), ("cmake", {})]
# What every release command run in a case says when the early checks pass: the next check
# wants root, which it never has here, so no case can start a release.
NEEDS_ROOT = "release.sh: needs root, to make the root it builds in\n"

# A row of the table: what was done (steps, of the kinds below), whether the release command
# refuses (a pattern for the start of its message, or None when it takes the version), and
# whether the build configures with the version (None: nothing new to configure). DIST is what
# the release folder holds before the run, as make_tree() makes it (None: there is none), and
# the same to the byte after it, whatever the release decides; OWNED_BY_ANOTHER runs the
# release command as a user who does not own the clone. SHOWS is the version the build shows,
# where it is not the one dch -v was given: a distribution's version's upstream part.
Row = collections.namedtuple("Row", "name steps refusal builds dist owned_by_another shows",
                             defaults=(None, False, None))
# The steps after this one are made but not committed.
UNCOMMITTED = ("uncommitted",)
# What was made and not committed is staged, as git add leaves it.
STAGED = ("git", "add", "-A")


def dch_v(version):
    return ("dch", "-v", version, "A new release.")


def dch_r():
    # An empty message keeps dch from opening an editor.
    return ("dch", "-r", "")


def signed_by(debemail, step):
    """A dch step as run with DEBEMAIL set to debemail, or unset (None), in place of the
    maintainer HACKING.md asks for."""
    return ("debemail", debemail, step)


def edit(name, pattern, replacement, count=1):
    """The file name with the first count matches of pattern, a regular expression in which ^
    and $ are a line's ends, replaced as re.sub replaces them; every match when count is 0."""
    return ("edit", name, pattern, replacement, count)


def readme_names(version):
    return edit("README.md", re.escape(VERSION), version, count=0)


def distribution(name):
    return edit("debian/changelog", " UNRELEASED;", f" {name};")


def trailer_date(date):
    """The newest entry's date written as given, in place of what dch wrote."""
    return edit("debian/changelog", r"^( -- .*>  ).*$", rf"\g<1>{date}")


def rfc_date(seconds, east=0):
    """The date of an instant as dch writes it, at an offset of east minutes from UTC."""
    zone = datetime.timezone(datetime.timedelta(minutes=east))
    return email.utils.format_datetime(datetime.datetime.fromtimestamp(seconds, zone))


def release_folder(*names, others=()):
    """An earlier release's folder: the files, with its SHA256SUMS naming them, and others."""
    files = {name: f"the release's {name}\n" for name in names}
    sums = "".join(f"{hashlib.sha256(text.encode()).hexdigest()}  {name}\n"
                   for name, text in files.items())
    return {**files, "SHA256SUMS": sums, **{name: f"the user's own {name}\n" for name in others}}


def in_the_way(*names):
    """The release command's refusal of a DIST that holds the files named, in its order."""
    return (r"release.sh: .*/dist holds files of no release, which replacing it would delete: "
            rf"{re.escape(', '.join(names))}\.")


# The rows, made by the case from the version it is given. A refusal made wrong is one no
# message starts with; a row that makes the build configure is held on each outcome.
BUMPS = Table(Row, [], key="name", expect="refusal builds shows",
              kind=lambda row: (row.refusal is None, row.builds),
              wrong={"refusal": lambda row: row._replace(
                  refusal=(row.refusal or "") + "\N{NOT EQUAL TO}")})


# Each release command runs as nobody when the tests run as root (see release()).
@needs_another_user
class Bump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clone = os.path.join(cls.tmp.name, "tarvelin")
        cls.dist = os.path.join(cls.tmp.name, "dist")
        checkout(SOURCE, cls.clone, 0o022)
        give_to_nobody(cls.tmp.name)
        cls.env = dict(os.environ, HOME=cls.tmp.name, EDITOR="true", VISUAL="true",
                       DEBEMAIL=maintainer(SOURCE))
        for name in ("SOURCE_DATE_EPOCH", "EMAIL", "DEBFULLNAME", "NAME"):
            cls.env.pop(name, None)
        cls.git("init", "-q", "-b", "main")
        cls.git("add", "-A")
        cls.git("commit", "-q", "-m", "The sources as they are")
        # The commit that each run of steps made, by the steps: none, the sources as they are.
        cls.commits = {(): cls.git("rev-parse", "HEAD").strip()}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def run_in_clone(cls, *command, env=None):
        return subprocess.run(unprivileged(*command), cwd=cls.clone, env=env or cls.env,
                              capture_output=True, text=True)

    @classmethod
    def git(cls, *arguments):
        result = cls.run_in_clone("git", "-c", "user.name=Tarvelin Project",
                                  "-c", "user.email=maintainers@tarvelin.invalid", *arguments)
        if result.returncode != 0:
            raise AssertionError(f"git {' '.join(arguments)}: {result.stderr}")
        return result.stdout

    def edit(self, name, change):
        path = os.path.join(self.clone, name)
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(change(text))

    def step(self, step):
        kind, *rest = step
        if kind == "edit":
            name, pattern, replacement, count = rest
            self.edit(name, lambda text: re.sub(pattern, replacement, text, count=count,
                                                flags=re.M))
        else:
            env = self.env
            if kind == "debemail":
                debemail, step = rest
                env = {k: v for k, v in self.env.items() if k != "DEBEMAIL"}
                if debemail is not None:
                    env["DEBEMAIL"] = debemail
            result = self.run_in_clone(*step, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)

    def bump(self, steps):
        """Applies the steps to the committed sources and commits them, as a release is made,
        but for those after UNCOMMITTED."""
        committed = steps.index(UNCOMMITTED) if UNCOMMITTED in steps else len(steps)
        # Rows share their first steps, dch's above all, which is slow to start: each row starts
        # from the commit of the longest run of its steps that one before it made.
        done = max((n for n in range(committed + 1) if tuple(steps[:n]) in self.commits))
        self.git("reset", "-q", "--hard", self.commits[tuple(steps[:done])])
        # The build folder stays: a row's configure is then the one before configured again,
        # as after a changed changelog, without the compiler checks of a fresh one, which are
        # most of its time. Each configure reads the version anew.
        self.git("clean", "-qfdx", "-e", "/build/")
        for step in steps[done:committed]:
            self.step(step)
        if done < committed:
            self.git("commit", "-q", "-a", "--allow-empty", "-m", "The next version")
            self.commits[tuple(steps[:committed])] = self.git("rev-parse", "HEAD").strip()
        for step in steps[committed + 1:]:
            self.step(step)

    def make_dist(self, tree):
        make_tree(self.dist, tree)
        give_to_nobody(self.dist)

    def release(self, owned_by_another):
        """The release command, run as a user who is not root; by one who does not own the
        clone if asked."""
        if not owned_by_another:
            return self.run_in_clone("sh", "tools/release.sh", self.dist)
        if os.geteuid() != 0:
            # git's own stand-in for a clone of another user's, for a run that cannot chown.
            env = dict(self.env, GIT_TEST_ASSUME_DIFFERENT_OWNER="1")
            return self.run_in_clone("sh", "tools/release.sh", self.dist, env=env)
        give_to(self.clone, 0, 0)
        try:
            return self.run_in_clone("sh", "tools/release.sh", self.dist)
        finally:
            give_to_nobody(self.clone)

    def test_release_stops_at_once_or_takes_the_version(self):
        bumped = re.sub(r"\d+$", lambda m: str(int(m.group()) + 1), VERSION)
        proper = [dch_v(bumped), dch_r(), readme_names(bumped)]
        version = re.escape(bumped)
        rows = [
            # The bump as HACKING.md says, and each step of it forgotten alone.
            Row("dch -v, dch -r and the README", proper, None, True),
            Row("the distribution set by hand",
                [dch_v(bumped), distribution("unstable"), readme_names(bumped)], None, None),
            Row("dch -v alone", [dch_v(bumped), readme_names(bumped)],
                rf"release.sh: the committed debian/changelog entry for {version} is "
                r"UNRELEASED, as dch -v leaves it: finish it with dch -r", True),
            Row("the README names the old version", [dch_v(bumped), dch_r()],
                rf"release.sh: the committed README.md names files of version "
                rf"{re.escape(VERSION)}, debian/changelog {version}", None),
            # A name that sorts neither first nor last, and one in capitals.
            Row("one README name left at the old version", [*proper, edit(
                "README.md", re.escape(f"tarvelin_{bumped}_arm64"), f"tarvelin_{VERSION}_arm64")],
                rf"release.sh: the committed README.md names files of version "
                rf"{re.escape(VERSION)}, debian/changelog {version}", None),
            Row("the Windows zip's README name left at the old version", [*proper, edit(
                "README.md", re.escape(f"TARVELIN-{bumped}-win64"), f"TARVELIN-{VERSION}-win64")],
                rf"release.sh: the committed README.md names files of version "
                rf"{re.escape(VERSION)}, debian/changelog {version}", None),
            Row("the README bumped, not the changelog", [readme_names(bumped)],
                rf"release.sh: the committed README.md names files of version {version}, "
                rf"debian/changelog {re.escape(VERSION)}", None),
            # What is bumped but not committed is not what the release would build; what else
            # is not committed is only said, later.
            Row("the changelog's bump not committed", [UNCOMMITTED, dch_v(bumped), dch_r()],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("the changelog's bump staged, not committed",
                [UNCOMMITTED, dch_v(bumped), dch_r(), STAGED],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("an edit after dch -r not committed", [*proper, UNCOMMITTED, edit(
                "debian/changelog", r"A new release\.", "A new release, with notes.")],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("the README's names alone not committed", [UNCOMMITTED, readme_names(bumped)],
                r"release.sh: README.md's file names have changes that are not committed", None),
            Row("the README's names staged, not committed",
                [UNCOMMITTED, readme_names(bumped), STAGED],
                r"release.sh: README.md's file names have changes that are not committed", None),
            Row("the README's other text not committed", [*proper, UNCOMMITTED, edit(
                "README.md", "as one line and exits", "on one line and exits")], None, None),
            Row("other files not committed", [*proper, UNCOMMITTED, edit(
                "HACKING.md", "^# Working on tarvelin$", "# Working on tarvelin, a guide")],
                None, None),
            # Two of those at once: the release names the one whose fix, a commit, mends both.
            Row("the bump not committed", [UNCOMMITTED, *proper],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("dch -r not committed", [dch_v(bumped), readme_names(bumped), UNCOMMITTED,
                                         dch_r()],
                r"release.sh: debian/changelog has changes that are not committed", None),
            Row("the README's names not committed", [dch_v(bumped), dch_r(), UNCOMMITTED,
                                                     readme_names(bumped)],
                r"release.sh: README.md's file names have changes that are not committed", None),
            Row("an entry for another package", [*proper, edit(
                "debian/changelog", r"\Atarvelin \(", "tarvelin-ng (")],
                r"release.sh: debian/changelog does not start with an entry for tarvelin", None),
            Row("a clone owned by another user", proper,
                r"release.sh: git cannot read the clone in .*:\nfatal: detected dubious "
                r"ownership", None, owned_by_another=True),
        ]
        # A distribution's versions of a release, which the build takes the upstream four
        # numbers from: the release, an upstream one, stops.
        for version, upstream in ((f"{bumped}~rc1", bumped), (f"{bumped}-1", bumped),
                                  ("1:5.0.0.0", "5.0.0.0")):
            rows.append(Row(version, [dch_v(version), dch_r(), readme_names(version)],
                            rf"release.sh: the version {re.escape(version)} in debian/changelog "
                            r"is a distribution's, not an upstream release's: an upstream "
                            rf"release's version is the four numbers alone, {re.escape(upstream)} "
                            r"here", True, shows=upstream))
        # Versions Debian takes and the build does not: the release stops, the configure fails.
        for version in ("5.1", "4.1.0", f"{bumped}.1", "4.0.06.0", "4.0.65536.0"):
            rows.append(Row(version, [dch_v(version), dch_r(), readme_names(version)],
                            rf"release.sh: the version {re.escape(version)} in debian/changelog "
                            r"is not one the build can take: four numbers below 65536", False))
        highest = "65535.65535.65535.65535"
        rows.append(Row(highest, [dch_v(highest), dch_r(), readme_names(highest)], None, True))

        # The trailer lintian would reject at the end of the build: a signature other than the
        # Maintainer's or an Uploader's,
        name, address = re.fullmatch(r"(.*) <(.*)>", maintainer(SOURCE)).groups()
        for row_name, debemail in [
            ("signed without DEBEMAIL", None),  # dch makes up USER@HOST
            ("signed by someone else", "Jane Roe <jane@example.org>"),
            ("signed with the maintainer's name, another address",
             f"{name} <releases@example.org>"),
            ("signed with DEBEMAIL the maintainer's address alone", address),
            ("signed with part of the maintainer's name", f"{name.split()[-1]} <{address}>"),
        ]:
            rows.append(Row(row_name, [signed_by(debemail, dch_v(bumped)),
                                       signed_by(debemail, dch_r()), readme_names(bumped)],
                            r"release.sh: the newest debian/changelog entry is signed '[^']*', "
                            rf"not by the package's maintainer, '{re.escape(maintainer(SOURCE))}'",
                            None))
        rows.append(Row("an entry without its trailer", [*proper, edit(
            "debian/changelog", r"^ -- .*\n", "")],
            r"release.sh: the newest debian/changelog entry has no trailer", None))
        uploader = "Richard Miles <richard@example.org>"
        rows.append(Row("signed by an Uploader", [
            edit("debian/control", r"^(Maintainer: .*)$",
                 rf"\g<1>\nUploaders: Ada Lane <ada@example.org>,\n {uploader}"),
            signed_by(uploader, dch_v(bumped)), signed_by(uploader, dch_r()),
            readme_names(bumped)], None, None))
        # or a date dch would not write, on another weekday than its own, or not after the
        # entry before's (base), each with the right signature.
        base = changelog_date(os.path.join(SOURCE, "debian", "changelog"))
        # Half an hour before a midnight in UTC, an hour east of UTC is the next day; half an
        # hour after it, an hour west is the day before.
        midnight = base - base % 86400 + 3 * 86400
        east, west = rfc_date(midnight - 1800, 60), rfc_date(midnight + 1800, -60)
        for row_name, date, why in [
            ("a date in words", "Thursday, 17 December 2026 12:00:00 +0000", "is not one dch"),
            ("a date without its weekday", "17 Dec 2026 12:00:00 +0000", "is not one dch"),
            ("a date without seconds", "Thu, 17 Dec 2026 12:00 +0000", "is not one dch"),
            ("a date with a zone's name", "Thu, 17 Dec 2026 12:00:00 UTC", "is not one dch"),
            ("a day the month does not have", "Tue, 31 Nov 2026 12:00:00 +0000",
             "is not one dch"),
            ("a date on the wrong weekday", "Tue, 16 Dec 2026 12:00:00 +0100", "falls on a Wed"),
            ("the weekday of the same instant in UTC", rfc_date(midnight - 1800)[:3] + east[3:],
             f"falls on a {east[:3]}"),
            ("a date an hour east of UTC, just after midnight", east, None),
            ("a date an hour west of UTC, just before midnight", west, None),
            ("a date not after the entry before's", rfc_date(base),
             "is not after the entry before's"),
            ("a date before the entry before's", rfc_date(base - 86400),
             "is not after the entry before's"),
            ("later on the clock than the entry before, not in time", rfc_date(base - 1800, 60),
             "is not after the entry before's"),
            ("a second after the entry before's", rfc_date(base + 1), None),
            ("earlier on the clock than the entry before, later in time",
             rfc_date(base + 1800, -60), None),
        ]:
            rows.append(Row(row_name, [*proper, trailer_date(date)], why and (
                rf"release.sh: the newest debian/changelog entry's date, '{re.escape(date)}', "
                rf"{why}"), None))
        # dch puts two spaces between the signature and the date.
        date = rfc_date(base + 86400)
        rows.append(Row("one space before the date", [*proper, edit(
            "debian/changelog", r"^( -- .*>)  .*$", rf"\g<1> {date}")],
            rf"release.sh: the newest debian/changelog entry's date, ' {re.escape(date)}', is not "
            r"one dch writes", None))

        # What the release folder holds: it is replaced whole. An earlier release holds a file of
        # each kind the README's table names; one that stops the release, but one of them.
        with open(os.path.join(SOURCE, "README.md")) as f:
            earlier = release_files(f.read())
        deb = f"tarvelin_{VERSION}_amd64.deb"
        elsewhere = os.path.join(self.tmp.name, "elsewhere")
        source, linux = f"tarvelin-{VERSION}.tar.gz", f"tarvelin-{VERSION}-linux-x86_64"
        make_tree(elsewhere, {"photo.jpg": "a photo\n",
                              "SHA256SUMS": release_folder(deb)["SHA256SUMS"]})
        for row_name, dist, refusal in [
            ("an earlier release's folder", release_folder(*earlier), None),
            ("an empty folder", {}, None),
            ("a downloads folder with a release's SHA256SUMS",
             release_folder(*earlier, others=("tax-2026.pdf", "notes.txt")),
             in_the_way("notes.txt", "tax-2026.pdf")),
            ("files of no release",
             {"SHA256SUMS": "0" * 64 + "  photo.jpg\n", "photo.jpg": "a photo\n"},
             in_the_way("SHA256SUMS", "photo.jpg")),
            ("a file in the folder's place", "the user's own file\n",
             r"release.sh: .*/dist is not a folder"),
            ("a release's file with no SHA256SUMS", {deb: "the release's\n"}, in_the_way(deb)),
            ("an empty SHA256SUMS alone", {"SHA256SUMS": ""}, in_the_way("SHA256SUMS")),
            ("a folder by a release file's name",
             {**release_folder(deb), deb: {"notes.txt": "the user's own\n"}}, in_the_way(deb)),
            ("a link by a release file's name, to a file elsewhere",
             {**release_folder(deb), deb: Link(os.path.join(elsewhere, "photo.jpg"))},
             in_the_way(deb)),
            ("a link to nowhere", release_folder(deb) | {"latest": Link("nowhere")},
             in_the_way("latest")),
            ("a hidden file", release_folder(deb, others=[".directory"]),
             in_the_way(".directory")),
            ("a name that starts with two dots", release_folder(deb, others=["..notes"]),
             in_the_way("..notes")),
            ("a name like a release file's, in SHA256SUMS", release_folder("tarvelin-notes.txt"),
             in_the_way("SHA256SUMS", "tarvelin-notes.txt")),
            # A line break shows as ls shows it.
            ("a name with a line break", release_folder(deb, others=[f"photo.jpg\n{deb}"]),
             in_the_way(f"photo.jpg?{deb}")),
            ("SHA256SUMS a link to a release's",
             release_folder(deb) | {"SHA256SUMS": Link(os.path.join(elsewhere, "SHA256SUMS"))},
             in_the_way("SHA256SUMS", deb)),
            ("SHA256SUMS names a path into a folder", release_folder(deb) | {
                "SHA256SUMS": release_folder(deb)["SHA256SUMS"] + f"{'0' * 64}  old/{deb}\n"},
             in_the_way("SHA256SUMS", deb)),
            # And one into a folder named like a release file, which a name's pattern that took
            # a / would take for one.
            ("SHA256SUMS names a path into a folder named like a release file",
             release_folder(deb) | {
                 "SHA256SUMS": release_folder(deb)["SHA256SUMS"]
                 + f"{'0' * 64}  {linux}/old.tar.gz\n",
                 linux: {"old.tar.gz": "the user's own\n"}},
             in_the_way("SHA256SUMS", linux, deb)),
            # A line that holds a release's line and more is someone's; so is a file whose name
            # is part of a release file's, such as the source tarball gunzipped, and another
            # program's release.
            ("SHA256SUMS names a release file's name and more", release_folder(deb) | {
                "SHA256SUMS": release_folder(deb)["SHA256SUMS"] + f"{'0' * 64}  {deb}.asc\n"},
             in_the_way("SHA256SUMS", deb)),
            ("a name that is part of a release file's",
             release_folder(source, others=[source.removesuffix(".gz")]),
             in_the_way(source.removesuffix(".gz"))),
            ("another program's release", release_folder("othertool_1.0_amd64.deb"),
             in_the_way("SHA256SUMS", "othertool_1.0_amd64.deb")),
            ("a file SHA256SUMS names is not there", release_folder(deb, source) | {source: None},
             rf"release.sh: .*/dist is not an earlier release's folder: its SHA256SUMS names "
             rf"{re.escape(source)}, which it does not hold\."),
        ]:
            rows.append(Row(row_name, proper, refusal, None, dist))

        BUMPS.fill(rows)
        for row in BUMPS:
            with BUMPS.subtest(self, row):
                self.bump(row.steps)
                if row.dist is not None:
                    self.make_dist(row.dist)
                dist = snapshot(self.dist)
                status = self.git("status", "--porcelain", "--ignored")
                try:
                    release = self.release(row.owned_by_another)
                    self.assertRegex(release.stderr, f"^{row.refusal}" if row.refusal else
                                     f"^{re.escape(NEEDS_ROOT)}$")
                    self.assertEqual((release.returncode, release.stdout), (2, ""))
                    self.assertEqual(snapshot(self.dist), dist, "the release folder changed")
                    self.assertEqual(self.git("status", "--porcelain", "--ignored"), status)
                finally:
                    subprocess.run(["rm", "-rf", self.dist], check=True)
                if row.builds is not None:
                    self.configure(row.steps[0][2], row.builds, row.shows)

    def configure(self, version, builds, shows):
        configure = self.run_in_clone(CMAKE, "--preset", "release")
        if builds:
            self.assertEqual(configure.returncode, 0, configure.stderr)
            version = shows or version
            self.assertIn(f"CMAKE_PROJECT_VERSION:STATIC={version}\n",
                          self.read("build/release/CMakeCache.txt"))
            page = self.read("build/release/tarvelin.1")
            self.assertIn(f'"tarvelin {version}"', page.splitlines()[0])
        else:
            self.assertNotEqual(configure.returncode, 0, "configured with it")
            self.assertIn(f"the version {version} in debian/changelog is not one the "
                          "build can take", " ".join(configure.stderr.split()))

    def read(self, name):
        with open(os.path.join(self.clone, name)) as f:
            return f.read()
