"""The Python module on the demo payroll: the same settlement as the command
line, Python objects with Decimal amounts, errors as exceptions, nothing
written by the runs that must not write, the interpreter lock released."""

import os
import re
import subprocess
import sys
import threading
from decimal import Decimal

import pytest

import finiquito
from conftest import CLI, SOURCE_DIR, cli, cli_json, rows


def test_a_settlement_of_the_demo_is_what_the_command_line_prints(demo, demo_copy):
    with finiquito.open(demo) as store:
        result = store.settle()
    expected = cli_json("settle", demo_copy, "--global", "--json")

    assert result.document() == expected
    assert len(result.lines) == len(expected["lines"]) > 0
    for line, want in zip(result.lines, expected["lines"]):
        assert (line.employee, line.date, line.concept, line.description, line.kind) == (
            want["employee"], want["date"], want["concept"], want["description"], want["kind"])
        for name in ("base", "amount", "rate", "quantity"):
            value = getattr(line, name)
            assert isinstance(value, Decimal)
            # The same decimal text as the JSON, not just the same number.
            assert str(value) == str(want[name]), (line.concept, name)
        assert not line.marked
    assert [(m.employee, m.text, m.icon) for m in result.messages] == [
        (m.get("employee", ""), m["text"], m["icon"]) for m in expected["messages"]]
    summary = expected["summary"]
    assert result.summary.headers_settled == summary["headers_settled"] == len(result.headers)
    assert result.summary.earnings == summary["earnings"]
    assert result.summary.deductions == summary["deductions"]
    assert result.summary.net == summary["net_pay"]
    assert [u.employee for u in result.unsettled] == [r["employee"] for r in summary["refused"]]
    assert all(u.refused for u in result.unsettled)
    # Per header: the figures add up, deductions are the LD008/LD015 lines.
    for header in result.headers:
        earned = sum((l.amount for l in header.lines if l.kind == "earning"), Decimal(0))
        deducted = sum((l.amount for l in header.lines if l.kind == "deduction"), Decimal(0))
        assert (header.earnings, header.deductions, header.net) == (earned, deducted, earned - deducted)
        assert int(header.field("DiasCes")) >= 0
    assert {l.concept for l in result.lines if l.kind == "deduction"} == {"PRE", "DED"}


def test_one_employee_and_a_dry_run(demo):
    lines = rows(demo, "LQD")
    with finiquito.open(demo) as store:
        dry = store.settle("1002", dry_run=True)
        assert rows(demo, "LQD") == lines, "a dry run writes nothing"
        assert dry.summary.dry_run and [h.employee for h in dry.headers] == ["1002"]
        real = store.settle("1002", "2024-05-15")
    assert not real.summary.dry_run
    assert [l.amount for l in real.lines] == [l.amount for l in dry.lines]
    assert rows(demo, "LQD") == lines + len(real.lines)
    assert real.headers[0].name and real.headers[0].date == "2024-05-15"
    assert [m.employee for m in real.messages] == ["1002"]


def test_explain_compare_and_provision_write_nothing(demo):
    lines = rows(demo, "LQD")
    with finiquito.open(demo) as store:
        explanation = store.explain("1001")
        comparison = store.compare("1001", ["2024-06-30", "2024-12-31"], ["RENUNCIA", "DESPIDO"])
        provision = store.provision("2024-12-31", progress=lambda done, total: None)
    assert explanation.document() == cli_json("explain", demo, "--employee", "1001", "--json")
    assert [(h.date, h.reason) for h in comparison.headers] == [
        ("2024-06-30", "RENUNCIA"), ("2024-06-30", "DESPIDO"), ("2024-12-31", "RENUNCIA"), ("2024-12-31", "DESPIDO")]
    assert comparison.document() == cli_json(
        "compare", demo, "--employee", "1001", "--date", "2024-06-30", "--date", "2024-12-31",
        "--reason", "RENUNCIA", "--reason", "DESPIDO", "--json")
    assert provision.totals and not provision.headers
    earnings = sum((t.amount for t in provision.totals if t.kind == "earning"), Decimal(0))
    assert earnings == provision.summary.earnings
    assert provision.document() == cli_json("provision", demo, "--as-of", "2024-12-31", "--json")
    assert rows(demo, "LQD") == lines


def test_tables_go_out_and_come_back(demo, tmp_path):
    csv = tmp_path / "emp.csv"
    with finiquito.open(demo) as store:
        store.export_csv("EMP", csv)
        assert store.import_csv("EMP", csv, replace=True) == rows(demo, "EMP")
        with pytest.raises(finiquito.Error) as refused:
            store.import_csv("EMP", csv)
        assert "bad row" in str(refused.value)
    assert csv.read_text(encoding="utf-8").splitlines()[0].startswith("Empleado,")


@pytest.mark.parametrize(
    "call, status, text",
    [
        (lambda s: s.settle("NOBODY"), "not found", "employee NOBODY has no settlement header"),
        (lambda s: s.settle("1001", "30/06/2024"), "bad argument", "'30/06/2024' is not a date YYYY-MM-DD"),
        (lambda s: s.compare("1001", []), "bad argument", "give at least one date"),
        (lambda s: s.export_csv("NOSUCH", "x.csv"), "not found", "there is no table NOSUCH"),
        (lambda s: s.provision(""), "bad argument", "the date is empty"),
    ],
)
def test_errors_are_exceptions_with_their_text(demo, call, status, text):
    with finiquito.open(demo) as store:
        with pytest.raises(finiquito.Error) as failed:
            call(store)
    assert failed.value.status == status
    assert str(failed.value) == text


def test_errors_speak_the_language_chosen_and_keep_their_status(demo):
    finiquito.set_language("es")
    try:
        with finiquito.open(demo) as store:
            with pytest.raises(finiquito.Error) as missing:
                store.settle("NOBODY")
            with pytest.raises(finiquito.Error) as empty:
                store.provision("")
    finally:
        finiquito.set_language("en")
    assert (missing.value.status, str(missing.value)) == ("not found", "el empleado NOBODY no tiene liquidación")
    assert missing.value.meaning.startswith("no encontrado: ")
    assert (empty.value.status, str(empty.value)) == ("bad argument", "la fecha está vacía")
    assert empty.value.meaning.startswith("argumento incorrecto: ")


def test_a_closed_store_and_a_missing_database(demo, tmp_path):
    store = finiquito.open(demo)
    store.close()
    with pytest.raises(finiquito.Error, match="the store is closed"):
        store.settle()
    with pytest.raises(finiquito.Error, match="does not exist"):
        finiquito.open(tmp_path / "missing.db")
    finiquito.create(tmp_path / "new.db")
    with pytest.raises(finiquito.Error):
        finiquito.create(tmp_path / "new.db")
    assert finiquito.version() == re.search(
        r"project\(finiquito VERSION ([0-9.]+)", (SOURCE_DIR / "CMakeLists.txt").read_text()).group(1)


def test_an_exception_of_a_callback_stops_the_run_and_is_raised(demo):
    seen = []

    def progress(done, total):
        seen.append(done)
        if done == 2:
            raise KeyError("enough")

    with finiquito.open(demo) as store:
        with pytest.raises(KeyError, match="enough"):
            store.settle(dry_run=True, progress=progress)
        stopped = store.settle(dry_run=True, stop=lambda: True)
    assert seen == [0, 1, 2]
    assert stopped.summary.stopped and stopped.summary.headers_settled == 1


def test_the_interpreter_lock_is_released_while_a_run_waits(demo, tmp_path):
    """A run that waits for another program's run lets the other Python
    threads go on: this thread releases the program only once the waiting
    run's thread has told it that it waits."""
    hold = str(tmp_path / "hold")
    os.mkfifo(hold + "-1")
    env = dict(os.environ, FINIQUITO_TEST_HOLD="1:" + hold, FINIQUITO_TEST_BATCH="64")
    env.pop("LD_PRELOAD", None)
    first = subprocess.Popen([CLI, "settle", str(demo), "--global", "--quiet"], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        # The program holds the run lock once it opens its side of the fifo.
        while True:
            try:
                release = os.open(hold + "-1", os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                assert first.poll() is None, first.stderr.read()
                threading.Event().wait(0.01)
        waiting = threading.Event()
        outcome = {}

        def second_run():
            with finiquito.open(demo) as store:
                try:
                    outcome["result"] = store.settle(stop=lambda: waiting.set() or False)
                except finiquito.Error as e:
                    outcome["error"] = e

        runner = threading.Thread(target=second_run)
        runner.start()
        waiting.wait()  # only while the run waits, and lets this thread run
        os.write(release, b"x")
        os.close(release)
        runner.join()
    finally:
        first.wait()
    assert first.returncode == 0
    assert "error" not in outcome, outcome.get("error")
    assert outcome["result"].summary.headers_settled == 7, "after the first program, as it"


def test_the_python_example_of_the_docs_runs(demo, tmp_path):
    docs = (SOURCE_DIR / "docs" / "embedding.md").read_text(encoding="utf-8")
    example = re.search(r"```python\n(.*?)```", docs, re.S).group(1)
    program = tmp_path / "example.py"
    program.write_text(example, encoding="utf-8")
    done = subprocess.run([sys.executable, str(program), str(demo)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    out = done.stdout.splitlines()
    assert out[0].startswith("1001 ") and out[-2].startswith("  net ")
    assert out[-1] == "refused: employee NOBODY has no settlement header"
    assert any(" CES  Cesantías" in line for line in out)
