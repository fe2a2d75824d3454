"""The bindings against the command line, their argument errors and their use of memory."""

import ast
import inspect
import json
import math
import re
import signal
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import vireo

# Each case runs `vireo COMMAND IN OUT OPTIONS...` and the Python call on the same image.
IMAGE_CASES = [
    ("vmf-fast-l1", ["vmf"], lambda i: vireo.vmf(i)),
    ("vmf-fast-canberra-2-passes", ["vmf", "--norm", "3", "--passes", "2"], lambda i: vireo.vmf(i, norm=3, passes=2)),
    ("vmf-general-l2", ["vmf", "--norm", "1", "--general"], lambda i: vireo.vmf(i, norm=1, general=True)),
    ("vmf-squared-l2-mask-1", ["vmf", "--norm", "4"], lambda i: vireo.vmf(i, norm=4)),
    ("vmf-chord-mask-2", ["vmf", "--norm", "6", "--mask", "2"], lambda i: vireo.vmf(i, norm=6, mask=2)),
    ("vmf-lmax-mask-0", ["vmf", "--norm", "2", "--mask", "0"], lambda i: vireo.vmf(i, norm=2, mask=0)),
    (
        "vmf-czekanowski-rect",
        ["vmf", "--norm", "7", "--mask", "2", "--rect", "3,4,30,20"],
        lambda i: vireo.vmf(i, norm=7, mask=2, rect=(3, 4, 30, 20)),
    ),
    ("vmf-chi-rect-mask-1", ["vmf", "--norm", "5", "--rect", "0,0,39,31"], lambda i: vireo.vmf(i, norm=5, rect=(0, 0, 39, 31))),
    ("amf-default", ["amf"], lambda i: vireo.amf(i)),
    ("amf-mask-3-passes-2", ["amf", "--mask", "3", "--passes", "2"], lambda i: vireo.amf(i, mask=3, passes=2)),
    ("amf-rect", ["amf", "--mask", "2", "--rect", "5,5,20,25"], lambda i: vireo.amf(i, mask=2, rect=(5, 5, 20, 25))),
    ("noise-uniform-seed-0", ["noise", "--model", "uniform", "--p", "0.5"], lambda i: vireo.noise(i, "uniform", p=0.5)),
    (
        "noise-uniform-mode-5",
        ["noise", "--model", "uniform", "--mode", "5", "--p", "0.3", "--seed", "11"],
        lambda i: vireo.noise(i, "uniform", mode=5, p=0.3, seed=11),
    ),
    (
        "noise-gaussian-colour",
        ["noise", "--model", "gaussian", "--mode", "1", "--sigma", "25", "--seed", "3"],
        lambda i: vireo.noise(i, "gaussian", mode=1, sigma=25, seed=3),
    ),
    ("noise-gaussian-default-sigma", ["noise", "--model", "gaussian", "--seed", "9"], lambda i: vireo.noise(i, "gaussian", seed=9)),
    (
        "noise-impulsive-red-rect",
        ["noise", "--model", "impulsive", "--mode", "2", "--white", "0.2", "--black", "0.1", "--rect", "2,3,25,30", "--seed", "4294967295"],
        lambda i: vireo.noise(i, "impulsive", mode=2, white=0.2, black=0.1, rect=(2, 3, 25, 30), seed=4294967295),
    ),
    (
        "noise-impulsive2",
        ["noise", "--model", "impulsive2", "--p", "0.4", "--p1", "0.2", "--p2", "0.3", "--p3", "0.1", "--seed", "5"],
        lambda i: vireo.noise(i, "impulsive2", p=0.4, p1=0.2, p2=0.3, p3=0.1, seed=5),
    ),
]


def run_vireo(exe, *args):
    return subprocess.run([exe, *args], capture_output=True, text=True, check=True)


@pytest.mark.parametrize("command,python", [c[1:] for c in IMAGE_CASES], ids=[c[0] for c in IMAGE_CASES])
def test_images_agree_with_the_command_line(vireo_exe, small, tmp_path, command, python):
    source, target = tmp_path / "in.png", tmp_path / "out.png"
    vireo.write(small, str(source))
    run_vireo(vireo_exe, command[0], str(source), str(target), *command[1:])
    expected = vireo.read(str(target))
    got = python(small)
    assert got.dtype == np.uint8 and got.shape == small.shape
    assert np.array_equal(got, expected)
    assert not np.array_equal(got, small) or command == ["vmf", "--norm", "2", "--mask", "0"]


def parse_json_measures(text):
    result = json.loads(text)["results"][0]
    return {k: (math.inf if v == "INF" else v) for k, v in result.items() if k != "image"}


@pytest.mark.parametrize("lab", [False, True])
@pytest.mark.parametrize("same", [False, True], ids=["noisy", "identical"])
def test_measures_agree_with_the_command_line(vireo_exe, small, tmp_path, lab, same):
    other = small if same else vireo.noise(small, "gaussian", mode=1, sigma=15, seed=2)
    ref, img = tmp_path / "ref.png", tmp_path / "img.png"
    vireo.write(small, str(ref))
    vireo.write(other, str(img))
    out = run_vireo(vireo_exe, "compare", str(ref), str(img), "--format", "json", *(["--lab"] if lab else []))
    expected = parse_json_measures(out.stdout)
    got = vireo.compare(small, other, lab=lab)
    assert got == expected  # exact: the command line prints the shortest text of the same double
    assert list(got) == list(vireo.MEASURES) + ([vireo.LAB_MEASURE] if lab else [])
    assert (got["PSNR"] == math.inf) == same


def test_strided_and_flipped_arrays_give_the_result_of_their_copies(photo):
    views = {
        "rows-of-a-wider-image": photo[50:90, 60:110],
        "every-other-column": photo[50:90, 60:160:2],
        "upside-down": photo[90:50:-1, 60:110],
        "fortran-order": np.asfortranarray(photo[50:90, 60:110]),
        "read-only": np.lib.stride_tricks.as_strided(photo[50:90, 60:110], writeable=False),
    }
    for name, view in views.items():
        copy = np.ascontiguousarray(view)
        before = view.copy()
        assert np.array_equal(vireo.vmf(view, norm=1, mask=2), vireo.vmf(copy, norm=1, mask=2)), name
        assert np.array_equal(vireo.noise(view, "uniform", mode=1, p=0.2, seed=3),
                              vireo.noise(copy, "uniform", mode=1, p=0.2, seed=3)), name
        assert vireo.compare(view, vireo.amf(view)) == vireo.compare(copy, vireo.amf(copy)), name
        assert np.array_equal(view, before), f"{name}: the input changed"


def test_concurrent_noise_calls_each_draw_from_their_own_seed(small):
    seeds = list(range(12))
    alone = [vireo.noise(small, "gaussian", mode=1, sigma=30, seed=s) for s in seeds]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda s: vireo.noise(small, "gaussian", mode=1, sigma=30, seed=s), seeds))
    assert all(np.array_equal(a, b) for a, b in zip(alone, together))


def test_thread_count_does_not_change_results(photo):
    crop = photo[:120, :150]
    before = vireo.thread_count()
    try:
        vireo.set_thread_count(1)
        one = vireo.vmf(crop, norm=3, mask=2)
        vireo.set_thread_count(2)
        assert vireo.thread_count() == 2
        assert np.array_equal(vireo.vmf(crop, norm=3, mask=2), one)
    finally:
        vireo.set_thread_count(before)


def test_a_signal_stops_a_long_filter(photo):
    class Stop(Exception):
        pass

    def stop(signum, frame):
        raise Stop

    previous = signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, 0.01)
    try:
        with pytest.raises(Stop):  # a minute or more when the signal is not seen
            vireo.vmf(photo[:48, :48], norm=1, mask=8, passes=100)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def black_image():
    return np.zeros((8, 8, 3), np.uint8)


ERROR_CASES = [
    (lambda i: vireo.vmf(i, norm=8), ValueError, "norm 8 is outside 0 to 7"),
    (lambda i: vireo.vmf(i, mask=11), ValueError, "mask 11 is outside 0 to 10"),
    (lambda i: vireo.amf(i, passes=0), ValueError, "passes 0 is outside 1 to 100"),
    (lambda i: vireo.vmf(i, rect=(0, 0, 40, 5)), ValueError, "does not lie inside the 40 x 32 image"),
    (lambda i: vireo.amf(i, rect=(0, 0, 5)), ValueError, "four integers"),
    (lambda i: vireo.vmf(i.astype(np.float32)), ValueError, "dtype uint8"),
    (lambda i: vireo.vmf(i[:, :, :2]), ValueError, "shape (H, W, 3)"),
    (lambda i: vireo.vmf(i[:0]), ValueError, "empty"),
    (lambda i: vireo.vmf(i.tolist()), TypeError, "numpy array"),
    (lambda i: vireo.noise(i, "pink"), ValueError, '"pink" is not one of uniform, gaussian, impulsive or impulsive2'),
    (lambda i: vireo.noise(i, "gaussian", p=0.1), ValueError, "p does not apply to the gaussian model"),
    (lambda i: vireo.noise(i, "impulsive2", mode=1), ValueError, "mode does not apply to the impulsive2 model"),
    (lambda i: vireo.noise(i, "uniform", mode=6), ValueError, "mode 6 is outside 0 to 5"),
    (lambda i: vireo.noise(i, "uniform", p=1.5), ValueError, "p 1.5 is outside 0 to 1"),
    (lambda i: vireo.noise(i, "uniform", p=float("nan")), ValueError, "p nan is outside 0 to 1"),
    (lambda i: vireo.noise(i, "gaussian", sigma=-1), ValueError, "sigma -1 must be a finite number of at least 0"),
    (lambda i: vireo.noise(i, "impulsive2", p=1, p1=0.5, p2=0.4, p3=0.2), ValueError, "add up to more than 1"),
    (lambda i: vireo.noise(i, "uniform", q=1), TypeError, "unexpected keyword argument 'q'"),
    (lambda i: vireo.noise(i, "uniform", p="a lot"), TypeError, "p must be a number"),
    (lambda i: vireo.noise(i, "uniform", seed=-1), ValueError, "seed -1 is outside 0 to 4294967295"),
    (lambda i: vireo.compare(i, i[:-1]), ValueError, "Wrong Image Sizes"),
    (lambda i: vireo.compare(black_image(), black_image()), vireo.MeasureError, "the reference's interior is all black"),
    (lambda i: vireo.compare(i[:2, :2], i[:2, :2]), vireo.MeasureError, "they need at least 3 x 3 pixels"),
    (lambda i: vireo.compare(i[:2, :2], i[:2, :2]), ZeroDivisionError, "2 x 2"),
    (lambda i: vireo.noise(i, "gaussian", sigma=10**400), ValueError, "is not a finite number"),
    (lambda i: vireo.vmf(i, norm=True), TypeError, "norm must be an integer, not bool"),
    (lambda i: vireo.noise(i, "uniform", p=0.1, seed=2**40), ValueError, "seed 1099511627776 is outside 0 to 4294967295"),
    (lambda i: vireo.read("no-such-image.png"), OSError, "no-such-image.png"),
    (lambda i: vireo.write(i, "/no-such-folder/x.png"), OSError, "x.png"),
    (lambda i: vireo.set_thread_count(-1), ValueError, "0 (one per processor) or more"),
]


@pytest.mark.parametrize("call,error,message", ERROR_CASES, ids=[c[2] for c in ERROR_CASES])
def test_bad_arguments_raise_with_the_message(small, call, error, message):
    with pytest.raises(error) as raised:
        call(small)
    assert message in str(raised.value)


def test_model_names_and_files(small, tmp_path):
    assert np.array_equal(vireo.noise(small, "GAUSSIAN", seed=1), vireo.noise(small, "gaussian", seed=1))
    path = tmp_path / "round.bmp"
    vireo.write(small, str(path))
    assert np.array_equal(vireo.read(str(path)), small)


# --- the tables noise and compare are made from ------------------------------------------------

def stub_function(name):
    tree = ast.parse(Path(vireo.__file__).with_name("_tables.pyi").read_text())
    return next(node for node in tree.body if isinstance(node, ast.FunctionDef) and node.name == name)


def test_every_noise_parameter_reaches_the_signature_docs_stub_and_help(vireo_exe):
    info = vireo._engine.NOISE_PARAMETER_INFO
    assert list(info) == list(vireo.NOISE_PARAMETERS) == list(vireo.NOISE_UNITS)
    signature = inspect.signature(vireo.noise)
    keywords = [p.name for p in signature.parameters.values() if p.kind is inspect.Parameter.KEYWORD_ONLY]
    assert keywords == ["mode", "seed", "rect", *info]
    assert [a.arg for a in stub_function("noise").args.kwonlyargs] == keywords
    help_text = run_vireo(vireo_exe, "noise", "--help").stdout
    for key, p in info.items():
        assert signature.parameters[key].default == p["initial"] == vireo.NOISE_PARAMETERS[key]
        assert p["unit"] == vireo.NOISE_UNITS[key]
        assert f"\n{key} : float, optional\n    {p['help']} ({p['unit']}: {p['range']})" in vireo.noise.__doc__
        assert re.search(rf"^  --{key} X\S*\s+{re.escape(p['help'])} \({re.escape(p['unit'])}: ", help_text, re.M), key
    for word, model in vireo.NOISE_MODELS.items():
        assert f"'{word}' ({model['name']}) reads {', '.join(model['parameters'])}" in vireo.noise.__doc__


@pytest.mark.parametrize("key", list(vireo.NOISE_PARAMETERS))
def test_noise_parameters_keep_to_the_tables_values_and_models(small, key):
    p = vireo._engine.NOISE_PARAMETER_INFO[key]
    reader = next(word for word, m in vireo.NOISE_MODELS.items() if key in m["parameters"])
    other = next(word for word, m in vireo.NOISE_MODELS.items() if key not in m["parameters"])
    with pytest.raises(ValueError) as refused:
        vireo.noise(small, reader, **{key: -1})
    assert str(refused.value).startswith(f"{key} -1 ") and str(refused.value).endswith(p["range"])
    with pytest.raises(ValueError, match=f"^{key} does not apply to the {other} model$"):
        vireo.noise(small, other, **{key: p["initial"]})
    # The documented default is what the model draws with when the parameter is not given.
    assert np.array_equal(vireo.noise(small, reader, seed=3), vireo.noise(small, reader, seed=3, **{key: p["initial"]}))


def test_noise_names_what_it_refuses(small):
    with pytest.raises(TypeError, match="model must be a str"):
        vireo.noise(small, 2)
    with pytest.raises(TypeError, match=r"^noise\(\): missing a required argument: 'model'"):
        vireo.noise(small)


def test_every_measure_reaches_the_docs_help_and_report(vireo_exe):
    from vireo.experiment.measures import presentation

    assert list(vireo.MEASURE_INFO) == [*vireo.MEASURES, vireo.LAB_MEASURE]
    help_text = run_vireo(vireo_exe, "compare", "--help").stdout
    for name, m in vireo.MEASURE_INFO.items():
        assert m["better"] in ("higher", "lower") and m["help"] and m["text"] and m["tex"], name
        assert f"``{name}``" in vireo.compare.__doc__ and m["help"] in vireo.compare.__doc__
        assert re.search(rf"^  {name}\b.*{re.escape(m['help'])} \({m['better']} is better\)$", help_text, re.M), name
        shown = presentation(name)
        assert (shown.text, shown.tex, shown.unit, shown.better) == (m["text"], m["tex"], m["unit"], m["better"])
    assert [a.arg for a in stub_function("compare").args.kwonlyargs] == ["lab"]
