"""Tables of cases that a test runs row by row, and how a run shows that each row is held.

A Table names its columns, the key columns that name a row's subtest (or the test method a row
has of its own), and the columns that state what the row expects. A runner iterates the table
and opens each row's subtest with table.subtest(case, row), or gives each row a method named
as the table's METHOD says.

tests/run.py holds every table a run used: once the run has passed, it makes one passed row
wrong in each column that states an expectation (a different row for each column), runs the
cases of those rows again, the table giving those rows alone, and requires that each fails,
named as its own subtest or test, and no other row. A column the runner leaves uncompared, a
subtest named after another row, or a runner that checks another row's value shows there as a
row that passes or as the wrong row failing.

A row may leave a column empty (None, or UNCOMPARED from WRONG: not compared). A run of some of
the rows, a case or a row as tools/test-case.py runs them, holds the columns those rows state
and no more, so that each row can run alone. A run in which every row ran, in any case, skipped
or not, fails on a column that no row that passed states: no run on that target could hold it.

A run given words to pick by (PICKED, which tests/run.py sets from tools/test-case.py's words)
gives, of a table whose rows are subtests, the rows whose key holds a word, in any case; a table
whose key holds none of them gives every row, for a case picked by its own name.
"""
import collections

# Every table made so far, in order: those of the test file that run.py loads.
TABLES = []

# The words a run picks its rows by, lower-cased; none in a whole run.
PICKED = ()

# What wrong() gives for a value it cannot make wrong, such as a None that means "not checked".
UNCOMPARED = object()


def wrong(value):
    """A value that no correct runner can take for value: an expectation made wrong."""
    if value is None:
        return UNCOMPARED
    if isinstance(value, bool):
        return not value
    if isinstance(value, int):
        return value + 1
    # The last character changed, so that a message stays a message and a line a line: the
    # runner takes the same path as for the row as written.
    if isinstance(value, str):
        return value[:-1] + ("~" if value[-1:] != "~" else "!")
    if isinstance(value, bytes):
        return value[:-1] + (b"~" if value[-1:] != b"~" else b"!")
    if isinstance(value, (list, tuple)):
        return value + type(value)(["~"])
    if isinstance(value, dict):
        return {**value, "~": "~"}
    raise TypeError(f"no wrong value for {value!r}: give the table a wrong of its own")


class Table:
    """The rows, each a named tuple of FIELDS (a space-separated string or a named tuple
    type), KEY the fields that name its subtest, EXPECT those that state what it expects.
    WRONG maps a field to a function of the row that gives the row with that field made
    wrong (or UNCOMPARED), for values wrong() cannot make wrong alone. METHOD, a format of the
    row's fields, names the test method of a row that has one of its own. KIND, a function of
    the row, tells rows that the runner checks in different ways apart: each column is held
    in a row of each kind."""

    def __init__(self, fields, rows, key, expect, wrong=None, method=None, kind=None):
        self.type = fields if isinstance(fields, type) else collections.namedtuple("Row", fields)
        self.key = tuple(key.split()) if isinstance(key, str) else tuple(key)
        self.expect = tuple(expect.split()) if isinstance(expect, str) else tuple(expect)
        self.wrongs = wrong or {}
        self.method = method
        self.kind = kind or (lambda row: None)
        self.made_wrong = {}  # row index: field, while run.py holds the table
        self.used = False
        self.opened = []  # (test method, key) of each subtest opened for a row
        unknown = set(self.key + self.expect + tuple(self.wrongs)) - set(self.type._fields)
        overlap = set(self.key) & set(self.expect)
        if unknown or overlap:
            raise ValueError(f"table of {self.type._fields}: unknown fields {unknown}, "
                             f"fields both key and expectation {overlap}")
        self.fill(rows)
        TABLES.append(self)

    def fill(self, rows):
        """Gives the table its rows, for one whose rows a case makes when it runs, from what
        the run was given: the same rows, in the same order, at each run."""
        self.rows = [row if isinstance(row, self.type) else self.type(*row) for row in rows]
        keys = [self.key_of(row) for row in self.rows]
        if any(each in keys[:number] for number, each in enumerate(keys)):
            raise ValueError(f"two rows of a table share the key {self.key}")

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, index):
        return self.row(index)

    def __iter__(self):
        self.used = True  # run row by row
        # While run.py holds the tables, the rows made wrong alone: only they can show it.
        holding = any(table.made_wrong for table in TABLES)
        indexes = sorted(self.made_wrong) if holding else self.picked() or range(len(self.rows))
        return (self.row(index) for index in indexes)

    def picked(self):
        """The indexes of the rows whose key holds a word picked, in any case: a value of it, or
        the key as a failure names its subtest (stdout_gone=True, sigpipe_ignored=False). No
        index of a table whose rows are test methods, which a word picks by their names."""
        if self.method:
            return []
        found = []
        for index, row in enumerate(self.rows):
            key = self.key_of(row)
            texts = [*map(str, key.values()), ", ".join(f"{k}={v!r}" for k, v in key.items()),
                     ", ".join(f"{k}={v}" for k, v in key.items())]
            if any(word in text.lower() for word in PICKED for text in texts):
                found.append(index)
        return found

    def row(self, index):
        """The row as the run sees it: made wrong in one field while run.py holds it."""
        row = self.rows[index]
        field = self.made_wrong.get(index)
        return row if field is None else self.wrong_row(row, field)

    def wrong_row(self, row, field):
        """The row with field made wrong, or None if that field of this row is not compared."""
        if field in self.wrongs:
            made = self.wrongs[field](row)
            return None if made is UNCOMPARED else made
        value = wrong(getattr(row, field))
        return None if value is UNCOMPARED else row._replace(**{field: value})

    def key_of(self, row):
        return {field: getattr(row, field) for field in self.key}

    def subtest(self, case, row):
        """The subtest of row in case, named by its key."""
        key = self.key_of(row)
        if (case._testMethodName, key) not in self.opened:
            self.opened.append((case._testMethodName, key))
        return case.subTest(**key)

    def method_of(self, row):
        return self.method.format(**row._asdict()) if self.method else None

    def index_of(self, method, params):
        """The index of the row that a test method, or its subtest of params, is named
        after; None if none."""
        for index, row in enumerate(self.rows):
            key = self.key_of(row)
            # A subtest within another, by shell say, has the outer one's parameters too.
            if params and params.items() >= key.items() and (method, key) in self.opened:
                return index
            if not params and method is not None and method == self.method_of(row):
                return index
        return None


def locate(test, params):
    """The table and row index that a test, or its subtest of params, is named after; None
    if none."""
    for table in TABLES:
        index = table.index_of(getattr(test, "_testMethodName", None), params)
        if index is not None:
            return table, index
    return None


def plan(passed, ran):
    """Which rows to make wrong, in rounds: a dict (table, index) -> field for each round, every
    column that states an expectation once, each round's rows distinct. passed is the set of
    (table, index) whose tests and subtests all passed, ran those that any case ran, skipped or
    not. Rows from the middle of the table come first, so that a runner that names or checks the
    first or last row is caught. The second value names, as (table, field), each column that no
    passed row compares in a table whose every row ran: a run of some rows holds what they
    state."""
    rounds, never = [], []
    for table in [table for table in TABLES if any(each is table for each, _ in passed)]:
        rows = [index for index in range(len(table.rows)) if (table, index) in passed]
        rows.sort(key=lambda index: abs(2 * index - len(table.rows) + 1))
        whole = all((table, index) in ran for index in range(len(table.rows)))
        for field in table.expect:
            candidates = [index for index in rows
                          if table.wrong_row(table.rows[index], field) is not None]
            if whole and not candidates:
                never.append((table, field))
            kinds = {}
            for index in candidates:
                kinds.setdefault(table.kind(table.rows[index]), []).append(index)
            for indexes in kinds.values():
                free = [(each, index) for each in rounds + [{}] for index in indexes
                        if (table, index) not in each]
                each, index = free[0]
                if not each:
                    rounds.append(each)
                each[(table, index)] = field
    return rounds, never


def make_wrong(round_):
    for table in TABLES:
        table.made_wrong = {index: field for (each, index), field in round_.items()
                            if each is table}


def name_of(table, index):
    row = table.rows[index]
    return table.method_of(row) or ", ".join(f"{k}={v!r}" for k, v in table.key_of(row).items())
