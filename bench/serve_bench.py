#!/usr/bin/env python3
"""The workbench's response times, and a Global run among many readers.

    python3 bench/serve_bench.py --cli build/finiquito [--employees 100000]
        [--run-employees 20000] [--requests 200] [--dir D]

1. On a payroll of --employees employees (`finiquito gen`), `finiquito serve`
   answers the headers list (a page of 50 at a random place, sorted by code,
   name or date), an employee page (the page and its data, /employee/CODE
   and /api/employee) and an explanation (/api/explain) to 1 client and to
   32 clients at once, each client on its own connection; it prints the
   median and the 95th percentile of each.
2. On a payroll of --run-employees employees, 32 clients read explanations and
   the headers list while another client's Global run (POST /api/settle)
   commits; it prints the errors (there must be none), how long the run took
   and what the readers waited, and compares the database with the same run
   from the command line on a copy (they must be the same).

A benchmark, not a test: the figures depend on the machine.
"""
import argparse
import http.client
import json
import os
import random
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def gen(cli, path, employees):
    if not os.path.exists(path):
        subprocess.run([cli, "gen", path, "--employees", str(employees), "--seed", "1"], check=True,
                       stderr=subprocess.DEVNULL)


class Served:
    def __init__(self, cli, db):
        self.proc = subprocess.Popen([cli, "serve", db, "--port", "0"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        m = re.fullmatch(r"http://[^:]+:(\d+)/\?token=(\S+)", self.proc.stdout.readline().strip())
        self.port, self.token = int(m.group(1)), m.group(2)

    def client(self):
        return Client(self.port, self.token)

    def stop(self):
        self.proc.terminate()
        return self.proc.wait()


class Client:
    """One browser's connection, kept alive."""

    def __init__(self, port, token):
        self.port, self.token = port, token
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=3600)

    def get(self, path, method="GET", body=None):
        headers = {"Authorization": f"Bearer {self.token}", "Host": f"127.0.0.1:{self.port}"}
        if body is not None:
            headers["Content-Type"] = "application/json"
        for attempt in (0, 1):
            try:
                self.conn.request(method, path, body=body, headers=headers)
                r = self.conn.getresponse()
                data = r.read()
                return r.status, data
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # The server closed a kept-alive connection: a new one.
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=3600)
                if attempt:
                    raise


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def timed(client, paths):
    start = time.perf_counter()
    for p in paths:
        status, body = client.get(p)
        if status != 200:
            raise RuntimeError(f"{p}: {status} {body[:200]!r}")
    return time.perf_counter() - start


def measure(served, codes, clients, per_client):
    kinds = {
        "headers list": lambda r: [f"/api/headers?limit=50&offset={r.randrange(0, len(codes) - 50)}"
                                   f"&sort={r.choice(['employee', 'name', 'date'])}"],
        "employee page": lambda r: (lambda c: [f"/employee/{c}", f"/api/employee?employee={c}"])(r.choice(codes)),
        "explanation": lambda r: [f"/api/explain?employee={r.choice(codes)}"],
    }
    results = {}
    for name, paths in kinds.items():
        times = []
        lock = threading.Lock()

        def work(k):
            r = random.Random(k)
            c = served.client()
            mine = [timed(c, paths(r)) for _ in range(per_client)]
            with lock:
                times.extend(mine)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        results[name] = (statistics.median(times) * 1000, percentile(times, 95) * 1000, len(times))
    return results


def table_rows(path, name):
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return con.execute(f'SELECT * FROM "{name}" ORDER BY rowid').fetchall()
    finally:
        con.close()


def run_among_readers(cli, db, readers=32):
    reference = db + ".reference"
    shutil.copyfile(db, reference)
    served = Served(cli, db)
    codes = [h["employee"] for h in json.loads(served.client().get("/api/headers?limit=500")[1])["headers"]]
    errors, waits = [], []
    done = threading.Event()

    def reader(k):
        r = random.Random(k)
        c = served.client()
        while not done.is_set():
            for p in (f"/api/explain?employee={r.choice(codes)}",
                      f"/api/headers?limit=50&offset={r.randrange(0, 19000)}&q=E00"):
                start = time.perf_counter()
                status, body = c.get(p)
                waits.append((p.split("?")[0], time.perf_counter() - start))
                if status != 200:
                    errors.append((p, status, body[:200]))

    threads = [threading.Thread(target=reader, args=(k,)) for k in range(readers)]
    for t in threads:
        t.start()
    start = time.perf_counter()
    status, body = served.client().get("/api/settle", "POST", json.dumps({"global": True}))
    seconds = time.perf_counter() - start
    done.set()
    for t in threads:
        t.join()
    served.stop()
    if status != 200:
        errors.append(("/api/settle", status, body[:200]))
    start = time.perf_counter()
    subprocess.run([cli, "settle", reference, "--global", "--quiet", "--json"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cli_seconds = time.perf_counter() - start
    same = all(table_rows(db, t) == table_rows(reference, t) for t in ("LQE", "LQD"))
    return errors, seconds, cli_seconds, waits, same


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--cli", required=True)
    a.add_argument("--employees", type=int, default=100_000)
    a.add_argument("--run-employees", type=int, default=20_000)
    a.add_argument("--requests", type=int, default=200, help="requests of each kind for one client")
    a.add_argument("--dir", default=None)
    o = a.parse_args()
    folder = o.dir or tempfile.mkdtemp(prefix="serve-bench-")
    big = os.path.join(folder, f"payroll-{o.employees}.db")
    gen(o.cli, big, o.employees)
    served = Served(o.cli, big)
    codes = [h["employee"] for h in json.loads(served.client().get(f"/api/headers?limit=500&offset={o.employees // 2}")[1])["headers"]]
    served.client().get("/api/headers?limit=1")  # the first check of the payroll starts
    print(f"payroll of {o.employees:,} employees")
    print(f"{'':16} {'clients':>7} {'requests':>8} {'median ms':>10} {'p95 ms':>8}")
    for clients, per_client in ((1, o.requests), (32, max(o.requests // 8, 5))):
        for name, (median, p95, n) in measure(served, codes, clients, per_client).items():
            print(f"{name:16} {clients:7} {n:8} {median:10.1f} {p95:8.1f}")
    served.stop()

    db = os.path.join(folder, f"run-{o.run_employees}.db")
    if os.path.exists(db):
        os.remove(db)
    gen(o.cli, db, o.run_employees)
    errors, seconds, cli_seconds, waits, same = run_among_readers(o.cli, db)
    print(f"\nGlobal run over {o.run_employees:,} employees with 32 readers: {seconds:.1f} s "
          f"(the command line alone: {cli_seconds:.1f} s); {len(waits):,} reads, {len(errors)} errors; "
          f"database {'the same as' if same else 'DIFFERENT from'} the command line's")
    for kind in ("/api/headers", "/api/explain"):
        w = [s for k, s in waits if k == kind]
        if w:
            print(f"  {kind}: {len(w):,} answered, median {statistics.median(w) * 1000:.1f} ms, "
                  f"p95 {percentile(w, 95) * 1000:.1f} ms, longest {max(w):.1f} s")
    for e in errors[:5]:
        print("  error:", e)
    if not o.dir:
        shutil.rmtree(folder)
    return 0 if same and not errors else 1


if __name__ == "__main__":
    sys.exit(main())
