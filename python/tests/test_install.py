"""The module installs from the source tree with pip into a virtual
environment that sees the system's packages (Debian's Python is externally
managed; pybind11 and setuptools come from Debian), and the installed copy
works on its own, away from the build folder."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from conftest import SOURCE_DIR, cli


def test_pip_installs_the_module_from_the_source_tree(tmp_path):
    # A copy of the source tree, so that the build leaves the tree as it is.
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR, source, ignore=shutil.ignore_patterns("build*", ".git", "__pycache__", "*.egg-info"))
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD", "ASAN_OPTIONS")}
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    venv = tmp_path / "venv"
    python = os.environ.get("FINIQUITO_PYTHON", sys.executable)
    subprocess.run([python, "-m", "venv", "--system-site-packages", str(venv)], check=True, env=env)
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", str(source)],
                         capture_output=True, text=True, env=env)
    assert pip.returncode == 0, pip.stdout[-4000:] + pip.stderr[-4000:]

    demo = tmp_path / "demo.db"
    cli("demo", demo)
    check = (
        "import finiquito, sys\n"
        "print(finiquito.__file__)\n"
        "r = finiquito.open(sys.argv[1]).settle('1001', dry_run=True)\n"
        "print(r.summary.headers_settled, r.headers[0].lines[0].amount)\n"
    )
    done = subprocess.run([str(venv / "bin" / "python"), "-c", check, str(demo)], capture_output=True, text=True,
                          env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    where, figures = done.stdout.splitlines()
    assert Path(where).is_relative_to(venv), where
    assert figures == "1 25650336.0"
    # Its messages in Spanish, from the catalogue installed beside it.
    spanish = dict(env, LANG="es_CO.UTF-8", LC_ALL="", LC_MESSAGES="")
    done = subprocess.run([str(venv / "bin" / "python"), "-c",
                           "import finiquito\nfiniquito.set_language()\ntry:\n  finiquito.open('missing.db')\n"
                           "except finiquito.Error as e:\n  print(e)\n"],
                          capture_output=True, text=True, env=spanish, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "la base de datos missing.db no existe\n", done.stdout
