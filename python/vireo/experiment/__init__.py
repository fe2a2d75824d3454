"""Experiments over the engine: a grid of images x noise x level x seed x filter, run on Dask,
written as one row per cell (results.csv, results.json), TeX tables, plots and an HTML report.

Run it as ``python3 -m vireo.experiment GRID.json -o DIR``, or ``run("GRID.json", "DIR")``
from Python; ``load("DIR")`` reads the results as a pandas DataFrame. The README describes the grid.
"""

from .grid import GridError, load_grid, parse_grid
from .report import load
from .runner import RunError, RunSummary, run

__all__ = ["GridError", "RunError", "RunSummary", "load", "load_grid", "parse_grid", "run"]
