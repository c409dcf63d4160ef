"""What the tests of the Python module share: the command line that the
build made, the demo payroll, and the JSON of the command line."""

import json
import os
import shutil
import sqlite3
import subprocess
from decimal import Decimal
from pathlib import Path

import pytest

CLI = os.environ.get("FINIQUITO_CLI", "finiquito")
SOURCE_DIR = Path(os.environ.get("FINIQUITO_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def cli(*args, env=None, check=True):
    """Runs the command line; its result (returncode, stdout, stderr)."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, env=env)
    if check and done.returncode != 0:
        raise AssertionError(f"finiquito {' '.join(map(str, args))} failed: {done.stderr}")
    return done


def cli_json(*args):
    """The JSON a command prints, its numbers as Decimal."""
    return json.loads(cli(*args).stdout, parse_float=Decimal)


def rows(database, table):
    with sqlite3.connect(database) as db:
        return db.execute(f"SELECT COUNT(*) FROM {table}").fetchone()[0]


@pytest.fixture
def demo(tmp_path):
    """A fresh demo payroll."""
    path = tmp_path / "demo.db"
    cli("demo", path)
    return path


@pytest.fixture
def demo_copy(demo, tmp_path):
    """A second copy of the demo payroll, for the command line."""
    path = tmp_path / "copy.db"
    shutil.copyfile(demo, path)
    return path


PG_BIN = Path(os.environ.get("FINIQUITO_PG_BIN", "/usr/lib/postgresql/15/bin"))


class PgCluster:
    """A throwaway PostgreSQL cluster (scripts/pg-cluster.sh hold): a socket
    in its own folder, no TCP address. The script keeps it while this
    process holds its standard input, and stops it and deletes the folder
    once that closes, also when the tests die."""

    def __init__(self):
        # The server's programs must not load the sanitizer's runtime.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self._holder = subprocess.Popen(
            ["bash", str(SOURCE_DIR / "scripts" / "pg-cluster.sh"), "hold"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        self.folder = self._holder.stdout.readline().strip()
        if not self.folder.startswith("/"):
            self.stop()
            raise RuntimeError("the PostgreSQL test cluster did not start")
        self._env = env
        self._databases = 0

    def uri(self, database="postgres", user="postgres"):
        return f"postgresql:///{database}?host={self.folder}&user={user}"

    def new_database(self):
        """A new empty database; its URI."""
        self._databases += 1
        name = f"py{self._databases}"
        subprocess.run([str(PG_BIN / "createdb"), "-h", self.folder, "-U", "postgres", "-T", "template0",
                        "-E", "UTF8", name], check=True, env=self._env, capture_output=True)
        return self.uri(name)

    def sql(self, database_uri, statement):
        """The first column of the first row of a statement, as text."""
        done = subprocess.run(["psql", "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-c", statement, database_uri],
                              check=True, env=self._env, capture_output=True, text=True)
        return done.stdout.strip()

    def halt(self):
        subprocess.run(["bash", str(SOURCE_DIR / "scripts" / "pg-cluster.sh"), "halt", self.folder],
                       check=True, env=self._env)

    def launch(self):
        subprocess.run(["bash", str(SOURCE_DIR / "scripts" / "pg-cluster.sh"), "launch", self.folder],
                       check=True, env=self._env)

    def stop(self):
        if self._holder.stdin:
            self._holder.stdin.close()
        self._holder.wait()


@pytest.fixture(scope="session")
def pg_cluster():
    """One cluster for the session's tests, always stopped at its end."""
    cluster = PgCluster()
    try:
        yield cluster
    finally:
        cluster.stop()


@pytest.fixture
def server_demo(pg_cluster, demo):
    """The demo payroll on two new databases of the cluster: their URIs."""
    uris = [pg_cluster.new_database(), pg_cluster.new_database()]
    for uri in uris:
        cli("copy", demo, uri)
    return uris
