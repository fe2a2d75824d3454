"""Experiments over the engine: a grid of images x noise x level x seed x filter, run on Dask,
written as one row per cell (results.csv, results.json), TeX tables and plots.

Run it as ``python3 -m vireo.experiment GRID.json -o DIR``; the README describes the grid.
"""

from .grid import GridError, load_grid, parse_grid
from .runner import RunError, RunSummary, run

__all__ = ["GridError", "RunError", "RunSummary", "load_grid", "parse_grid", "run"]
