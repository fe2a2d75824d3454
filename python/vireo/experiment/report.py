"""What a run writes: the results as CSV and JSON, the TeX tables and the plots."""

import csv
import io
import json
import math
import os
import re
import statistics
from pathlib import Path

import vireo

from .cells import MEASURE_COLUMNS

CSV = "results.csv"
JSON = "results.json"
GRID_COPY = "grid.json"
TABLES = "tables"
PLOTS = "plots"

PARAMETER_COLUMNS = (
    "index", "image", "noise", "model", "mode", "level_parameter", "level",
    "p", "sigma", "white", "black", "p1", "p2", "p3",
    "seed", "filter", "kind", "norm", "mask", "passes", "general",
)  # fmt: skip
COLUMNS = (*PARAMETER_COLUMNS, *MEASURE_COLUMNS, "time_ms", "error")


def _replace(path, text):
    """Writes a file through a temporary one, so that a reader never sees half of it."""
    path = Path(path)
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(text, encoding="utf-8", newline="")
    os.replace(temporary, path)


def _csv_value(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        if math.isinf(value):
            return "INF" if value > 0 else "-INF"
        return repr(value)
    return str(value)


def _json_value(value):
    if isinstance(value, float) and math.isinf(value):
        return "INF" if value > 0 else "-INF"
    return value


def write_grid(out, grid):
    _replace(Path(out) / GRID_COPY, json.dumps(grid.source, indent=2) + "\n")


def write_results(out, rows, grid, run_info):
    """One row per finished cell, in the grid's order."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow(COLUMNS)
    for row in rows:
        writer.writerow([_csv_value(row.get(c)) for c in COLUMNS])
    _replace(Path(out) / CSV, text.getvalue())
    document = {
        "grid": grid.source,
        "run": run_info,
        "cells_in_grid": len(grid.cells()),
        "columns": list(COLUMNS),
        "cells": [{c: _json_value(row.get(c)) for c in COLUMNS} for row in rows],
    }
    _replace(Path(out) / JSON, json.dumps(document, indent=1) + "\n")


def _mean(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    if any(math.isinf(v) for v in values):
        return math.inf
    return statistics.fmean(values)


def _good(rows):
    return [r for r in rows if not r.get("error")]


def table_lines(table, grid, rows):
    """A slice of the results as the statistics dialog's TeX table: one row per filter, the
    measures averaged over the seeds unless the table names one."""
    noise = table.noise
    seeds = [table.seed] if table.seed is not None else grid.seeds
    chosen = [
        r
        for r in rows
        if r["image"] == table.image.name and r["noise"] == noise.label and r["level"] == table.level and r["seed"] in seeds
    ]
    level = "+".join(noise.level_names)
    seed_text = f"seed {table.seed}" if table.seed is not None else "mean over seeds " + ", ".join(map(str, seeds))
    comment = " ".join(f"% {noise.label}, {level} = {table.level}, {seed_text}".split())
    lines = [comment, *vireo.tex_header(table.image.name)]
    for flt in grid.filters:
        mine = _good(r for r in chosen if r["filter"] == flt.label)
        if not mine:
            lines.append(f"% {flt.label}: no result")
            continue
        measures = {m: _mean([r[m] for r in mine]) for m in vireo.MEASURES}
        lines.append(vireo.tex_row(flt.label, measures))
    return lines


def write_tables(out, grid, rows):
    folder = Path(out) / TABLES
    folder.mkdir(exist_ok=True)
    for table in grid.tables:
        vireo.write_text_lines(str(folder / f"{table.name}.tex"), table_lines(table, grid, rows))


def _slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def _save(figure, folder, name):
    figure.tight_layout()
    for ext, options in (("png", {"dpi": 120}), ("svg", {"metadata": {"Date": None}})):
        # Through a temporary file, as _replace: a stop never leaves half a plot.
        path = folder / f"{name}.{ext}"
        temporary = path.with_name(path.name + ".tmp")
        figure.savefig(temporary, format=ext, **options)
        os.replace(temporary, path)


def write_plots(out, grid, rows):
    """PSNR and NCD against the noise level per filter, for each noise entry; the filters'
    time against the mask size. Means over images and seeds."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    folder = Path(out) / PLOTS
    folder.mkdir(exist_ok=True)
    rows = _good(rows)
    for number, noise in enumerate(grid.noises, start=1):
        mine = [r for r in rows if r["noise"] == noise.label]
        for measure, unit in (("PSNR", "PSNR (dB)"), ("NCD", "NCD")):
            figure, axes = plt.subplots(figsize=(6.4, 4.4))
            for flt in grid.filters:
                points = []
                for level in sorted(noise.levels):
                    value = _mean([r[measure] for r in mine if r["filter"] == flt.label and r["level"] == level])
                    if value is not None and math.isfinite(value):
                        points.append((level, value))
                if points:
                    axes.plot(*zip(*points), marker="o", label=flt.label)
            axes.set_xticks(sorted(noise.levels))
            axes.set_xlabel("+".join(noise.level_names))
            axes.set_ylabel(unit)
            axes.set_title(f"{measure} against the noise level: {noise.label}")
            axes.grid(True, alpha=0.3)
            if axes.lines:
                axes.legend(fontsize="small")
            _save(figure, folder, f"{measure.lower()}-{number}-{_slug(noise.label)}")
            plt.close(figure)

    timed = [r for r in rows if r["kind"] != "none"]
    if not timed:
        return
    figure, axes = plt.subplots(figsize=(6.4, 4.4))
    families = list(dict.fromkeys(f.family for f in grid.filters if f.kind != "none"))
    labels = {f.label: f.family for f in grid.filters}
    for family in families:
        mine = [r for r in timed if labels.get(r["filter"]) == family]
        masks = sorted({r["mask"] for r in mine})
        points = [(2 * m + 1, _mean([r["time_ms"] for r in mine if r["mask"] == m])) for m in masks]
        axes.plot(*zip(*points), marker="o", label=family)
    axes.set_xticks(sorted({2 * r["mask"] + 1 for r in timed}))
    axes.set_xlabel("window side (2 x mask + 1)")
    axes.set_ylabel("time per image (ms)")
    axes.set_title("Filter time against the mask size")
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize="small")
    _save(figure, folder, "time-vs-mask")
    plt.close(figure)
