"""Stopping the experiment runner: every signal a terminal or a cluster sends stops it the way
Ctrl-C does, keeps the finished cells, and a second run completes the grid with the same numbers."""

import csv
import io
import json
import os
import signal
import subprocess
import sys
import time

import pytest

import vireo
from vireo.experiment import parse_grid

# 2 noise levels x 40 seeds x 2 filters: a few seconds on two workers, several batches each.
GRID = {
    "images": ["tiny.png"],
    "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
    "seeds": 40,
    "filters": [{"filter": "vmf", "norm": 1, "mask": 3}, {"filter": "amf", "mask": 3}],
}
CELLS = 2 * 40 * 2


@pytest.fixture(scope="module")
def folder(tmp_path_factory, small):
    folder = tmp_path_factory.mktemp("stops")
    vireo.write(small, str(folder / "tiny.png"))
    (folder / "grid.json").write_text(json.dumps(GRID))
    return folder


@pytest.fixture(scope="module")
def expected(folder, small):
    """Every cell's measures, computed here one by one: (level, seed, filter) -> measures."""
    measures = {}
    for cell in parse_grid(GRID, folder).cells():
        noisy = vireo.noise(small, "gaussian", mode=1, sigma=cell.level, seed=cell.seed)
        restored = cell.filter.apply(noisy)
        measures[str(cell.level), str(cell.seed), cell.filter.label] = vireo.compare(small, restored, lab=True)
    return measures


def rows_of(out):
    return list(csv.DictReader(io.StringIO((out / "results.csv").read_text())))


def assert_rows_are_the_cells(rows, expected):
    for row in rows:
        measures = expected[row["level"], row["seed"], row["filter"]]
        assert {m: float(row[m]) for m in measures} == measures, row["index"]


def start_runner(folder, out):
    # In a session of its own, as a job's processes are; with the stop signals at their
    # defaults, whatever the shell that started the tests ignores.
    def defaults():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, signal.SIG_DFL)

    return subprocess.Popen(
        [sys.executable, "-m", "vireo.experiment", str(folder / "grid.json"), "-o", str(out), "--workers", "2"],
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
        preexec_fn=defaults,
    )


def wait_for(runner, ready):
    while runner.poll() is None and not ready():
        time.sleep(0.02)
    assert runner.poll() is None, "the run ended before the signal"


def journal_lines(out):
    journal = out / "cells.jsonl"
    return journal.read_text().count("\n") if journal.exists() else 0


# Ctrl-C, a terminal's hang-up, and `timeout`, Slurm and systemd reach every process of the
# run (the worker processes too); `kill PID` reaches the runner alone.
STOPS = [
    ("ctrl-c", signal.SIGINT, True, "interrupted"),
    ("sigterm-to-all", signal.SIGTERM, True, "stopped by SIGTERM"),
    ("sigterm-to-runner", signal.SIGTERM, False, "stopped by SIGTERM"),
    ("sighup-to-all", signal.SIGHUP, True, "stopped by SIGHUP"),
]


@pytest.mark.parametrize("signum,to_all,said", [s[1:] for s in STOPS], ids=[s[0] for s in STOPS])
def test_a_stop_keeps_the_finished_cells_and_the_next_run_completes_the_grid(
    folder, expected, tmp_path, signum, to_all, said
):
    out = tmp_path / "out"
    runner = start_runner(folder, out)
    wait_for(runner, lambda: journal_lines(out) > 0)
    (os.killpg if to_all else os.kill)(runner.pid, signum)
    stderr = runner.communicate(timeout=120)[1]

    assert runner.returncode == 128 + signum, stderr
    assert f"vireo.experiment: {said}: " in stderr and "run the same command again" in stderr
    assert "Traceback" not in stderr and "leaked" not in stderr, stderr
    finished = journal_lines(out)
    assert 0 < finished < CELLS
    rows = rows_of(out)
    assert len(rows) == finished
    assert_rows_are_the_cells(rows, expected)

    again = subprocess.run(
        [sys.executable, "-m", "vireo.experiment", str(folder / "grid.json"), "-o", str(out), "--no-progress"],
        capture_output=True,
        text=True,
        timeout=240,
    )
    assert again.returncode == 0, again.stderr
    assert f"{CELLS - finished} computed" in again.stderr and f"{finished} from an earlier run" in again.stderr
    rows = rows_of(out)
    assert [int(r["index"]) for r in rows] == list(range(CELLS))
    assert_rows_are_the_cells(rows, expected)


def test_a_stop_while_the_cluster_starts_ends_the_run_at_once(folder, tmp_path):
    # The journal is opened just before the cluster starts: the stop reaches the runner in
    # the start, where it is held back from the worker processes, and not lost for the runner.
    out = tmp_path / "out"
    runner = start_runner(folder, out)
    wait_for(runner, lambda: (out / "cells.jsonl").exists())
    os.killpg(runner.pid, signal.SIGTERM)
    stderr = runner.communicate(timeout=120)[1]
    assert runner.returncode == 143, stderr
    assert f"vireo.experiment: stopped by SIGTERM: 0 of {CELLS} cells are done" in stderr
    assert "Traceback" not in stderr and "leaked" not in stderr, stderr
    assert journal_lines(out) == 0
