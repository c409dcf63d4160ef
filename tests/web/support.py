"""The built finiquito serving a payroll, and what the tests ask of it."""
import http.client
import json
import os
import re
import selectors
import shutil
import signal
import sqlite3
import ssl
import subprocess
import time

# The texts the tests read are the English ones, whatever the locale.
os.environ["LC_ALL"] = "C"
CLI = os.environ.get("FINIQUITO_CLI", "finiquito")
# Every wait is bounded; none depends on how fast the machine is.
START_LIMIT = 120


def run_cli(*args, env=None, check=True):
    r = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, env=env)
    if check and r.returncode not in (0, 3):
        raise AssertionError(f"finiquito {' '.join(map(str, args))}: {r.returncode}\n{r.stderr}")
    return r


def cli_json(*args):
    return json.loads(run_cli(*args).stdout)


class Server:
    """`finiquito serve DB --port 0 ...` with its address read from stdout."""

    def __init__(self, db, *args, env=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.db = str(db)
        self.err_seen = ""
        self.signalled = False
        self.proc = subprocess.Popen([CLI, "serve", self.db, "--port", "0", *map(str, args)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env)
        line = self._first_line()
        m = re.fullmatch(r"(https?)://([^/]+):(\d+)/\?token=(\S+)", line)
        assert m, f"not an address: {line!r}"
        self.scheme, self.host, self.port, self.token = m.group(1), m.group(2), int(m.group(3)), m.group(4)
        self.address = line
        self.base = f"{self.scheme}://127.0.0.1:{self.port}"

    def _first_line(self):
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + START_LIMIT
        data = b""
        while b"\n" not in data:
            left = deadline - time.monotonic()
            if left <= 0 or not sel.select(left):
                self.proc.kill()
                raise AssertionError("the server printed no address")
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                err = self.proc.stderr.read().decode()
                raise AssertionError(f"the server ended: {self.proc.wait()} {err}")
            data += chunk
        return data.split(b"\n")[0].decode()

    def connection(self, timeout=300):
        if self.scheme == "https":
            ctx = ssl.create_default_context()
            ctx.check_hostname = False
            ctx.verify_mode = ssl.CERT_NONE
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=ctx)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, bearer=True, host=None):
        """(status, headers, body bytes) of one request."""
        h = {"Host": host if host is not None else f"127.0.0.1:{self.port}"}
        if bearer:
            h["Authorization"] = f"Bearer {self.token}"
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def get_json(self, path, **kw):
        status, _, body = self.request("GET", path, **kw)
        assert status == 200, (status, body)
        return json.loads(body)

    def wait_stderr(self, text):
        """Reads stderr until it holds `text` (what was read is kept for stop())."""
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stderr, selectors.EVENT_READ)
        deadline = time.monotonic() + START_LIMIT
        while text not in self.err_seen:
            left = deadline - time.monotonic()
            if left <= 0 or not sel.select(left):
                raise AssertionError(f"the server never said {text!r}")
            chunk = os.read(self.proc.stderr.fileno(), 4096)
            if not chunk:
                raise AssertionError(f"the server ended without saying {text!r}")
            self.err_seen += chunk.decode(errors="replace")

    def send(self, sig):
        """Sends the server a signal (stop() then sends none: a second one
        would end it at once)."""
        self.signalled = True
        self.proc.send_signal(sig)

    def stop(self, sig=signal.SIGTERM):
        """Stops the server; its exit status and stderr."""
        if self.proc.stdout.closed:
            return self.proc.returncode, self.err_seen
        if self.proc.poll() is None and not self.signalled:
            self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout=START_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise
        err = self.err_seen = self.err_seen + self.proc.stderr.read().decode()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code, err

    def __enter__(self):
        return self

    def __exit__(self, kind, *exc):
        if self.proc.poll() is None or not self.proc.stdout.closed:
            code, err = self.stop()
            # A server that ended badly (a sanitizer's report, a crash) fails the test.
            if kind is None:
                assert code == 0, err
                assert "Sanitizer" not in err and "runtime error:" not in err, err
        return False


def demo(path):
    run_cli("demo", path)
    return path


def copy_db(src, dest):
    shutil.copyfile(src, dest)
    for suffix in ("-wal", "-shm"):
        if os.path.exists(str(src) + suffix):
            shutil.copyfile(str(src) + suffix, str(dest) + suffix)
    return dest


# What the journal says of an entry besides when, by which run and command,
# and its chain's hashes (which differ between any two runs).
JOURNAL_CONTENT = "Secuencia, Usuario, Version, Accion, Empleado, Fecha, Entradas, Antes, Despues, Por, Nota, Explicacion"


def tables(path):
    """Every table of the database, its rows in file order (of the journal,
    what each entry says)."""
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        names = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")]
        return {n: con.execute(f'SELECT {JOURNAL_CONTENT if n == "JOURNAL" else "*"} FROM "{n}" ORDER BY rowid').fetchall()
                for n in names}
    finally:
        con.close()


def wait_for_hold(fifo, point, limit=START_LIMIT):
    """Waits until the run is held at `point` (its FIFO has a reader); the
    open FIFO, whose closing lets the run go on."""
    path = f"{fifo}-{point}"
    deadline = time.monotonic() + limit
    while True:
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            if time.monotonic() > deadline:
                raise AssertionError(f"the run was never held at {point}")
            time.sleep(0.01)


def without_journal(t):
    """The tables but the journal: what two histories of runs that end alike share."""
    return {name: rows for name, rows in t.items() if name != "JOURNAL"}
