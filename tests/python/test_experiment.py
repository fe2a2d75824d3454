"""The experiment runner: a 2 x 2 x 2 grid on local Dask clusters, resuming, tables and plots."""

import csv
import fcntl
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

import vireo
from vireo.experiment import GridError, parse_grid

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
    assert read_rows(out, without=())[:3] == read_rows(one_worker_run, without=())[:3]

    again = run_experiment(grid_folder, out, "--no-progress")
    assert again.returncode == 0, again.stderr
    assert "0 computed, 8 from an earlier run" in again.stderr


def test_plots_and_the_table_are_written(one_worker_run):
    plots = sorted(p.name for p in (one_worker_run / "plots").iterdir())
    names = ["ncd-1-gaussian-mode-1", "psnr-1-gaussian-mode-1", "time-vs-mask"]
    assert plots == sorted(f"{n}.{ext}" for n in names for ext in ("png", "svg"))
    for name in names:
        png = (one_worker_run / "plots" / f"{name}.png").read_bytes()
        assert png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 5000
        svg = (one_worker_run / "plots" / f"{name}.svg").read_text()
        assert "<svg" in svg and svg.count("<path") > 10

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
    ({"noise": [{"model": "uniform", "levels": [0.5, 2]}]}, "noise[0]: p 2.0 is outside 0 to 1"),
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


def test_ctrl_c_stops_the_run_and_keeps_the_finished_cells(grid_folder, small):
    folder = grid_folder / "stopped"
    folder.mkdir()
    vireo.write(small, str(folder / "tiny.png"))
    spec = {**GRID, "seeds": 60, "filters": [{"filter": "vmf", "norm": 1, "mask": 3}, {"filter": "amf", "mask": 3}]}
    (folder / "grid.json").write_text(json.dumps(spec))
    out = folder / "out"
    # Ctrl-C reaches every process of the terminal's group; the test's own shell may ignore it.
    runner = subprocess.Popen(
        [sys.executable, "-m", "vireo.experiment", str(folder / "grid.json"), "-o", str(out), "--workers", "2"],
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
    )
    journal = out / "cells.jsonl"
    while runner.poll() is None and not (journal.exists() and journal.read_text().count("\n") >= 2):
        time.sleep(0.02)
    os.killpg(runner.pid, signal.SIGINT)
    stderr = runner.communicate(timeout=120)[1]
    assert runner.returncode == 130, stderr
    assert "run the same command again" in stderr and "Traceback" not in stderr
    finished = journal.read_text().count("\n")
    assert 2 <= finished < 240
    assert len(read_rows(out)) == finished
