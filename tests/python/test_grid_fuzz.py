"""The grid reader under generated input: whatever bytes or JSON a grid file holds, reading it
gives a grid or one GridError of one line, never another exception. The examples come from a
fixed seed, so every run tries the same ones."""

import json
import string

import numpy
import pytest

import vireo

hypothesis = pytest.importorskip("hypothesis", reason="python3-hypothesis is not installed")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

from vireo.experiment.grid import Grid, GridError, load_grid  # noqa: E402

FUZZ = settings(
    max_examples=400,
    derandomize=True,
    deadline=None,
    database=None,
    suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow],
)

VALID = {
    "images": ["a.png"],
    "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
    "seeds": 2,
    "filters": [{"filter": "vmf", "norm": [1, 2], "mask": 3}, {"filter": "amf"}],
    "lab": True,
    "tables": [{"name": "t", "noise": 0, "level": 10, "seed": 0}],
}

# Any JSON value: numbers at the edges of every range the grid checks, strings that look like
# keys, model names and file names, and nesting.
SCALARS = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(min_value=-(2**70), max_value=2**70),
    st.sampled_from([0, 1, -1, 3, 4, 99, 100, 0xFFFFFFFF, 0x100000000, 10**9, 2**63]),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(alphabet=string.printable, max_size=12),
    st.sampled_from(["a.png", "../a.png", "/dev/zero", "gaussian", "impulsive", "vmf", "amf", "norm", "mask", ""]),
)
VALUES = st.recursive(
    SCALARS,
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.sampled_from(sorted(VALID) + ["x"]), inner, max_size=4),
    max_leaves=12,
)


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("grid")
    vireo.write(numpy.full((8, 9, 3), 120, numpy.uint8), str(folder / "a.png"))
    return folder


def read(folder, data):
    (folder / "grid.json").write_bytes(data)
    try:
        grid = load_grid(folder / "grid.json")
    except GridError as e:
        assert str(e) and "\n" not in str(e).strip(), repr(str(e))
        return None
    assert isinstance(grid, Grid)
    return grid


def test_the_unchanged_grid_is_read(folder):
    grid = read(folder, json.dumps(VALID).encode())
    assert grid is not None and len(grid.seeds) == 2


@FUZZ
@given(data=st.binary(max_size=300))
def test_any_bytes_give_a_grid_or_one_grid_error(folder, data):
    read(folder, data)


@FUZZ
@given(key=st.sampled_from(sorted(VALID) + ["unknown"]), value=VALUES)
def test_any_value_in_any_place_gives_a_grid_or_one_grid_error(folder, key, value):
    read(folder, json.dumps(dict(VALID, **{key: value})).encode())


@FUZZ
@given(noise=VALUES, flt=VALUES)
def test_any_noise_or_filter_entry_gives_a_grid_or_one_grid_error(folder, noise, flt):
    read(folder, json.dumps(dict(VALID, noise=[noise], filters=[flt])).encode())


@FUZZ
@given(text=st.text(max_size=200))
def test_mutilated_grid_text_gives_a_grid_or_one_grid_error(folder, text):
    valid = json.dumps(VALID)
    cut = len(text) % (len(valid) + 1)
    read(folder, (valid[:cut] + text + valid[cut:]).encode())
