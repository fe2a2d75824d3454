"""Cells per second of the experiment runner on a local Dask cluster against a plain loop.

    PYTHONPATH=build/python /usr/bin/python3 bench/experiment_bench.py [--sizes 96:8,512:2] [--repeat N]

The grid: a SIDE x SIDE image (at 96 a crop of tests/data/chelsea.png, at 512 the photograph
mirrored out to that size), Gaussian noise at 2 levels, SEEDS seeds, and 4 filters (VMF L1 and
L2 3 x 3, VMF L2 5 x 5, AMF 3 x 3): 64 cells at 96 x 96 and 16 at 512 x 512 by default, one
engine thread each. Each figure comes from a process of its own:

- loop: the fair baseline, the grid's cells in a Python for-loop over vireo.noise, vireo.vmf or
  vireo.amf and vireo.compare, timed from the first cell to the last;
- 1 worker, 2 workers: vireo.experiment.run on a LocalCluster, from the first batch sent to the
  last result (the cluster's start left out);

each without MALLOC_TRIM_THRESHOLD_ in the environment and with MALLOC_TRIM_THRESHOLD_=65536, the
value Dask's nannies give the workers they start. The goals: one worker at least 0.8 times the
loop, two workers at least 1.7 times one.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import vireo
from vireo.experiment import parse_grid, run

ROOT = Path(__file__).resolve().parents[1]
TRIM = {"MALLOC_TRIM_THRESHOLD_": "65536"}
CONFIGURATIONS = ("loop", "1 worker", "2 workers")


def write_image(size, path):
    photo = vireo.read(str(ROOT / "tests" / "data" / "chelsea.png"))
    if size <= min(photo.shape[:2]):
        image = photo[100 : 100 + size, 160 : 160 + size]
    else:
        rows, cols = max(0, size - photo.shape[0]), max(0, size - photo.shape[1])
        image = np.pad(photo, ((0, rows), (0, cols), (0, 0)), mode="reflect")[:size, :size]
    vireo.write(np.ascontiguousarray(image), str(path))


def bench_grid(folder, seeds):
    spec = {
        "images": ["image.png"],
        "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
        "seeds": seeds,
        "filters": [{"filter": "vmf", "norm": [0, 1]}, {"filter": "vmf", "norm": 1, "mask": 2}, {"filter": "amf"}],
    }
    return parse_grid(spec, folder)


def plain_loop(grid):
    """Seconds for the grid's cells, one after the other in this process."""
    vireo.set_thread_count(1)
    clean = vireo.read(grid.images[0].path)
    cells = grid.cells()
    start = time.perf_counter()
    for cell in cells:
        noisy = vireo.noise(clean, cell.noise.model, mode=cell.noise.mode, seed=cell.seed, **cell.noise_parameters())
        if cell.filter.kind == "vmf":
            f = cell.filter
            restored = vireo.vmf(noisy, norm=f.norm, mask=f.mask, passes=f.passes, general=f.general)
        else:
            restored = vireo.amf(noisy, mask=cell.filter.mask, passes=cell.filter.passes)
        vireo.compare(clean, restored, lab=cell.lab)
    return time.perf_counter() - start


def measure(configuration, size, seeds):
    """Cells per second of one configuration, in this process."""
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        write_image(size, folder / "image.png")
        grid = bench_grid(folder, seeds)
        if configuration == "loop":
            return len(grid.cells()) / plain_loop(grid)
        workers = int(configuration.split()[0])
        summary = run(grid, folder / "out", workers=workers, threads=1, progress=False).attrs["summary"]
        return summary["computed"] / summary["seconds"]


def measure_apart(configuration, size, seeds, trim):
    """measure() in a new process, whose environment has the trim threshold or has not."""
    env = {k: v for k, v in os.environ.items() if k not in TRIM}
    if trim:
        env.update(TRIM)
    done = subprocess.run(
        [sys.executable, __file__, "--measure", configuration, "--sizes", f"{size}:{seeds}"],
        env=env,
        capture_output=True,
        text=True,
        check=True,
    )
    return json.loads(done.stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--sizes", default="96:8,512:2", help="image sides and their seeds per noise level (8 cells each), as SIDE:SEEDS"
    )
    parser.add_argument("--repeat", type=int, default=3, help="rounds over every figure; the best of each is kept")
    parser.add_argument("--measure", choices=CONFIGURATIONS, help=argparse.SUPPRESS)
    args = parser.parse_args()
    sizes = [tuple(map(int, pair.split(":"))) for pair in args.sizes.split(",")]
    if args.measure:
        print(json.dumps(measure(args.measure, *sizes[0])))
        return 0

    print(f"Cells per second, best of {args.repeat} rounds; one engine thread per cell")
    for size, seeds in sizes:
        rate = {}
        # Round after round over every figure, so that the machine's other work weighs on all alike.
        for _ in range(args.repeat):
            for trim in (False, True):
                for configuration in CONFIGURATIONS:
                    figure = measure_apart(configuration, size, seeds, trim)
                    rate[configuration, trim] = max(rate.get((configuration, trim), 0), figure)
        print(f"\n{size} x {size}, {8 * seeds} cells")
        print(f"{'':<11} {'no MALLOC_TRIM_THRESHOLD_':>26} {'MALLOC_TRIM_THRESHOLD_=65536':>29}")
        for configuration in CONFIGURATIONS:
            print(f"{configuration:<11} {rate[configuration, False]:>26.2f} {rate[configuration, True]:>29.2f}")
        for trim in (False, True):
            one, two, loop = (rate[c, trim] for c in ("1 worker", "2 workers", "loop"))
            print(
                f"{'with' if trim else 'without'} the variable: 1 worker / loop {one / loop:.2f} (goal 0.8), "
                f"2 workers / 1 worker {two / one:.2f} (goal 1.7)"
            )
        print(f"loop with the variable / without: {rate['loop', True] / rate['loop', False]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
