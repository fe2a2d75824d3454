"""Cells per second of the experiment runner on a local Dask cluster of 1 and 2 workers.

    PYTHONPATH=build/python /usr/bin/python3 bench/experiment_bench.py [--seeds N]

The grid: a 96 x 96 crop of tests/data/chelsea.png, Gaussian noise at 2 levels, 8 seeds,
and 4 filters (VMF L1 and L2 3 x 3, VMF L2 5 x 5, AMF 3 x 3): 64 cells. The time counts from
the first task sent to the last result, without the cluster's start.
"""

import argparse
import sys
import tempfile
from pathlib import Path

import vireo
from vireo.experiment import parse_grid, run

ROOT = Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=8, help="seeds per noise level (8 cells each)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        photo = vireo.read(str(ROOT / "tests" / "data" / "chelsea.png"))
        vireo.write(photo[100:196, 160:256], str(folder / "crop.png"))
        spec = {
            "images": ["crop.png"],
            "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
            "seeds": args.seeds,
            "filters": [{"filter": "vmf", "norm": [0, 1]}, {"filter": "vmf", "norm": 1, "mask": 2}, {"filter": "amf"}],
        }
        grid = parse_grid(spec, folder)
        print(f"{len(grid.cells())} cells, 96 x 96 pixels, one engine thread per cell")
        print(f"{'workers':>8} {'cells/s':>9} {'seconds':>9}")
        for workers in (1, 2):
            summary = run(grid, folder / f"out-{workers}", workers=workers, threads=1, progress=False)
            print(f"{workers:>8} {summary.computed / summary.seconds:>9.2f} {summary.seconds:>9.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
