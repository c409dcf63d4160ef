"""The workbench over a payroll on a PostgreSQL server: a throwaway cluster of
scripts/pg-cluster.sh (a Unix socket, no TCP address), stopped and deleted at
the end of the module whatever happens."""
import json
import os
import signal

import pytest

from support import Server, cli_json, demo, run_cli, server_tables, wait_for_hold, PgCluster

# The advisory lock of the run lock on a server.
RUN_LOCK_KEY = 0x66696e6971756974


@pytest.fixture(scope="module")
def cluster():
    c = PgCluster()
    try:
        yield c
    finally:
        c.close()


@pytest.fixture
def payroll(tmp_path):
    return demo(tmp_path / "payroll.db")


def checked(server, path):
    """The answer once the server's check is worked out (a pending header
    says then whether it would be settled)."""
    while True:
        answer = server.get_json(path)
        if all(h.get("would_settle", False) is not None for h in answer.get("headers", [])):
            return answer


def counts(server):
    o = server.get_json("/api/overview")
    return {k: o[k] for k in ("employees", "headers", "pending", "settled", "approved", "closed")}


def test_every_answer_on_a_server_is_the_command_lines_on_it(cluster, payroll):
    uri = cluster.new_database(payroll)
    with Server(uri) as server, Server(payroll) as on_file:
        # The pages are served, the headers and the employee's file as from the file.
        for path in ("/", "/headers", "/employee/1002", "/run", "/liabilities", "/import"):
            assert server.request("GET", path)[0] == 200, path
        for path in ("/api/headers?limit=4&offset=2", "/api/headers?sort=name&order=desc", "/api/headers?q=rojas",
                     "/api/employee?employee=1002"):
            assert checked(server, path) == checked(on_file, path), path
        assert counts(server) == counts(on_file)
        cases = [
            ("/api/explain?employee=1002", ["explain", uri, "--employee", "1002", "--json"]),
            ("/api/explain?employee=1001&date=2024-06-30",
             ["explain", uri, "--employee", "1001", "--date", "2024-06-30", "--json"]),
            ("/api/compare?employee=1001&date=2024-06-30&date=2024-12-31&reason=REN",
             ["compare", uri, "--employee", "1001", "--date", "2024-06-30", "--date", "2024-12-31", "--reason",
              "REN", "--json"]),
            ("/api/provision?as_of=2024-12-31", ["provision", uri, "--as-of", "2024-12-31", "--json"]),
            ("/api/check", ["check", uri, "--json"]),
        ]
        for path, command in cases:
            assert server.get_json(path) == cli_json(*command), path
        for body, command in [({"employee": "1002", "dry_run": True}, ["--employee", "1002"]),
                              ({"global": True, "dry_run": True}, ["--global"])]:
            status, _, answer = server.request("POST", "/api/settle", body)
            assert status == 200, answer
            assert json.loads(answer) == cli_json("settle", uri, *command, "--dry-run", "--json")


def test_settling_from_the_api_on_a_server_gives_the_tables_of_the_command_line(cluster, payroll, tmp_path):
    uri, reference = cluster.new_database(payroll), cluster.new_database(payroll)
    with Server(uri) as server:
        status, _, body = server.request("POST", "/api/settle", {"employee": "1002"})
        assert status == 200, body
        assert json.loads(body) == cli_json("settle", reference, "--employee", "1002", "--json")
        assert server_tables(uri, tmp_path) == server_tables(reference, tmp_path)
        assert counts(server)["settled"] == 1
        status, _, body = server.request("POST", "/api/settle", {"global": True})
        assert status == 200, body
        assert json.loads(body) == cli_json("settle", reference, "--global", "--json")
        assert server_tables(uri, tmp_path) == server_tables(reference, tmp_path)
        # The counts follow the server's own changes and the command line's.
        assert counts(server) == {"employees": 9, "headers": 9, "pending": 2, "settled": 7, "approved": 0,
                                  "closed": 0}
        # On a server the approval is signed by the role connected.
        run_cli("approve", uri, "--employee", "1002", "--by", "postgres")
        assert counts(server)["approved"] == 1
        file = server.get_json("/api/employee?employee=1002")
        assert file["headers"][0]["state"] == "settled" and len(file["headers"][0]["lines"]) == 10
        pdf = server.request("GET", "/api/statement?employee=1002&format=pdf")
        assert pdf[0] == 200 and pdf[2].startswith(b"%PDF")
        assert server.get_json("/api/history?employee=1002") == cli_json("history", uri, "--employee", "1002", "--json")
        assert server.get_json("/api/verify") == cli_json("verify", uri, "--json")


def test_the_run_lock_on_a_server_is_its_advisory_lock(cluster, tmp_path):
    file = tmp_path / "payroll.db"
    run_cli("gen", file, "--employees", "20", "--seed", "2")
    uri, reference = cluster.new_database(file), cluster.new_database(file)
    db = uri.split("///")[1].split("?")[0]
    # Another program holds the lock: the server's run waits and says so,
    # and a change asked meanwhile is refused.
    holder = cluster.holder(db)
    try:
        holder.run(f"SELECT pg_advisory_lock({RUN_LOCK_KEY})")
        with Server(uri) as server:
            assert server.request("POST", "/api/runs", {"global": True})[0] == 202
            server.wait_stderr("waiting for another run on")
            progress = server.get_json("/api/runs/current")
            assert progress["state"] == "waiting" and "waiting for another run on" in progress["waiting"]
            status, _, answer = server.request("POST", "/api/settle", {"employee": "E0000001"})
            assert status == 409 and "progress" in json.loads(answer)["error"]
            assert cluster.sql(db, 'SELECT count(*) FROM "LQD"').strip() == "0"
            holder.run(f"SELECT pg_advisory_unlock({RUN_LOCK_KEY})")
            while progress["state"] != "finished":
                progress = server.get_json("/api/runs/current")
            assert progress["status"] == 200
            assert progress["result"] == cli_json("settle", reference, "--global", "--json")
    finally:
        holder.close()
    assert server_tables(uri, tmp_path) == server_tables(reference, tmp_path)


def test_a_run_of_the_server_holds_the_lock_of_the_command_line_and_a_stop_keeps_what_it_committed(cluster, tmp_path):
    file = tmp_path / "payroll.db"
    run_cli("gen", file, "--employees", "12", "--seed", "3")
    uri = cluster.new_database(file)
    before = server_tables(uri, tmp_path)
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-3")
    env = {"FINIQUITO_TEST_HOLD": f"3:{fifo}", "FINIQUITO_TEST_BATCH": "1"}
    with Server(uri, env=env) as server:
        assert server.request("POST", "/api/runs", {"global": True})[0] == 202
        held = wait_for_hold(fifo, 3)
        try:
            status, _, answer = server.request("POST", "/api/runs", {"global": True})
            assert status == 409 and "3 of 12" in json.loads(answer)["error"]
            # The server's run holds the lock every writer of the database takes.
            db = uri.split("///")[1].split("?")[0]
            assert cluster.sql(db, f"SELECT pg_try_advisory_lock({RUN_LOCK_KEY})").strip() == "f"
            server.send(signal.SIGTERM)
            server.wait_stderr("stopping")
        finally:
            os.close(held)
        code, err = server.stop()
    assert code == 0, err
    stored = server_tables(uri, tmp_path)
    settled = [row for row in stored["LQE"] if row[2]]
    assert len(settled) == 3 and stored["LQE"][3:] == before["LQE"][3:]
    assert len(stored["JOURNAL"]) == 3


def test_a_password_in_the_connection_string_is_shown_nowhere(cluster, payroll):
    uri = cluster.new_database(payroll)
    db = uri.split("///")[1].split("?")[0]
    cluster.sql("postgres", "CREATE ROLE clerk LOGIN SUPERUSER PASSWORD 'pale-horse-42'")
    with Server(cluster.uri(db, "clerk", "pale-horse-42")) as server:
        overview = server.request("GET", "/api/overview")[2].decode()
        assert json.loads(overview)["database"] == f"postgresql://clerk@/{db}?host={cluster.folder}"
        for path in ("/", "/api/check", "/api/explain?employee=1002"):
            status, _, body = server.request("GET", path)
            assert status == 200 and b"pale-horse" not in body, path
        code, err = server.stop()
    assert code == 0 and "pale-horse" not in err
