import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD = Path(os.environ["VIREO_BUILD_DIR"])
SOURCE = Path(os.environ["VIREO_SOURCE_DIR"])
VERSION = os.environ["VIREO_VERSION"]
WORKBENCH = os.environ["VIREO_WORKBENCH"] == "1"


def run(*command, **kwargs):
    """Runs a command; its output, or a failure that shows what it printed."""
    result = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{command} exited {result.returncode}:\n{result.stdout}\n{result.stderr}"
    return result.stdout


def import_vireo(path, cwd):
    """Imports vireo from `path` alone (never the build or source tree), runs a 3 x 3 vector
    median over a small image, and says where the package came from and its version."""
    code = ("import numpy, vireo; "
            "img = numpy.arange(5 * 4 * 3, dtype=numpy.uint8).reshape(5, 4, 3); "
            "out = vireo.vmf(img, norm=0, mask=1); "
            "assert out.shape == img.shape and out.dtype == numpy.uint8; "
            "print(vireo.__file__); print(vireo.__version__)")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(path)
    out = run(sys.executable, "-c", code, cwd=cwd, env=env)
    file, version = out.split()
    return Path(file), version


@pytest.fixture
def outside(tmp_path):
    """A working folder outside the source and build trees."""
    folder = tmp_path / "elsewhere"
    folder.mkdir()
    return folder
