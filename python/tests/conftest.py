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
