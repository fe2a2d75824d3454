"""The Python package's build for pip (pyproject.toml): CMake builds the engine's extension and
the type stub, and installs the package into the wheel's folder.

CMAKE_ARGS adds options to the configure step (a compiler launcher, another build type);
CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(\s*VireoLab\s+VERSION\s+([0-9.]+)", text).group(1)


class CompiledDistribution(Distribution):
    """The package holds a compiled extension, so its wheel is for this platform and interpreter."""

    def has_ext_modules(self):
        return True


class CMakeBuild(build_ext):
    def run(self):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        package_dir = Path(self.build_lib).resolve()
        configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir),
                     "-DVIREO_BUILD_GUI=OFF", "-DVIREO_BUILD_TESTS=OFF", "-DVIREO_BUILD_PYTHON=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}", f"-DVIREO_PYTHON_INSTALL_DIR={package_dir}"]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "vireo_python", "vireo_python_stubs"],
                       check=True)
        subprocess.run(["cmake", "--install", str(build_dir), "--component", "python", "--strip"], check=True)


setup(
    version=project_version(),
    distclass=CompiledDistribution,
    cmdclass={"build_ext": CMakeBuild},
    # CMake installs the whole package; setuptools is not to look for one among the sources.
    packages=[],
    py_modules=[],
    # The CMake build folders are build*/ already.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
