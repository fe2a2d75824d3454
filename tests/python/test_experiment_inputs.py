"""The experiment runner under input it cannot run: each is refused with one line before the
cluster starts (or, for a cluster it cannot use, as soon as that is known), never a traceback
or a wait without end."""

import json
import os
import socket
import subprocess
import sys
import time

import numpy
import pytest

import vireo

GRID = {
    "images": ["tiny.png"],
    "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
    "seeds": [4, 9],
    "filters": [{"filter": "vmf", "norm": 1}, {"filter": "amf"}],
}


def run_experiment(folder, out, *options, timeout=60):
    # The time-out ends a run that waits or reads without end.
    return subprocess.run(
        [sys.executable, "-m", "vireo.experiment", str(folder / "grid.json"), "-o", str(out), "--no-progress", *options],
        capture_output=True,
        text=True,
        timeout=timeout,
    )


def assert_one_line(done, status, message):
    assert done.returncode == status, done.stderr
    assert message in done.stderr
    assert done.stderr.startswith("vireo.experiment: ") and done.stderr.count("\n") == 1, done.stderr


@pytest.fixture
def folder(tmp_path, small):
    vireo.write(small[:20, :24], str(tmp_path / "tiny.png"))
    vireo.write(small[:1, :1], str(tmp_path / "dot.png"))
    (tmp_path / "corrupt.png").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
    os.mkfifo(tmp_path / "fifo.png")
    return tmp_path


def grid_text(**change):
    return json.dumps({**GRID, **change}).encode()


BAD_INPUTS = [
    ("a device", grid_text(images=["/dev/zero"]), "images[0]: /dev/zero is not a regular file"),
    ("a FIFO", grid_text(images=["fifo.png"]), "images[0]: {folder}/fifo.png is not a regular file"),
    ("a folder", grid_text(images=["."]), "images[0]: {folder} is a folder, not a file"),
    ("a 1 x 1 image", grid_text(images=["dot.png"]), "images[0]: {folder}/dot.png is 1 x 1 pixels; the measures need at least 3 x 3"),
    ("a corrupt image", grid_text(images=["tiny.png", "corrupt.png"]), "images[1]: Cannot open"),
    ("a billion seeds", grid_text(seeds=1_000_000_000), "the grid has 4000000000 cells (1 x 2 x 1000000000 x 2"),
    (
        "25 million filter settings",
        grid_text(filters=[{"filter": "amf", "mask": [1] * 5000, "passes": [1] * 5000}]),
        "the grid has 100000000 cells (1 x 2 x 2 x 25000000",
    ),
    ("an adaptive filter without its threshold", grid_text(filters=[{"filter": "avmf"}]), "filters[0]: avmf needs threshold"),
    (
        "a weight beyond the window",
        grid_text(filters=[{"filter": "wvmf", "weight": 30}]),
        "filters[0]: wvmf: weight: 30 is more than the window's 9 positions (mask 1)",
    ),
    ("a grid that is not UTF-8", b'{"images": ["tiny.png"], "description": "caf\xe9"}', "not UTF-8 text: byte 0xe9"),
    ("a grid that is not JSON", b'{"images": ["tiny.png"],}', "not valid JSON"),
    ("a grid nested too deeply", b"[" * 100000 + b"]" * 100000, "not valid JSON: nested too deeply"),
]


@pytest.mark.parametrize("grid,message", [case[1:] for case in BAD_INPUTS], ids=[case[0] for case in BAD_INPUTS])
def test_a_grid_that_cannot_run_is_refused_in_one_line_before_the_cluster_starts(folder, grid, message):
    (folder / "grid.json").write_bytes(grid)
    done = run_experiment(folder, folder / "out")
    assert_one_line(done, 2, f"{folder / 'grid.json'}: {message.format(folder=folder)}")
    assert not (folder / "out").exists()


def test_the_grid_file_itself_must_be_a_regular_file(folder):
    done = subprocess.run(
        [sys.executable, "-m", "vireo.experiment", "/dev/zero", "-o", str(folder / "out")],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert_one_line(done, 2, "/dev/zero: /dev/zero is not a regular file")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_a_scheduler_that_refuses_or_a_scheduler_file_that_never_comes_fails_in_one_line(folder):
    (folder / "grid.json").write_bytes(grid_text())
    # Refused at once: well before the client's 20 s wait for a scheduler that does not answer.
    address = f"tcp://127.0.0.1:{free_port()}"
    done = run_experiment(folder, folder / "out", "--scheduler", address, timeout=15)
    assert_one_line(done, 1, f"the scheduler at {address} refuses connections")

    done = run_experiment(folder, folder / "out", "--scheduler", str(folder / "sched.json"), "--scheduler-wait", "0.5")
    assert_one_line(done, 1, f"the scheduler file {folder / 'sched.json'} does not exist after 0.5 s")

    # A stale file of a scheduler that has gone.
    (folder / "stale.json").write_text(json.dumps({"address": address}))
    done = run_experiment(folder, folder / "out", "--scheduler", str(folder / "stale.json"), timeout=15)
    assert_one_line(done, 1, f"the scheduler at {address} (from {folder / 'stale.json'}) refuses connections")


def start(module, *args, env=None, cwd=None):
    return subprocess.Popen(
        [sys.executable, "-m", f"distributed.cli.{module}", *args],
        env=env,
        cwd=cwd,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )


@pytest.fixture
def cluster(folder):
    """Starts a scheduler writing folder/sched.json and workers with an environment of the
    test's choosing; stops them all at the end."""
    processes = []

    def scheduler():
        processes.append(start("dask_scheduler", "--scheduler-file", str(folder / "sched.json"), "--port", "0",
                               "--dashboard-address", ":0", cwd=folder))

    def worker(env):
        processes.append(start("dask_worker", "--scheduler-file", str(folder / "sched.json"), "--nthreads", "1",
                               "--no-dashboard", env=env, cwd=folder))

    yield scheduler, worker
    for p in reversed(processes):
        p.terminate()
    for p in processes:
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()


def test_the_runner_started_before_the_scheduler_waits_for_its_file(folder, cluster):
    start_scheduler, start_worker = cluster
    (folder / "grid.json").write_bytes(grid_text())
    runner = subprocess.Popen(
        [sys.executable, "-m", "vireo.experiment", str(folder / "grid.json"), "-o", str(folder / "out"),
         "--no-progress", "--scheduler", str(folder / "sched.json")],
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        time.sleep(1)
        assert runner.poll() is None
        start_scheduler()
        start_worker({**os.environ, "PYTHONPATH": os.path.dirname(os.path.dirname(vireo.__file__))})
        _, stderr = runner.communicate(timeout=120)
    finally:
        runner.kill()
    assert runner.returncode == 0, stderr
    assert "8 cells: 8 computed" in stderr


@pytest.mark.filterwarnings("ignore:make_current is deprecated")  # tornado, under the test's client
def test_a_worker_that_cannot_import_the_package_is_named_in_one_line(folder, cluster):
    from dask.distributed import Client

    start_scheduler, start_worker = cluster
    (folder / "grid.json").write_bytes(grid_text())
    start_scheduler()
    start_worker({k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
    with Client(scheduler_file=str(folder / "sched.json"), timeout="60s") as client:
        client.wait_for_workers(1, timeout=60)
        [worker] = client.scheduler_info()["workers"]
    done = run_experiment(folder, folder / "out", "--scheduler", str(folder / "sched.json"))
    assert_one_line(
        done, 1, f"worker {worker} cannot import the vireo package (ModuleNotFoundError: No module named 'vireo')"
    )
    assert not (folder / "out" / "results.csv").exists()


def test_the_limit_counts_the_cells_of_every_entry(folder):
    from vireo.experiment import GridError, grid, parse_grid

    noise = [{"model": "gaussian", "levels": [10]}, {"model": "uniform", "levels": [0.1, 0.2, 0.3]}]
    filters = [{"filter": "none"}, {"filter": "vmf", "norm": [0, 1], "mask": [1, 2]}, {"filter": "amf"}]
    seeds = grid.MAX_CELLS // (2 * 4 * 6)  # 2 images x 4 levels x 6 filter settings
    images = {**GRID, "images": ["tiny.png", "other.png"], "noise": noise, "filters": filters}
    vireo.write(vireo.read(folder / "tiny.png"), folder / "other.png")
    assert len(parse_grid({**images, "seeds": seeds}, folder).seeds) == seeds
    with pytest.raises(GridError, match=f"has {(seeds + 1) * 48} cells \\(2 x 4 x {seeds + 1} x 6"):
        parse_grid({**images, "seeds": seeds + 1}, folder)


def test_the_filter_family_sweeps_its_own_parameter(folder):
    from vireo.experiment import parse_grid

    filters = [
        {"filter": "bvdf", "mask": [1, 2]},
        {"filter": "ddf", "norm": 1, "p": [0, 0.5]},
        {"filter": "wvmf", "weight": 3},
        {"filter": "avmf", "threshold": [10, 40]},
    ]
    grid = parse_grid({**GRID, "filters": filters}, folder)
    assert [f.label for f in grid.filters] == [
        "BVDF 3x3", "BVDF 5x5", "DDF L2 p=0 3x3", "DDF L2 p=0.5 3x3", "WVMF L1 w=3 3x3", "AVMF L1 T=10 3x3",
        "AVMF L1 T=40 3x3",
    ]
    img = vireo.read(folder / "tiny.png")
    assert (grid.filters[3].apply(img) == vireo.ddf(img, norm=1, p=0.5)).all()
    assert (grid.filters[6].apply(img) == vireo.avmf(img, threshold=40)[0]).all()
    cells = grid.cells()
    assert len(cells) == 2 * 2 * 7 and len({c.key() for c in cells}) == len(cells)


def test_the_grid_takes_exactly_the_declared_filters_with_their_parameters_but_rect(folder):
    from vireo.experiment import GridError, parse_grid

    img = vireo.read(folder / "tiny.png")
    filters = 0
    for op in vireo.OPERATIONS:
        params = {p["key"]: 1 if p["default"] is None else p["default"] for p in op["params"] if p["key"] != "rect"}
        entry = {**params, "filter": op["name"]}
        if op["group"] != "command" or "mask" not in params:
            with pytest.raises(GridError, match="filter must be one of"):
                parse_grid({**GRID, "filters": [entry]}, folder)
            continue
        filters += 1
        [flt] = parse_grid({**GRID, "filters": [entry]}, folder).filters
        out = getattr(vireo, op["python_name"])(img, **params)
        numpy.testing.assert_array_equal(flt.apply(img), out[0] if op["extras"] else out, err_msg=op["name"])
        with pytest.raises(GridError, match="unknown key 'rect'"):
            parse_grid({**GRID, "filters": [{**entry, "rect": [0, 0, 1, 1]}]}, folder)
    assert filters > 0


def test_labels_keep_the_spelling_of_earlier_results(folder):
    # The labels name the filters in results.csv and in plots: runs made before must still match.
    from vireo.experiment import parse_grid

    filters = [
        {"filter": "none"},
        {"filter": "vmf", "norm": list(range(len(vireo.NORM_NAMES))), "mask": 1},
        {"filter": "vmf", "norm": 4, "passes": 2, "general": True},
        {"filter": "amf", "mask": 2},
        {"filter": "wvmf", "norm": 5, "weight": 2},
    ]
    grid = parse_grid({**GRID, "filters": filters}, folder)
    assert [(f.label, f.family) for f in grid.filters] == [
        ("noisy", "NONE"),
        ("VMF L1 3x3", "VMF L1"),
        ("VMF L2 3x3", "VMF L2"),
        ("VMF Lmax 3x3", "VMF Lmax"),
        ("VMF Canberra 3x3", "VMF Canberra"),
        ("VMF L2sq 3x3", "VMF L2sq"),
        ("VMF chi2 3x3", "VMF chi2"),
        ("VMF chord 3x3", "VMF chord"),
        ("VMF Czekanowski 3x3", "VMF Czekanowski"),
        ("VMF L2sq 3x3 2 passes general", "VMF L2sq general"),
        ("AMF 5x5", "AMF"),
        ("WVMF chi2 w=2 3x3", "WVMF chi2 w=2"),
    ]
    assert [c.parameters()["general"] for c in grid.cells()[:4]] == [None, False, False, False]
