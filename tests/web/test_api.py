"""The workbench's JSON API and its security, against the built binary on
127.0.0.1 with --port 0."""
import json
import os
import signal
import sqlite3
import subprocess
import threading

import pytest

from support import CLI, Server, cli_json, copy_db, demo, run_cli, tables, wait_for_hold, without_journal


@pytest.fixture
def payroll(tmp_path):
    return demo(tmp_path / "payroll.db")


@pytest.fixture
def server(payroll):
    with Server(payroll) as s:
        yield s


def cookie_of(server):
    status, headers, _ = server.request("GET", f"/?token={server.token}", bearer=False)
    assert status == 303
    return headers["Set-Cookie"].split(";")[0]


def test_every_request_needs_the_token(server):
    for path in ("/", "/headers", "/employee/1002", "/api/headers", "/api/check", "/static/app.js",
                 "/api/openapi.json"):
        status, _, body = server.request("GET", path, bearer=False)
        assert status == 401, path
    status, _, body = server.request("GET", "/api/headers", bearer=False,
                                     headers={"Authorization": "Bearer " + "0" * len(server.token)})
    assert status == 401 and "error" in json.loads(body)
    status, _, _ = server.request("GET", "/?token=" + "1" * len(server.token), bearer=False)
    assert status == 401
    status, _, _ = server.request("POST", "/api/settle", {"employee": "1002", "dry_run": True}, bearer=False)
    assert status == 401


def test_the_address_token_becomes_a_strict_http_only_cookie(server):
    status, headers, _ = server.request("GET", f"/employee/1002?token={server.token}", bearer=False)
    assert status == 303
    assert headers["Location"] == "/employee/1002"  # out of the address bar
    cookie = headers["Set-Cookie"]
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    assert server.token not in cookie
    status, _, body = server.request("GET", "/api/overview", bearer=False,
                                     headers={"Cookie": cookie.split(";")[0]})
    assert status == 200 and json.loads(body)["employees"] == 9


def test_a_foreign_host_is_refused(server):
    for host in ("evil.example", f"evil.example:{server.port}", f"127.0.0.1:{server.port + 1}",
                 f"localhost.evil.example:{server.port}", ""):
        status, _, _ = server.request("GET", "/api/headers", host=host)
        assert status == 403, host
    for host in (f"localhost:{server.port}", f"127.0.0.1:{server.port}", f"LOCALHOST:{server.port}"):
        status, _, _ = server.request("GET", "/api/headers", host=host)
        assert status == 200, host


def test_a_change_needs_the_csrf_token_and_the_own_origin(server):
    cookie = cookie_of(server)
    page = server.request("GET", "/", bearer=False, headers={"Cookie": cookie})[2].decode()
    csrf = page.split('name="csrf-token" content="')[1].split('"')[0]
    origin = f"http://127.0.0.1:{server.port}"
    body = {"employee": "1002", "dry_run": True}
    cases = [
        ({"Cookie": cookie, "Origin": origin}, 403),                               # no CSRF token
        ({"Cookie": cookie, "X-CSRF-Token": "x" * len(csrf), "Origin": origin}, 403),
        ({"Cookie": cookie, "X-CSRF-Token": csrf}, 403),                           # no Origin
        ({"Cookie": cookie, "X-CSRF-Token": csrf, "Origin": "http://evil.example"}, 403),
        ({"Cookie": cookie, "X-CSRF-Token": csrf, "Origin": origin}, 200),
    ]
    for headers, expected in cases:
        status, _, answer = server.request("POST", "/api/settle", body, bearer=False, headers=headers)
        assert status == expected, (headers, answer)
    # A program with the bearer token sends no Origin; a foreign one is refused.
    assert server.request("POST", "/api/settle", body)[0] == 200
    assert server.request("POST", "/api/settle", body, headers={"Origin": "http://evil.example"})[0] == 403


def test_the_overview_counts_the_headers_as_the_command_line_leaves_them(server, payroll):
    def counts():
        o = server.get_json("/api/overview")
        return {k: o[k] for k in ("employees", "headers", "pending", "settled", "approved", "closed")}

    assert counts() == {"employees": 9, "headers": 9, "pending": 9, "settled": 0, "approved": 0, "closed": 0}
    # Changes of another program are seen at the next answer.
    run_cli("settle", payroll, "--employee", "1002")
    run_cli("settle", payroll, "--employee", "1004")
    assert counts() == {"employees": 9, "headers": 9, "pending": 7, "settled": 2, "approved": 0, "closed": 0}
    run_cli("approve", payroll, "--employee", "1002", "--by", "Ana Ruiz")
    assert counts()["approved"] == 1
    run_cli("reopen", payroll, "--employee", "1002", "--reason", "salario corregido", "--by", "Luis Paz")
    assert counts()["approved"] == 0 and counts()["settled"] == 2
    run_cli("approve", payroll, "--employee", "1004", "--by", "Ana Ruiz")
    assert counts()["approved"] == 1


def test_a_body_over_10_mib_is_refused(server, payroll):
    before = tables(payroll)["EMP"]
    big = b"Empleado,Nombre\n" + b"X" * (10 * 1024 * 1024 + 1)
    status, _, body = server.request("POST", "/api/import?table=EMP", big, headers={"Content-Type": "text/csv"})
    assert status == 413 and "error" in json.loads(body)
    assert tables(payroll)["EMP"] == before
    # Just under the limit is read (and refused for what it holds, not its size).
    status, _, body = server.request("POST", "/api/import?table=EMP", big[:10 * 1024 * 1024])
    assert status == 400


def test_each_answer_is_the_json_of_its_command(server, payroll):
    db = str(payroll)
    cases = [
        ("/api/explain?employee=1002", ["explain", db, "--employee", "1002", "--json"]),
        ("/api/explain?employee=1001&date=2024-06-30", ["explain", db, "--employee", "1001", "--date", "2024-06-30", "--json"]),
        ("/api/compare?employee=1001&date=2024-06-30&date=2024-12-31&reason=DSJ&reason=REN",
         ["compare", db, "--employee", "1001", "--date", "2024-06-30", "--date", "2024-12-31", "--reason", "DSJ",
          "--reason", "REN", "--json"]),
        ("/api/provision?as_of=2024-12-31", ["provision", db, "--as-of", "2024-12-31", "--json"]),
        ("/api/provision?as_of=2024-12-31&reason=REN", ["provision", db, "--as-of", "2024-12-31", "--reason", "REN", "--json"]),
        ("/api/check", ["check", db, "--json"]),
    ]
    for path, command in cases:
        assert server.get_json(path) == cli_json(*command), path
    for body, command in [({"employee": "1002", "dry_run": True}, ["--employee", "1002"]),
                          ({"global": True, "dry_run": True}, ["--global"])]:
        status, _, answer = server.request("POST", "/api/settle", body)
        assert status == 200
        assert json.loads(answer) == cli_json("settle", db, *command, "--dry-run", "--json")
    csv = server.request("GET", "/api/provision.csv?as_of=2024-12-31")
    assert csv[0] == 200 and "attachment" in csv[1]["Content-Disposition"]
    assert csv[2].decode() == run_cli("provision", db, "--as-of", "2024-12-31", "--csv").stdout


def test_bad_requests_are_clear_errors(server):
    cases = [
        ("GET", "/api/explain", None, 400),
        ("GET", "/api/explain?employee=1002&date=2024-02-30", None, 400),
        ("GET", "/api/explain?employee=NOBODY", None, 400),
        ("GET", "/api/employee?employee=NOBODY", None, 404),
        ("GET", "/api/headers?sort=salary", None, 400),
        ("GET", "/api/headers?limit=0", None, 400),
        ("GET", "/api/headers?offset=-1", None, 400),
        ("GET", "/api/provision", None, 400),
        ("GET", "/api/nothing", None, 404),
        ("POST", "/api/settle", {"global": True, "employee": "1002"}, 400),
        ("POST", "/api/settle", {"dry_run": "yes", "global": True}, 400),
        ("POST", "/api/settle", [1, 2], 400),
        ("POST", "/api/import?table=NOPE", b"a\n1\n", 400),
        ("POST", "/api/import?table=LQD&update=true", b"Empleado\n1\n", 400),
        ("POST", "/api/runs/current/cancel", {}, 409),
    ]
    for method, path, body, expected in cases:
        status, _, answer = server.request(method, path, body)
        assert status == expected, (path, answer)
        assert json.loads(answer)["error"], path


def test_headers_are_searched_sorted_and_paged(server):
    page = server.get_json("/api/headers?limit=4")
    assert page["total"] == 9 and len(page["headers"]) == 4
    assert [h["employee"] for h in page["headers"]] == ["1001", "1002", "1003", "1004"]
    second = server.get_json("/api/headers?limit=4&offset=4")
    assert [h["employee"] for h in second["headers"]] == ["1005", "1006", "1007", "1008"]
    desc = server.get_json("/api/headers?sort=employee&order=desc&limit=1")
    assert desc["headers"][0]["employee"] == "1009"
    byname = server.get_json("/api/headers?sort=name")
    names = [h["name"] for h in byname["headers"]]
    assert names == sorted(names)
    found = server.get_json("/api/headers?q=rojas")
    assert [h["employee"] for h in found["headers"]] == ["1002"]
    assert server.get_json("/api/headers?q=100")["total"] == 9
    assert server.get_json("/api/headers?q=%25")["total"] == 0  # a % is a character, not a wildcard
    pensioner = server.get_json("/api/headers?q=1005")["headers"][0]
    while pensioner["would_settle"] is None:  # check is still being worked out
        pensioner = server.get_json("/api/headers?q=1005")["headers"][0]
    assert pensioner["state"] == "pending" and pensioner["would_settle"] is False
    assert "pensioner" in pensioner["why_not"][0]


def test_settling_from_the_api_gives_the_database_of_the_command_line(server, payroll, tmp_path):
    reference = copy_db(payroll, tmp_path / "reference.db")
    status, _, body = server.request("POST", "/api/settle", {"employee": "1002", "dry_run": False})
    assert status == 200
    assert json.loads(body) == cli_json("settle", reference, "--employee", "1002", "--json")
    assert tables(payroll) == tables(reference)
    status, _, body = server.request("POST", "/api/settle", {"global": True})
    assert status == 200
    assert json.loads(body) == cli_json("settle", reference, "--global", "--json")
    assert tables(payroll) == tables(reference)
    file = server.get_json("/api/employee?employee=1002")
    assert file["headers"][0]["state"] == "settled" and len(file["headers"][0]["lines"]) == 10
    pdf = server.request("GET", "/api/statement?employee=1002&format=pdf")
    assert pdf[0] == 200 and pdf[2].startswith(b"%PDF")
    html = server.request("GET", "/api/statement?employee=1002")
    assert html[0] == 200 and "script-src" not in html[1]["Content-Security-Policy"]
    assert b"<script" not in html[2]


def test_a_second_run_is_refused_while_one_goes_on_and_a_stop_keeps_what_was_committed(tmp_path):
    db = tmp_path / "big.db"
    run_cli("gen", db, "--employees", "40", "--seed", "7")
    before = tables(db)
    reference = copy_db(db, tmp_path / "reference.db")
    run_cli("settle", reference, "--global", "--quiet", "--json")
    after = tables(reference)
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-3")
    env = {"FINIQUITO_TEST_HOLD": f"3:{fifo}", "FINIQUITO_TEST_BATCH": "1"}
    with Server(db, env=env) as server:
        status, headers, _ = server.request("POST", "/api/runs", {"global": True})
        assert status == 202
        held = wait_for_hold(fifo, 3)
        try:
            progress = server.get_json("/api/runs/current")
            assert progress["state"] == "running" and progress["done"] == 3 and progress["total"] == 40
            for method, path, body in [("POST", "/api/runs", {"global": True}),
                                       ("POST", "/api/settle", {"employee": "E0000010"}),
                                       ("POST", "/api/import?table=EMP", b"Empleado\nZ1\n")]:
                status, _, answer = server.request(method, path, body)
                assert status == 409, path
                assert "progress" in json.loads(answer)["error"]
            # Reading goes on meanwhile.
            assert server.get_json("/api/headers?limit=5")["total"] == 40
            server.send(signal.SIGTERM)
            server.wait_stderr("stopping")
        finally:
            os.close(held)
        code, err = server.stop()
    assert code == 0, err
    assert server.token not in err
    # The three headers done when the stop came are as a whole run leaves
    # them, with their lines; the others are untouched.
    stored = tables(db)
    assert stored["LQE"][:3] == after["LQE"][:3] and stored["LQE"][3:] == before["LQE"][3:]
    done = {row[0] for row in after["LQE"][:3]}
    assert sorted(stored["LQD"]) == sorted([l for l in after["LQD"] if l[0] in done] +
                                           [l for l in before["LQD"] if l[0] not in done])


def test_read_only_changes_nothing(payroll):
    before = tables(payroll)
    with Server(payroll, "--read-only") as server:
        assert server.get_json("/api/overview")["read_only"] is True
        for method, path, body in [("POST", "/api/settle", {"employee": "1002"}),
                                   ("POST", "/api/settle", {"global": True, "dry_run": False}),
                                   ("POST", "/api/runs", {"global": True}),
                                   ("POST", "/api/import?table=EMP", b"Empleado\nZ1\n")]:
            status, _, answer = server.request(method, path, body)
            assert status == 403, path
        assert server.request("POST", "/api/settle", {"employee": "1002", "dry_run": True})[0] == 200
        assert server.request("POST", "/api/runs", {"global": True, "dry_run": True})[0] == 202
    assert tables(payroll) == before


def test_import_shows_the_errors_by_line_and_loads_nothing_when_refused(server, payroll):
    before = tables(payroll)["EMP"]
    bad = "Empleado;Nombre;F_Ingreso\nN1;Ana;01/02/2020\nN2;Luis;31/02/2020\nN3;Eva;15/13/2020\n"
    status, _, body = server.request("POST", "/api/import?table=EMP&delimiter=%3B&date_format=dd%2Fmm%2Fyyyy&file=nuevos.csv",
                                     bad.encode())
    assert status == 400
    error = json.loads(body)["error"]
    assert error.startswith("nuevos.csv: 2 bad row(s), nothing was loaded")
    assert "line 3: column F_Ingreso" in error and "line 4: column F_Ingreso" in error and "line 2" not in error
    assert "/tmp/finiquito-import" not in error
    assert tables(payroll)["EMP"] == before
    good = "Empleado;Nombre;F_Ingreso\nN1;Ana;01/02/2020\nN2;José;1/3/2021\n".encode("cp1252")
    status, _, body = server.request(
        "POST", "/api/import?table=EMP&delimiter=%3B&date_format=dd%2Fmm%2Fyyyy&encoding=Windows-1252", good)
    assert status == 200 and json.loads(body)["rows"] == 2
    rows = {r[0]: r for r in tables(payroll)["EMP"]}
    assert rows["N2"][1] == "José"


def test_a_hostile_name_is_data(server, payroll):
    con = sqlite3.connect(payroll)
    con.execute("UPDATE EMP SET Nombre = '<script>alert(1)</script>' WHERE Empleado = '1003'")
    con.commit()
    con.close()
    assert server.get_json("/api/headers?q=1003")["headers"][0]["name"] == "<script>alert(1)</script>"
    page = server.request("GET", "/employee/%3Cscript%3E")[2].decode()
    assert "<script>alert" not in page
    for path in ("/", "/headers", "/employee/1003", "/run", "/liabilities", "/import"):
        status, headers, page = server.request("GET", path)
        assert status == 200
        csp = headers["Content-Security-Policy"]
        assert "script-src 'self'" in csp and "unsafe-inline" not in csp
        # Scripts only from the server's own file.
        assert page.decode().count("<script") == 1 and '<script src="/static/app.js"' in page.decode()


def test_readers_and_a_global_run_at_once(tmp_path):
    db = tmp_path / "many.db"
    run_cli("gen", db, "--employees", "300", "--seed", "3")
    reference = copy_db(db, tmp_path / "reference.db")
    failures = []
    done = threading.Event()
    with Server(db) as server:
        codes = [h["employee"] for h in server.get_json("/api/headers?limit=300")["headers"]]

        def reader(k):
            i = k
            while not done.is_set():
                for path in (f"/api/explain?employee={codes[i % len(codes)]}", f"/api/headers?limit=50&offset={i % 250}&q=E0"):
                    status, _, body = server.request("GET", path)
                    if status != 200:
                        failures.append((path, status, body))
                i += 7

        readers = [threading.Thread(target=reader, args=(k,)) for k in range(4)]
        for r in readers:
            r.start()
        try:
            status, _, body = server.request("POST", "/api/settle", {"global": True})
        finally:
            done.set()
            for r in readers:
                r.join()
        assert status == 200, body
    assert not failures, failures[:3]
    run_cli("settle", reference, "--global", "--quiet", "--json")
    assert tables(db) == tables(reference)


def test_tls_is_required_off_the_loopback_and_served_with_a_certificate(payroll, tmp_path):
    r = run_cli("serve", payroll, "--bind", "0.0.0.0", "--port", "0", check=False)
    assert r.returncode == 1 and "TLS" in r.stderr and r.stdout == ""
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=localhost"], check=True, capture_output=True)
    with Server(payroll, "--tls-cert", cert, "--tls-key", key) as server:
        assert server.address.startswith("https://")
        assert server.get_json("/api/overview")["employees"] == 9
        status, headers, _ = server.request("GET", f"/?token={server.token}", bearer=False)
        assert "Secure" in headers["Set-Cookie"]


def test_the_token_file_sets_the_token_and_the_token_is_never_logged(payroll, tmp_path):
    token_file = tmp_path / "token"
    token_file.write_text("a-token-of-our-own-0123456789\n")
    with Server(payroll, "--token-file", token_file) as server:
        assert server.token == "a-token-of-our-own-0123456789"
        server.request("GET", f"/?token={server.token}", bearer=False)
        server.request("GET", f"/headers?token={server.token}&q=x", bearer=False)
        server.request("GET", "/api/headers")
        code, err = server.stop(signal.SIGINT)
    assert code == 0
    assert "GET /headers 303" in err and server.token not in err
    token_file.write_text("short\n")
    r = run_cli("serve", payroll, "--port", "0", "--token-file", token_file, check=False)
    assert r.returncode == 1 and "16 to 256" in r.stderr


def test_openapi_describes_every_route(server):
    described = server.get_json("/api/openapi.json")
    assert described["openapi"].startswith("3.")
    for path in ("/api/headers", "/api/explain", "/api/settle", "/api/compare", "/api/provision", "/api/check",
                 "/api/runs", "/api/runs/current", "/api/runs/current/cancel", "/api/import", "/api/employee",
                 "/api/statement", "/api/overview", "/api/provision.csv", "/api/history", "/api/verify",
                 "/api/approve", "/api/reopen"):
        assert path in described["paths"], path


def test_a_reader_waits_for_another_program_holding_the_database(payroll):
    """An explanation that meets another program's lock on the database (a
    writer checkpointing its log as it closes) waits for it and says so,
    through the command line and through the server."""
    con = sqlite3.connect(payroll, isolation_level=None)
    con.execute("PRAGMA journal_mode=DELETE")
    with Server(payroll) as server:
        for through in ("command line", "server"):
            con.execute("BEGIN EXCLUSIVE")
            answer = {}
            if through == "command line":
                p = subprocess.Popen([CLI, "explain", payroll, "--employee", "1002", "--json"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                seen = ""
                while "waiting for another program writing to" not in seen:
                    line = p.stderr.readline()
                    assert line, "explain ended without waiting"
                    seen += line
                con.execute("ROLLBACK")
                out, err = p.communicate()
                assert p.returncode == 0, err
                answer["json"] = json.loads(out)
            else:
                t = threading.Thread(target=lambda: answer.update(r=server.request("GET", "/api/explain?employee=1002")))
                t.start()
                server.wait_stderr("waiting for another program writing to")
                con.execute("ROLLBACK")
                t.join()
                assert answer["r"][0] == 200, answer["r"]
                answer["json"] = json.loads(answer["r"][2])
            assert answer["json"]["employee"] == "1002" and answer["json"]["settled"]
    con.close()


def test_a_run_of_the_server_waits_for_one_of_the_command_line_and_says_so(tmp_path):
    db = tmp_path / "payroll.db"
    run_cli("gen", db, "--employees", "20", "--seed", "2")
    reference = copy_db(db, tmp_path / "reference.db")
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-2")
    env = dict(os.environ, FINIQUITO_TEST_HOLD=f"2:{fifo}")
    first = subprocess.Popen([CLI, "settle", db, "--global", "--quiet", "--json"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    held = wait_for_hold(fifo, 2)
    try:
        with Server(db) as server:
            assert server.request("POST", "/api/runs", {"global": True})[0] == 202
            server.wait_stderr("waiting for another run on")
            progress = server.get_json("/api/runs/current")
            assert progress["state"] == "waiting" and "waiting for another run on" in progress["waiting"]
            os.close(held)
            held = None
            assert first.wait(timeout=120) == 0
            while progress["state"] != "finished":
                progress = server.get_json("/api/runs/current")
            assert progress["status"] == 200 and progress["result"]["summary"]["headers_settled"] > 0
    finally:
        if held is not None:
            os.close(held)
        first.communicate()
    # The command line's run, then the server's over what it left: as two runs of the command line.
    run_cli("settle", reference, "--global", "--quiet")
    run_cli("settle", reference, "--global", "--quiet")
    assert tables(db) == tables(reference)


def test_killing_the_server_mid_run_loses_no_more_than_killing_the_command_line(tmp_path):
    db = tmp_path / "payroll.db"
    run_cli("gen", db, "--employees", "30", "--seed", "4")
    before = tables(db)
    reference = copy_db(db, tmp_path / "reference.db")
    run_cli("settle", reference, "--global", "--quiet")
    after = tables(reference)
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-5")
    server = Server(db, env={"FINIQUITO_TEST_HOLD": f"5:{fifo}", "FINIQUITO_TEST_BATCH": "2"})
    assert server.request("POST", "/api/runs", {"global": True})[0] == 202
    held = wait_for_hold(fifo, 5)
    server.proc.kill()
    server.proc.wait()
    os.close(held)
    server.stop()
    # Batches of two: the first four headers were committed, the fifth was not.
    stored = tables(db)
    assert stored["LQE"][:4] == after["LQE"][:4] and stored["LQE"][4:] == before["LQE"][4:]
    con = sqlite3.connect(db)
    assert con.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
    con.close()
    # A new run completes what the killed one left (the journal holds both runs).
    run_cli("settle", db, "--global", "--quiet")
    assert without_journal(tables(db)) == without_journal(after)
    assert len(tables(db)["JOURNAL"]) == 4 + len(after["JOURNAL"])


def test_a_second_signal_ends_the_server_at_once(tmp_path):
    db = tmp_path / "payroll.db"
    run_cli("gen", db, "--employees", "10", "--seed", "2")
    before = tables(db)
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-1")
    server = Server(db, env={"FINIQUITO_TEST_HOLD": f"1:{fifo}", "FINIQUITO_TEST_BATCH": "1"})
    assert server.request("POST", "/api/runs", {"global": True})[0] == 202
    held = wait_for_hold(fifo, 1)
    try:
        server.send(signal.SIGINT)
        server.wait_stderr("stopping")
        server.send(signal.SIGINT)
        assert server.proc.wait(timeout=120) == -signal.SIGINT
    finally:
        os.close(held)
        server.stop()
    # The employee being settled was not committed: nothing changed.
    assert tables(db)["LQE"] == before["LQE"]


def test_a_cancelled_run_answers_as_a_stopped_command_line_run(tmp_path):
    db = tmp_path / "payroll.db"
    run_cli("gen", db, "--employees", "12", "--seed", "3")
    fifo = str(tmp_path / "hold")
    os.mkfifo(fifo + "-4")
    with Server(db, env={"FINIQUITO_TEST_HOLD": f"4:{fifo}", "FINIQUITO_TEST_BATCH": "1"}) as server:
        assert server.request("POST", "/api/runs", {"global": True})[0] == 202
        held = wait_for_hold(fifo, 4)
        try:
            status, _, body = server.request("POST", "/api/runs/current/cancel", {})
            assert status == 200 and json.loads(body)["cancelled"] is True
        finally:
            os.close(held)
        progress = server.get_json("/api/runs/current")
        while progress["state"] != "finished":
            progress = server.get_json("/api/runs/current")
    result = progress["result"]
    assert result["stopped"].startswith("stopped at your request after 4 of 12 headers")
    settled = [row for row in tables(db)["LQE"] if row[2]]
    assert len(settled) == result["summary"]["headers_settled"] <= 4


def test_approve_history_verify_and_reopen(server, payroll):
    db = str(payroll)
    assert server.request("POST", "/api/settle", {"employee": "1002"})[0] == 200
    assert server.request("POST", "/api/approve", {"employee": "1002"})[0] == 400  # by whom?
    status, _, body = server.request("POST", "/api/approve", {"employee": "1002", "by": "Ana Ruiz"})
    assert status == 200, body
    approved = json.loads(body)["approved"]
    assert [(a["employee"], a["date"], a["by"]) for a in approved] == [("1002", "2024-05-15", "Ana Ruiz")]
    assert server.get_json("/api/history?employee=1002") == cli_json("history", db, "--employee", "1002", "--json")
    assert server.get_json("/api/verify") == cli_json("verify", db, "--json")
    assert server.get_json("/api/verify?employee=1002") == cli_json("verify", db, "--employee", "1002", "--json")
    status, _, body = server.request("POST", "/api/approve", {"employee": "1002", "by": "Ana Ruiz"})
    assert status == 400 and json.loads(body)["error"]  # already approved
    status, _, body = server.request("POST", "/api/reopen", {"employee": "1002", "reason": "salario corregido",
                                                             "by": "Luis Paz"})
    assert status == 200, body
    entries = server.get_json("/api/history?employee=1002")
    assert entries == cli_json("history", db, "--employee", "1002", "--json")
    assert "serve: settle --employee 1002" in json.dumps(entries)
