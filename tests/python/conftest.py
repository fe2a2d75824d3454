"""Fixtures of the Python package's tests. ctest sets PYTHONPATH to the assembled package and
VIREO_EXE to the built command line."""

import os
import shutil
from pathlib import Path

import pytest

import vireo

DATA = Path(__file__).resolve().parents[1] / "data"


@pytest.fixture(scope="session")
def vireo_exe():
    exe = os.environ.get("VIREO_EXE") or shutil.which("vireo")
    if not exe:
        pytest.fail("VIREO_EXE names no vireo executable")
    return exe


@pytest.fixture(scope="session")
def photo():
    """A 451 x 300 photograph."""
    return vireo.read(str(DATA / "chelsea.png"))


@pytest.fixture(scope="session")
def small(photo):
    """A 40 x 32 crop with fur and edges: small enough for every filter, busy enough for ties."""
    return photo[100:132, 180:220].copy()
