"""The experiment runner: a 2 x 2 x 2 grid on local Dask clusters, resuming, tables and plots,
batches, and the workers' memory."""

import csv
import fcntl
import io
import json
import os
import shutil
import subprocess
import sys

import pytest

import vireo
from vireo.experiment import GridError, parse_grid, runner
from vireo.experiment.cells import compute_batch

# 2 noise levels x 2 seeds x 2 filters on one small image.
GRID = {
    "images": ["tiny.png"],
    "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
    "seeds": [4, 9],
    "filters": [{"filter": "vmf", "norm": 1}, {"filter": "amf"}],
    "tables": [{"name": "sigma-30", "level": 30, "seed": 9}],
}


def run_experiment(folder, out, *options):
    return subprocess.run(
        [sys.executable, "-m", "vireo.experiment", str(folder / "grid.json"), "-o", str(out), *options],
        capture_output=True,
        text=True,
        timeout=240,
    )


def read_rows(out, without=("time_ms",)):
    text = (out / "results.csv").read_text()
    return [{k: v for k, v in row.items() if k not in without} for row in csv.DictReader(io.StringIO(text))]


@pytest.fixture(scope="module")
def grid_folder(tmp_path_factory, small):
    folder = tmp_path_factory.mktemp("grid")
    vireo.write(small[:20, :24], str(folder / "tiny.png"))
    (folder / "grid.json").write_text(json.dumps(GRID))
    return folder


@pytest.fixture(scope="module")
def one_worker_run(grid_folder):
    out = grid_folder / "one"
    done = run_experiment(grid_folder, out, "--workers", "1")
    assert done.returncode == 0, done.stderr
    return out


def test_two_workers_write_the_csv_of_one_and_every_cell_repeats_alone(grid_folder, one_worker_run, small):
    out = grid_folder / "two"
    done = run_experiment(grid_folder, out, "--workers", "2")
    assert done.returncode == 0, done.stderr
    rows = read_rows(out)
    assert rows == read_rows(one_worker_run)
    assert [(r["level"], r["seed"], r["filter"]) for r in rows] == [
        (level, seed, flt) for level in ("10", "30") for seed in ("4", "9") for flt in ("VMF L2 3x3", "AMF 3x3")
    ]
    # Any cell, computed alone from its row's parameters, gives the row's numbers.
    row = rows[5]
    tiny = small[:20, :24]
    noisy = vireo.noise(tiny, "gaussian", mode=1, sigma=float(row["sigma"]), seed=int(row["seed"]))
    measures = vireo.compare(tiny, vireo.amf(noisy), lab=True)
    assert {m: float(row[m]) for m in measures} == measures


def test_a_stopped_run_resumes_without_recomputing_written_cells(grid_folder, one_worker_run):
    out = grid_folder / "resumed"
    shutil.copytree(one_worker_run, out)
    journal = (out / "cells.jsonl").read_text().splitlines(keepends=True)
    assert len(journal) == 8
    # Three cells written, the fourth cut off in the middle of its line.
    (out / "cells.jsonl").write_text("".join(journal[:3]) + journal[3][:25])
    (out / "results.csv").unlink()

    done = run_experiment(grid_folder, out, "--workers", "1", "--no-progress")
    assert done.returncode == 0, done.stderr
    assert "5 computed" in done.stderr and "3 from an earlier run" in done.stderr
    resumed = (out / "cells.jsonl").read_text().splitlines(keepends=True)
    assert resumed[:3] == journal[:3]  # kept as written: same times, not recomputed
    assert len(resumed) == 8
    assert read_rows(out) == read_rows(one_worker_run)
    # The three cells kept are the rows with the first run's times too.
    kept = [a == b for a, b in zip(read_rows(out, without=()), read_rows(one_worker_run, without=()))]
    assert sum(kept) >= 3

    again = run_experiment(grid_folder, out, "--no-progress")
    assert again.returncode == 0, again.stderr
    assert "0 computed, 8 from an earlier run" in again.stderr


def test_the_statistics_dialogs_table_is_written_as_the_dialog_writes_it(one_worker_run):
    table = (one_worker_run / "tables" / "sigma-30.tex").read_bytes().decode()
    lines = table.split("\r\n")
    assert lines[-1] == "" and "\n" not in table.replace("\r\n", "")
    cells = {r["filter"]: r for r in read_rows(one_worker_run) if r["level"] == "30" and r["seed"] == "9"}
    measures = {name: {m: float(r[m]) for m in vireo.MEASURES} for name, r in cells.items()}
    assert lines[:-1] == [
        "% gaussian mode 1, sigma = 30, seed 9",
        *vireo.tex_header("tiny.png"),
        vireo.tex_row("VMF L2 3x3", measures["VMF L2 3x3"]),
        vireo.tex_row("AMF 3x3", measures["AMF 3x3"]),
    ]


BAD_GRIDS = [
    ({"filters": [{"filter": "vmf", "mask": 11}]}, "filters[0]: mask 11 is outside 0 to 10"),
    ({"filters": [{"filter": "vmf", "norm": [1, 8]}]}, "filters[0]: norm 8 is outside 0 to 7"),
    ({"filters": [{"filter": "amf", "norm": 1}]}, "filters[0]: unknown key 'norm'"),
    ({"filters": [{"filter": "median"}]}, "filters[0]: filter must be one of none, vmf, amf"),
    ({"noise": [{"model": "gaussian", "p": 0.1, "levels": [5]}]}, "noise[0]: p does not apply to the gaussian model"),
    ({"noise": [{"model": "uniform", "levels": [0.5, 2]}]}, "noise[0]: p 2 is outside 0 to 1"),
    ({"noise": [{"model": "uniform", "levels": []}]}, "noise[0]: levels must be a non-empty list of numbers"),
    ({"images": ["missing.png"]}, "images[0]: cannot read"),
    ({"seeds": [1, 1]}, "seeds: distinct integers"),
    ({"tables": [{"level": 20}]}, "tables[0].level: 20 is not one of the levels"),
    ({"colour": True}, "the grid: unknown key 'colour'"),
]


@pytest.mark.parametrize("change,message", BAD_GRIDS, ids=[m for _, m in BAD_GRIDS])
def test_bad_grids_are_refused_before_any_cell_runs(grid_folder, change, message):
    with pytest.raises(GridError) as raised:
        parse_grid({**GRID, **change}, grid_folder)
    assert message in str(raised.value)


def test_the_command_refuses_a_bad_grid_and_a_folder_of_other_results(grid_folder, tmp_path):
    (tmp_path / "grid.json").write_text(json.dumps({**GRID, "images": [str(grid_folder / "tiny.png")], "seeds": -1}))
    done = run_experiment(tmp_path, tmp_path / "out")
    assert done.returncode == 2 and "seeds:" in done.stderr
    (tmp_path / "grid.json").write_text(json.dumps({**GRID, "images": [str(grid_folder / "tiny.png")]}))
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "results.csv").write_text("someone else's\n")
    done = run_experiment(tmp_path, tmp_path / "other")
    assert done.returncode == 1 and "choose another folder" in done.stderr
    assert (tmp_path / "other" / "results.csv").read_text() == "someone else's\n"
    (tmp_path / "busy").mkdir()
    with open(tmp_path / "busy" / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # as a run in progress holds it
        done = run_experiment(tmp_path, tmp_path / "busy")
    assert done.returncode == 1 and "another run is writing to" in done.stderr
    assert not (tmp_path / "busy" / "cells.jsonl").exists()


def test_batches_hold_each_cell_once_and_a_cell_gives_the_same_numbers_in_any_batch(grid_folder, small, monkeypatch):
    vireo.write(small, str(grid_folder / "larger.png"))
    grid = parse_grid({**GRID, "images": ["tiny.png", "larger.png"], "seeds": [4, 9, 11]}, grid_folder)
    todo = [(cell, cell.key()) for cell in grid.cells()]
    pixels = {grid.images[0].digest: 20 * 24, grid.images[1].digest: 32 * 40}
    # Two threads with four batches each, 24 cells: batches of 3, but of at most 2 cells of the
    # larger image by pixels.
    monkeypatch.setattr(runner, "BATCHES_PER_THREAD", 4)
    monkeypatch.setattr(runner, "BATCH_PIXELS", 3 * 1280 - 1)
    batches = runner.plan_batches(todo, pixels, threads=2)
    assert sorted(key for batch in batches for _, key in batch) == sorted(key for _, key in todo)
    assert [len(b) for b in batches] == [3] * 4 + [2] * 6
    assert all(len({cell.image for cell, _ in batch}) == 1 for batch in batches)
    # The grid's two filters alternate; every batch holds both (every fourth cell would not).
    assert all(len({cell.filter for cell, _ in batch}) == 2 for batch in batches)
    assert [len(b) for b in runner.plan_batches(todo, pixels, threads=100)] == [1] * 24

    clean = vireo.read(grid.images[0].path)
    cells = [cell for cell, _ in todo[:12]]
    alone = [compute_batch(clean, [cell], 1)[0] for cell in cells]
    together = compute_batch(clean, cells[::-1], 2)[::-1]
    for results in (alone, together):
        for r in results:
            assert r.pop("time_ms") >= 0
    assert together == alone


@pytest.mark.filterwarnings("ignore:make_current is deprecated")  # tornado, under the in-process cluster
def test_the_local_cluster_starts_its_workers_without_dasks_trim_threshold(monkeypatch):
    monkeypatch.delenv("MALLOC_TRIM_THRESHOLD_", raising=False)
    client, cluster = runner._start_client(1, None)
    try:
        environ = client.run(lambda: dict(os.environ))
    finally:
        client.close()
        cluster.close()
    [worker] = environ.values()
    assert "MALLOC_TRIM_THRESHOLD_" not in worker and worker["OMP_NUM_THREADS"] == "1"


# Frees a 1 MiB block 50 times over and counts the pages the process faults in meanwhile, before
# and after vireo is imported.
CHURN = """
import resource, numpy

def faults():
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    for _ in range(50):
        numpy.ones(1 << 20, numpy.uint8)
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before

print(faults())
import vireo
faults()
print(faults())
"""


def test_the_package_reuses_its_memory_whatever_the_trim_threshold_says():
    env = {**os.environ, "MALLOC_TRIM_THRESHOLD_": "65536"}
    done = subprocess.run([sys.executable, "-c", CHURN], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    before, after = map(int, done.stdout.split())
    # 256 pages a block as the trim threshold leaves it; then none beyond a few of the heap's.
    assert before > 50 * 200 and after < 50
