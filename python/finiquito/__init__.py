"""Final settlements of employment contracts, from Python.

    import finiquito

    with finiquito.open("payroll.db") as store:
        result = store.settle("1001", dry_run=True)
    for header in result.headers:
        for line in header.lines:
            print(line.concept, line.description, line.kind, line.amount)

Amounts are decimal.Decimal, made from the shortest decimal form of the
double the library computed (the form the command line's JSON prints).
A failure raises finiquito.Error. Calls release the interpreter lock while
the library works. A store is used by one thread at a time.
"""

from __future__ import annotations

import json as _json
from dataclasses import dataclass
from dataclasses import field as _field
from decimal import Decimal
from typing import Callable, List, Optional, Sequence

from . import _finiquito

__all__ = [
    "Error",
    "Store",
    "open",
    "create",
    "Line",
    "Header",
    "Message",
    "Unsettled",
    "Total",
    "Summary",
    "Result",
    "set_language",
    "version",
    "version_number",
]


# The names of the statuses, the same in every language.
_STATUS = {
    0: "ok",
    1: "error",
    2: "bad argument",
    3: "not found",
    4: "ambiguous",
    5: "wrong thread",
    6: "closed",
    7: "truncated",
    8: "misuse",
    9: "no memory",
}


class Error(Exception):
    """A call of the library that failed: `status` names the kind of
    failure ("not found", "bad argument" ...; the same in every language),
    `code` is its number, `meaning` says what the status means and the text
    what went wrong, both in the language of set_language()."""

    def __init__(self, text: str, code: int = 1, meaning: str = ""):
        super().__init__(text)
        self.text = text
        self.code = code
        self.status = _STATUS.get(code, "error")
        self.meaning = meaning


_finiquito._set_error_class(Error)


def _decimal(value: float) -> Decimal:
    # The shortest decimal form that gives the double back, as the JSON has it.
    return Decimal(repr(float(value)))


@dataclass(frozen=True)
class Line:
    employee: str
    date: str
    concept: str
    description: str
    kind: str  # "earning" or "deduction"
    marked: bool  # a line entered by hand, kept by the settlement
    mark: str
    base: Decimal
    amount: Decimal
    rate: Decimal
    quantity: Decimal
    note: str


@dataclass(frozen=True)
class Header:
    employee: str
    date: str
    name: str
    document: str
    reason: str
    earnings: Decimal
    deductions: Decimal
    net: Decimal
    lines: List[Line]
    _result: object = _field(repr=False, compare=False, default=None)
    _index: int = _field(repr=False, compare=False, default=0)

    def field(self, name: str) -> str:
        """Another field of the settled header, by its name in table LQE
        ("DiasCes", "SalarioBase" ...), as text."""
        return self._result.field(self._index, name)


@dataclass(frozen=True)
class Message:
    employee: str
    text: str
    caption: str
    icon: str  # "none", "information", "question"


@dataclass(frozen=True)
class Unsettled:
    """A header not settled: refused by the settlement rules (the messages
    that said why in `text`), or rolled back for its data."""

    employee: str
    date: str
    refused: bool
    table: str
    row: int
    text: str


@dataclass(frozen=True)
class Total:
    concept: str
    description: str
    kind: str
    employees: int
    lines: int
    amount: Decimal


@dataclass(frozen=True)
class Summary:
    headers_settled: int
    headers_refused: int
    headers_with_errors: int
    lines_written: int
    lines_kept: int
    earnings: Decimal
    deductions: Decimal
    net: Decimal
    dry_run: bool
    stopped: bool
    failure: str


@dataclass(frozen=True)
class Result:
    headers: List[Header]
    messages: List[Message]
    unsettled: List[Unsettled]
    totals: List[Total]  # a provision's totals per concept
    summary: Summary
    json: str  # the document the command line prints with --json

    def document(self):
        """The JSON document, its numbers as Decimal."""
        return _json.loads(self.json, parse_float=Decimal)

    @property
    def lines(self) -> List[Line]:
        return [line for header in self.headers for line in header.lines]


_MONEY_LINE = ("base", "amount", "rate", "quantity")
_MONEY_HEADER = ("earnings", "deductions", "net")


def _result(raw) -> Result:
    c = raw.contents()
    headers = []
    for index, h in enumerate(c["headers"]):
        lines = [Line(**{k: (_decimal(v) if k in _MONEY_LINE else v) for k, v in line.items()}) for line in h["lines"]]
        values = {k: (_decimal(v) if k in _MONEY_HEADER else v) for k, v in h.items() if k != "lines"}
        headers.append(Header(lines=lines, _result=raw, _index=index, **values))
    summary = {k: (_decimal(v) if k in _MONEY_HEADER else v) for k, v in c["summary"].items()}
    totals = [Total(**{k: (_decimal(v) if k == "amount" else v) for k, v in t.items()}) for t in c["totals"]]
    return Result(
        headers=headers,
        messages=[Message(**m) for m in c["messages"]],
        unsettled=[Unsettled(**u) for u in c["unsettled"]],
        totals=totals,
        summary=Summary(**summary),
        json=c["json"],
    )


class Store:
    """An open payroll database: a file, or a database on a PostgreSQL
    server named by its connection string ("postgresql://clerk@host/payroll",
    libpq's keyword form). Close it with close() or a with block."""

    def __init__(self, path: str):
        self._store = _finiquito.Store(str(path))

    def close(self) -> None:
        self._store.close()

    def __enter__(self) -> "Store":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def settle(
        self,
        employee: Optional[str] = None,
        date: Optional[str] = None,
        *,
        dry_run: bool = False,
        stop_on_error: bool = False,
        progress: Optional[Callable[[int, int], None]] = None,
        stop: Optional[Callable[[], bool]] = None,
    ) -> Result:
        """Settles the employee's header (`date` when the employee has
        several), or every pending header when no employee is given. With
        dry_run, nothing is written. `progress(done, total)` follows a run of
        every header; `stop()` is asked between headers and while the run
        waits for another one: True stops it."""
        flags = (_finiquito.DRY_RUN if dry_run else 0) | (_finiquito.STOP_ON_ERROR if stop_on_error else 0)
        return _result(self._store.settle(employee, date, flags, progress, stop))

    def explain(self, employee: str, date: Optional[str] = None) -> Result:
        """The employee's settlement without writing, and its worksheet:
        result.document() is what `finiquito explain --json` prints."""
        return _result(self._store.explain(employee, date))

    def compare(self, employee: str, dates: Sequence[str], reasons: Sequence[str] = ()) -> Result:
        """What the employee would be paid if the contract ended on each
        date, for each reason: one header per settled scenario."""
        if isinstance(dates, str):
            dates = [dates]
        if isinstance(reasons, str):
            reasons = [reasons]
        return _result(self._store.compare(employee, list(dates), list(reasons)))

    def provision(
        self,
        as_of: str,
        reason: Optional[str] = None,
        *,
        progress: Optional[Callable[[int, int], None]] = None,
        stop: Optional[Callable[[], bool]] = None,
    ) -> Result:
        """What every employee hired by `as_of` would be paid if the
        contract ended that day: result.totals and result.summary."""
        return _result(self._store.provision(as_of, reason, progress, stop))

    def import_csv(self, table: str, path: str, *, replace: bool = False, update: bool = False) -> int:
        """Loads a CSV file into a table, every row or none; the rows loaded."""
        flags = (_finiquito.IMPORT_REPLACE if replace else 0) | (_finiquito.IMPORT_UPDATE if update else 0)
        return self._store.import_csv(table, str(path), flags)

    def export_csv(self, table: str, path: str, *, dates: bool = False) -> None:
        """Writes a table as CSV to `path`."""
        self._store.export_csv(table, str(path), _finiquito.EXPORT_DATES if dates else 0)


def open(path: str) -> Store:  # noqa: A001 - the module's own open, as sqlite3.connect
    """Opens an existing payroll database: a file or a server's connection
    string."""
    return Store(path)


def create(path: str) -> None:
    """Creates a new database with every table (an error when it exists)."""
    _finiquito.create(str(path))


def set_language(language: Optional[str] = None) -> None:
    """The language of the library's texts for the whole process: "en",
    "es", or None for the one the environment names (LC_ALL, LC_MESSAGES,
    LANG). English until it is set."""
    _finiquito.set_language(language)


def version() -> str:
    return _finiquito.libversion()


def version_number() -> int:
    return _finiquito.libversion_number()
