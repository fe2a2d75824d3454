"""The declared operations: every case of tests/data/operation_cases.txt through the command line
and through Python, byte for byte; the functions' signatures, docstrings and errors; the README's
table of operations."""

import inspect
import re
import shlex
import subprocess
from pathlib import Path

import numpy
import pytest

import vireo
from vireo.experiment.grid import filters_markdown

from conftest import DATA

ROOT = Path(__file__).resolve().parents[2]
BY_NAME = {op["name"]: op for op in vireo.OPERATIONS}


def read_cases():
    cases = []
    for line in (DATA / "operation_cases.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, _, options = line.partition(":")
        cases.append((name.strip(), shlex.split(options)))
    return cases


CASES = read_cases()

KERNEL_TEXT = "3 4 0\n0 1 0\n1 -1 1\n0 2 0\n"


def keyword_arguments(op, options, other, kernel_file):
    """The Python keywords of a case's command-line options, read by the declaration."""
    params = {p["key"]: p for p in op["params"]}
    kwargs = {}
    words = iter(options)
    for word in words:
        key = word[2:]
        if key.startswith("no-") and key[3:] in params:
            kwargs[params[key[3:]]["name"]] = False
            continue
        p = params[key]
        if p["kind"] == "flag":
            kwargs[p["name"]] = True
            continue
        value = next(words)
        kind = p["kind"]
        if kind == "int":
            value = int(value)
        elif kind == "real":
            value = float(value)
        elif kind in ("size", "rect"):
            value = tuple(int(v) for v in value.split(","))
        elif kind == "image":
            value = other
        elif kind == "kernel":
            value = kernel_file if value == "KERNEL" else value
        elif kind == "marks":
            kwargs.setdefault(p["name"], []).append(tuple(float(v) for v in value.split(",")))
            continue
        kwargs[p["name"]] = value
    return kwargs


@pytest.fixture(scope="module")
def inputs(tmp_path_factory, photo):
    folder = tmp_path_factory.mktemp("operations")
    image = photo[100:132, 180:220].copy()
    other = photo[10:30, 50:80].copy()
    vireo.write(image, folder / "in.png")
    vireo.write(other, folder / "other.png")
    (folder / "kernel.txt").write_text(KERNEL_TEXT)
    return folder, image, other


def test_every_operation_has_a_case():
    assert sorted(set(BY_NAME)) == sorted({name for name, _ in CASES}), "each operation needs a row"
    assert len(BY_NAME) == len(vireo.OPERATIONS), "operation names must be unique"


@pytest.mark.parametrize("name, options", CASES, ids=[f"{n} {' '.join(o)}".strip() for n, o in CASES])
def test_command_line_and_python_agree(vireo_exe, inputs, tmp_path, name, options):
    folder, image, other = inputs
    op = BY_NAME[name]
    kwargs = keyword_arguments(op, options, other, folder / "kernel.txt")
    before = image.copy()
    from_python = getattr(vireo, op["python_name"])(image, **kwargs)

    words = [w.replace("OTHER", str(folder / "other.png")).replace("KERNEL", str(folder / "kernel.txt")) for w in options]
    command = {"image": ["image", name], "effect": ["effect", name], "command": [name]}[op["group"]]
    outputs = {"image": 1, "three_images": 3}.get(op["output"], 0)
    files = [tmp_path / f"out{i}.png" for i in range(outputs)]
    extra_files = {e["name"]: tmp_path / f"extra-{e['name']}.png" for e in op["extras"] if e["kind"] == "image"}
    for key, path in extra_files.items():
        words += [f"--{key}", str(path)]
    done = subprocess.run(
        [vireo_exe, *command, str(folder / "in.png"), *map(str, files), *words], capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr

    if op["extras"]:
        from_python, extras = from_python
        assert set(extras) == {e["name"] for e in op["extras"]}
        for key, path in extra_files.items():
            numpy.testing.assert_array_equal(vireo.read(path), extras[key])
        printed = dict(line.split(" ") for line in done.stdout.splitlines())
        for e in op["extras"]:
            if e["kind"] == "number":
                assert float(printed[e["name"]]) == extras[e["name"]]
    if op["output"] == "image":
        assert from_python.dtype == numpy.uint8 and from_python.shape[2] == 3
        numpy.testing.assert_array_equal(vireo.read(files[0]), from_python)
    elif op["output"] == "three_images":
        assert len(from_python) == 3
        for f, part in zip(files, from_python):
            numpy.testing.assert_array_equal(vireo.read(f), part)
    elif op["output"] == "number":
        assert int(done.stdout) == from_python
    else:
        lines = done.stdout.splitlines()
        columns = lines[0].split(",")[1:]
        assert columns == list(from_python)
        rows = numpy.array([[int(v) for v in line.split(",")] for line in lines[1:]], dtype=numpy.uint64)
        numpy.testing.assert_array_equal(rows[:, 0], numpy.arange(256))
        for i, column in enumerate(columns):
            numpy.testing.assert_array_equal(rows[:, i + 1], from_python[column])
            assert from_python[column].sum() == image.shape[0] * image.shape[1]
    numpy.testing.assert_array_equal(image, before)  # the input is left alone


def test_signatures_and_docstrings_come_from_the_declarations():
    rotate = inspect.signature(vireo.rotate)
    assert list(rotate.parameters) == ["image", "angle", "antialias"]
    assert list(inspect.signature(vireo.negative).parameters) == ["image", "rect"]
    assert rotate.parameters["angle"].default is inspect.Parameter.empty
    assert rotate.parameters["angle"].kind is inspect.Parameter.KEYWORD_ONLY
    assert rotate.parameters["antialias"].default is False
    assert inspect.signature(vireo.resample).parameters["filter"].default == "none"
    assert inspect.signature(vireo.edges).parameters["hysteresis"].default is True
    assert inspect.signature(vireo.bw).parameters["threshold"].default is None
    assert inspect.signature(vireo.equalize).parameters["high"].default == 255
    for op in vireo.OPERATIONS:
        function = getattr(vireo, op["python_name"])
        assert function.__name__ == op["python_name"]
        assert "Parameters\n----------" in function.__doc__ and "Returns\n-------" in function.__doc__
        for p in op["params"]:
            assert f"\n{p['name']} : " in function.__doc__
    assert "lanczos3" in vireo.resample.__doc__


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda img: vireo.merge(img, other=img, percent=150), ValueError, "percent: 150 is outside 0 to 100"),
        (lambda img: vireo.flip(img, direction="sideways"), ValueError, "horizontal, vertical or diagonal"),
        (lambda img: vireo.rotate(img, angle="30"), TypeError, "angle must be a number"),
        (lambda img: vireo.rotate(img), TypeError, "missing a required argument: 'angle'"),
        (lambda img: vireo.rotate(img, angle=3, speed=2), TypeError, "speed"),
        (lambda img: vireo.reduce(img, colors=2.5), TypeError, "colors must be an integer"),
        (lambda img: vireo.bw(img), ValueError, "give exactly one of threshold, auto or ordered"),
        (lambda img: vireo.split(img, rgb=True, hsv=True), ValueError, "give exactly one of rgb or hsv"),
        (lambda img: vireo.morph(img, size=4), ValueError, "window size must be odd"),
        (lambda img: vireo.negative(img, rect=(0, 0, 40, 2)), ValueError, "does not lie inside the 40 x 32 image"),
        (lambda img: vireo.resample(img, size=(0, 5)), ValueError, "size"),
        (lambda img: vireo.user_filter(img, kernel="nonsense"), ValueError, "neither a kernel file nor a preset"),
        (lambda img: vireo.negative(img[:, :, :2]), ValueError, "shape (H, W, 3)"),
        (
            lambda img: vireo.rotate(numpy.zeros((1, 65535, 3), numpy.uint8), angle=30),
            ValueError,
            "the result would be 56756 x 32769 pixels",
        ),
    ],
)
def test_bad_arguments_are_named(small, call, error, words):
    with pytest.raises(error) as caught:
        call(small)
    assert words in str(caught.value)


def test_command_line_refuses_with_the_same_words(vireo_exe, inputs, tmp_path):
    folder, _, _ = inputs
    done = subprocess.run(
        [vireo_exe, "image", "merge", str(folder / "in.png"), str(tmp_path / "o.png"), "--other",
         str(folder / "other.png"), "--percent", "150"],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 2
    assert "percent: 150 is outside 0 to 100" in done.stderr
    assert not (tmp_path / "o.png").exists()


def test_paths_are_accepted_where_files_are_taken(inputs, tmp_path):
    folder, image, _ = inputs
    vireo.write(image, tmp_path / "copy.png")
    numpy.testing.assert_array_equal(vireo.read(tmp_path / "copy.png"), image)
    by_path = vireo.user_filter(image, kernel=folder / "kernel.txt")
    numpy.testing.assert_array_equal(by_path, vireo.user_filter(image, kernel=str(folder / "kernel.txt")))


@pytest.mark.parametrize(
    "table, source",
    [
        (vireo._engine.operations_markdown, "the output of `vireo operations`"),
        (vireo._engine.noise_markdown, "vireo._engine.noise_markdown()"),
        (vireo._engine.measures_markdown, "vireo._engine.measures_markdown()"),
        (filters_markdown, "vireo.experiment.grid.filters_markdown()"),
    ],
    ids=["operations", "noise", "measures", "filters"],
)
def test_readme_tables_are_the_declared_ones(table, source):
    readme = (ROOT / "README.md").read_text()
    assert table() in readme, f"README's table differs: paste {source}"


@pytest.mark.parametrize("command", ["compare", "batch"])
def test_readme_synopsis_gives_the_formats_of_the_help(vireo_exe, command):
    help_text = subprocess.run([vireo_exe, command, "--help"], capture_output=True, text=True, check=True).stdout
    words = re.search(r"^ *--format FORMAT\S* +(.*?) *$", help_text, re.M).group(1)
    synopsis = re.search(rf"^vireo {command} .*--format (\S+)\]", (ROOT / "README.md").read_text(), re.M).group(1)
    assert synopsis.split("|") == re.split(r", | or ", words)


def test_type_stub_lists_every_operation_with_its_signature():
    import ast

    stub = Path(vireo.__file__).with_name("operations.pyi")
    tree = ast.parse(stub.read_text())
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    assert set(functions) == {op["python_name"] for op in vireo.OPERATIONS}
    for op in vireo.OPERATIONS:
        node = functions[op["python_name"]]
        assert [a.arg for a in node.args.posonlyargs] == ["image"]
        assert [a.arg for a in node.args.kwonlyargs] == [p["name"] for p in op["params"]]
    assert "size: Tuple[int, int]" in ast.unparse(functions["resample"])
