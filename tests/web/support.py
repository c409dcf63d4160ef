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


PG_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "pg-cluster.sh")


class PgCluster:
    """A throwaway PostgreSQL cluster (`scripts/pg-cluster.sh hold`): a Unix
    socket in its own folder, no TCP address. It lives while this process
    holds the script's standard input: close() stops and deletes it, and so
    does the end of the test process, however it ends."""

    def __init__(self):
        self.proc = subprocess.Popen(["bash", PG_SCRIPT, "hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + START_LIMIT
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not sel.select(left):
                self.close()
                raise AssertionError("the PostgreSQL test cluster did not start")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                self.close()
                raise AssertionError(f"the PostgreSQL test cluster did not start ({PG_SCRIPT} hold)")
            line += chunk
        self.folder = line.decode().strip()
        self.databases = 0

    def close(self):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            self.proc.wait(timeout=START_LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()

    def uri(self, db="postgres", user="postgres", password=None):
        who = f"{user}:{password}@" if password else ""
        tail = "" if password else f"&user={user}"
        return f"postgresql://{who}/{db}?host={self.folder}{tail}"

    def sql(self, db, statements):
        """Runs statements as the superuser: the rows printed, one a line, columns split by |."""
        r = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", self.uri(db), "-c", statements],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        return r.stdout

    def new_database(self, payroll=None):
        """A new empty database, or one holding a copy of the payroll file; its URI."""
        self.databases += 1
        name = f"w{self.databases}"
        self.sql("postgres", f"CREATE DATABASE \"{name}\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
        uri = self.uri(name)
        if payroll is not None:
            run_cli("copy", payroll, uri)
        return uri

    def holder(self, db):
        """A session of its own on the database (psql, fed line by line)."""
        return PgSession(self.uri(db))


class PgSession:
    def __init__(self, uri):
        self.proc = subprocess.Popen(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", uri],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def run(self, statement):
        """Runs one statement and waits until it is done."""
        # Ended by its semicolon: psql runs it before the \echo.
        self.proc.stdin.write(statement.rstrip().rstrip(";") + ";\n\\echo done\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            assert line, "the session ended"
            if line.strip() == "done":
                return

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=START_LIMIT)
        self.proc.stdout.close()


def server_tables(uri, tmp):
    """The tables of a database on the server as tables() reads a file (a
    copy into a file, rowids kept), the journal's and the approvals' read on
    the server."""
    path = os.path.join(str(tmp), f"copy-{time.monotonic_ns()}.db")
    run_cli("copy", uri, path)
    try:
        t = tables(path)
    finally:
        os.remove(path)
    cols = ", ".join(f'"{c.strip()}"' for c in JOURNAL_CONTENT.split(","))
    db = uri.split("///")[1].split("?")[0]
    folder = uri.split("host=")[1].split("&")[0]
    def psql(statement):
        r = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                            f"postgresql:///{db}?host={folder}&user=postgres", "-c", statement],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        return r.stdout.splitlines()
    has = set(psql("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()"))
    t["JOURNAL"] = psql(f'SELECT {cols} FROM "JOURNAL" ORDER BY "Secuencia"') if "JOURNAL" in has else []
    t["APROBADO"] = psql('SELECT "Empleado", "Fecha", "Por" FROM "APROBADO" ORDER BY 1, 2') if "APROBADO" in has else []
    return t
