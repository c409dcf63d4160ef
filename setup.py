"""Builds the Python module finiquito with the project's CMake: the shared
library, the native module and the translations go into the package, which
finds them beside itself. See docs/embedding.md."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(finiquito VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        package = target.parent
        with tempfile.TemporaryDirectory(prefix="finiquito-build-") as work:
            configure = [
                "cmake", "-S", str(SOURCE), "-B", work, "-DCMAKE_BUILD_TYPE=Release",
                "-DFINIQUITO_TESTS=OFF", "-DFINIQUITO_BENCHMARKS=OFF", "-DFINIQUITO_PYTHON=ON",
                f"-DPython_EXECUTABLE={sys.executable}",
            ]
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            subprocess.run(configure, check=True)
            jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
            subprocess.run(["cmake", "--build", work, "--target", "finiquito_python", "-j", jobs], check=True)
            built = Path(work)
            package.mkdir(parents=True, exist_ok=True)
            module = next((built / "python" / "finiquito").glob("_finiquito*.so"))
            shutil.copy2(module, target)
            # The shared library under its soname, and the catalogues.
            library = max(built.glob("libfiniquito.so.*.*.*"), key=lambda p: len(p.name))
            soname = re.sub(r"\.[0-9]+$", "", library.name)
            shutil.copy2(library, package / soname)
            locale = package / "locale"
            if locale.exists():
                shutil.rmtree(locale)
            shutil.copytree(built / "locale", locale)


setup(
    name="finiquito",
    version=project_version(),
    packages=["finiquito"],
    package_dir={"": "python"},
    ext_modules=[Extension("finiquito._finiquito", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
