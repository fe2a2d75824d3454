"""What a run writes: the results as CSV and JSON, the TeX tables (the statistics dialog's and
the paper's), the plots and the HTML report; and load(), which reads the results back."""

import base64
import csv
import html
import io
import json
import math
import os
import re
import statistics
import textwrap
from pathlib import Path

import vireo

from . import measures as presented
from .cells import MEASURE_COLUMNS

CSV = "results.csv"
JSON = "results.json"
GRID_COPY = "grid.json"
TABLES = "tables"
PLOTS = "plots"
PAPER = "paper"
PAPER_DOCUMENT = "tables.tex"
HTML = "report.html"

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




def load(out_dir):
    """The results of a results folder as a pandas DataFrame: one row per finished cell, in the
    grid's order, indexed by the cell's position in the grid; the columns of results.csv, with
    infinite SNR and PSNR as inf and missing values as NaN or None. attrs["grid"] holds the grid
    and attrs["run"] the run's provenance (versions, machine, times, command line)."""
    import pandas

    document = json.loads((Path(out_dir) / JSON).read_text(encoding="utf-8"))
    decode = {"INF": math.inf, "-INF": -math.inf}
    records = [{c: decode.get(v, v) if isinstance(v, str) else v for c, v in cell.items()} for cell in document["cells"]]
    frame = pandas.DataFrame.from_records(records, columns=document["columns"])
    for column in (*MEASURE_COLUMNS, "time_ms"):
        if column in frame:
            frame[column] = frame[column].astype(float)
    frame = frame.set_index("index")
    frame.attrs["grid"] = document["grid"]
    frame.attrs["run"] = document["run"]
    return frame


def over_seeds(rows, column):
    """(mean, standard deviation, number of seeds) of a column: each seed's value is first the
    mean over its rows, then mean and sample standard deviation are taken over the seeds.
    The deviation is None for one seed or an infinite value."""
    per_seed = {}
    for r in rows:
        if r.get(column) is not None:
            per_seed.setdefault(r["seed"], []).append(r[column])
    values = [_mean(v) for v in per_seed.values()]
    if not values:
        return None, None, 0
    finite = all(math.isfinite(v) for v in values)
    deviation = statistics.stdev(values) if len(values) > 1 and finite else None
    return _mean(values), deviation, len(values)


def _measured(rows):
    """The measures with a value in some row, in the engine's order."""
    return [m for m in MEASURE_COLUMNS if any(r.get(m) is not None for r in rows)]


def _seed_text(seeds):
    if len(seeds) == 1:
        return f"seed {seeds[0]}"
    return f"{len(seeds)} seeds ({', '.join(map(str, seeds))})"


def _level_text(noise, level):
    return f"{'+'.join(noise.level_names)} = {level:g}"


def _image_text(image):
    return f"{image.name} ({image.width} × {image.height})"


class PaperTable:
    """A slice of the results as a paper shows it: one row per filter, one column per measure,
    mean ± standard deviation over the seeds, the best value of each column marked."""

    def __init__(self, table, grid, rows):
        self.name = table.name
        self.seeds = [table.seed] if table.seed is not None else list(grid.seeds)
        chosen = _good(
            r
            for r in rows
            if r["image"] == table.image.name
            and r["noise"] == table.noise.label
            and r["level"] == table.level
            and r["seed"] in self.seeds
        )
        self.measures = _measured(chosen)
        self.rows = []  # (filter label, [(mean, deviation) per measure])
        for flt in grid.filters:
            mine = [r for r in chosen if r["filter"] == flt.label]
            if mine:
                self.rows.append((flt.label, [over_seeds(mine, m)[:2] for m in self.measures]))
        self.columns = []  # (measure, presentation, exponent, decimals, best rows)
        for i, measure in enumerate(self.measures):
            means = [values[i][0] for _, values in self.rows]
            exponent = presented.scale_exponent(means)
            digits = presented.decimals([m / 10**exponent for m in means if m is not None])
            shown = [None if m is None else round(m / 10**exponent, digits) for m in means]
            p = presented.presentation(measure)
            self.columns.append((measure, p, exponent, digits, presented.best_index(shown, p.better)))
        self.subject = f"{table.image.name}, {table.noise.title}, {_level_text(table.noise, table.level)}"
        self.caption = (
            f"Filters on {_image_text(table.image)} with {table.noise.title}, "
            f"{_level_text(table.noise, table.level)}: "
            + ("mean ± standard deviation over " if len(self.seeds) > 1 else "")
            + f"{_seed_text(self.seeds)}. Best value of each column in bold."
        )

    def cell(self, column, value):
        """A mean and its deviation in the column's scale, as text: ("3.210", "0.050"); the
        deviation is None when there is none, the mean "inf" or None when it is so."""
        _, _, exponent, digits, _ = self.columns[column]
        mean, deviation = value
        if mean is None or math.isinf(mean):
            return mean, None
        scaled = f"{mean / 10**exponent:.{digits}f}"
        return scaled, None if deviation is None else f"{deviation / 10**exponent:.{digits}f}"


_TEX_SPECIAL = {
    "\\": r"\textbackslash{}", "&": r"\&", "%": r"\%", "$": r"\$", "#": r"\#", "_": r"\_",
    "{": r"\{", "}": r"\}", "~": r"\textasciitilde{}", "^": r"\textasciicircum{}",
}  # fmt: skip


def tex_text(text):
    """Text set as it reads in LaTeX: its special characters escaped."""
    return "".join(_TEX_SPECIAL.get(c, c) for c in text).replace("×", r"$\times$").replace("±", r"$\pm$")


def _tex_header(presentation, exponent):
    text = presentation.tex
    units = ([f"$10^{{{exponent}}}$"] if exponent else []) + ([tex_text(presentation.unit)] if presentation.unit else [])
    if units:
        text += " [" + " ".join(units) + "]"
    arrow = {presented.HIGHER: r" $\uparrow$", presented.LOWER: r" $\downarrow$"}.get(presentation.better, "")
    return text + arrow


def _tex_cell(paper, column, value, best):
    mean, deviation = paper.cell(column, value)
    if mean is None:
        return "--"
    if isinstance(mean, float):
        return r"$\infty$" if mean > 0 else r"$-\infty$"
    bold = (lambda t: rf"\mathbf{{{t}}}") if best else (lambda t: t)
    return f"${bold(mean)}$" if deviation is None else rf"${bold(mean)} \pm {bold(deviation)}$"


def paper_tex_lines(paper):
    """The table as LaTeX for \\input: a table environment with a booktabs tabular."""
    lines = [
        f"% {paper.subject}",
        r"\begin{table}[htbp]",
        r"  \centering",
        r"  \small",
        r"  \setlength{\tabcolsep}{4pt}",
        rf"  \caption{{{tex_text(paper.caption)}}}",
        rf"  \label{{tab:{paper.name}}}",
        rf"  \begin{{tabular}}{{l{'r' * len(paper.columns)}}}",
        r"    \toprule",
        "    Filter & " + " & ".join(_tex_header(p, e) for _, p, e, _, _ in paper.columns) + r" \\",
        r"    \midrule",
    ]
    for row, (label, values) in enumerate(paper.rows):
        cells = [_tex_cell(paper, i, v, row in paper.columns[i][4]) for i, v in enumerate(values)]
        lines.append(f"    {tex_text(label)} & " + " & ".join(cells) + r" \\")
    lines += [r"    \bottomrule", r"  \end{tabular}", r"\end{table}"]
    return lines


def paper_document_lines(papers):
    """A LaTeX document of every paper table, which pdflatex compiles as it is."""
    lines = [
        r"\documentclass{article}",
        r"\usepackage[T1]{fontenc}",
        r"\usepackage[utf8]{inputenc}",
        r"\usepackage[landscape,margin=2cm]{geometry}",
        r"\usepackage{booktabs}",
        r"\begin{document}",
    ]
    for paper in papers:
        lines += paper_tex_lines(paper)
    return lines + [r"\end{document}"]


def write_paper_tables(out, grid, rows):
    """paper/NAME.tex for each table of the grid, and paper/tables.tex with all of them."""
    folder = Path(out) / PAPER
    folder.mkdir(exist_ok=True)
    papers = [PaperTable(table, grid, rows) for table in grid.tables]
    for paper in papers:
        _replace(folder / f"{paper.name}.tex", "\n".join(paper_tex_lines(paper)) + "\n")
    _replace(folder / PAPER_DOCUMENT, "\n".join(paper_document_lines(papers)) + "\n")
    return papers


def _slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


PLOT_FORMATS = (
    ("png", {"dpi": 120}),
    ("pdf", {"metadata": {"CreationDate": None}}),
    ("svg", {"metadata": {"Date": None}}),
)  # fmt: skip


def _save(figure, folder, name):
    for ext, options in PLOT_FORMATS:
        # Through a temporary file, as _replace: a stop never leaves half a plot.
        path = folder / f"{name}.{ext}"
        temporary = path.with_name(path.name + ".tmp")
        figure.savefig(temporary, format=ext, bbox_inches="tight", **options)
        os.replace(temporary, path)


# A marker and a colour per norm (by number), a line style per mask size (by its place among
# the grid's masks); the mean filter and the noisy image have their own.
NORM_MARKERS = ("o", "s", "^", "v", "D", "P", "X", "*")
MASK_LINES = ("-", "--", "-.", ":", (0, (5, 1)), (0, (3, 1, 1, 1, 1, 1)), (0, (1, 3)), (0, (8, 3)))


def _style(flt, masks):
    if flt.kind == "none":
        return {"color": "0.55", "linestyle": "-", "linewidth": 2.5, "alpha": 0.7}
    style = {"linestyle": MASK_LINES[masks.index(flt.mask) % len(MASK_LINES)]}
    if flt.kind == "vmf":
        style.update(marker=NORM_MARKERS[flt.norm], color=f"C{flt.norm}")
    else:
        style.update(marker="h", color="C9")
    if flt.general or flt.passes not in (None, 1):
        style.update(fillstyle="none")
    return style


def _caption(figure, text):
    figure.text(0.5, -0.01, textwrap.fill(text, 110), ha="center", va="top", fontsize="small")


def write_plots(out, grid, rows, run_info):
    """Every measure against the noise level, one line per filter, for each noise entry; the
    filters' time against the window size. Means over the images, error bars the standard
    deviation over the seeds. Each plot as PNG, PDF and SVG; returns (name, caption) of each."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    folder = Path(out) / PLOTS
    folder.mkdir(exist_ok=True)
    # Text in the SVG files stays text: searchable, and editable in a drawing program.
    with matplotlib.rc_context({"svg.fonttype": "none"}):
        return _plots(plt, folder, grid, _good(rows), run_info)


def _plots(plt, folder, grid, rows, run_info):
    masks = sorted({f.mask for f in grid.filters if f.mask is not None})
    images = ", ".join(_image_text(image) for image in grid.images)
    written = []
    for number, noise in enumerate(grid.noises, start=1):
        mine = [r for r in rows if r["noise"] == noise.label]
        for measure in _measured(mine):
            p = presented.presentation(measure)
            figure, axes = plt.subplots(figsize=(7.2, 4.4))
            seeds = 0
            for flt in grid.filters:
                points = []
                for level in sorted(noise.levels):
                    mean, deviation, n = over_seeds([r for r in mine if r["filter"] == flt.label and r["level"] == level], measure)
                    if mean is not None and math.isfinite(mean):
                        points.append((level, mean, deviation or 0.0))
                        seeds = max(seeds, n)
                if points:
                    x, y, error = zip(*points)
                    axes.errorbar(x, y, yerr=error, capsize=3, label=flt.label, **_style(flt, masks))
            axes.set_xticks(sorted(noise.levels))
            axes.set_xlabel(noise.level_title)
            axes.set_ylabel(f"{p.text} ({p.unit})" if p.unit else p.text)
            axes.set_title(f"{p.text}: {noise.title}")
            axes.grid(True, alpha=0.3)
            if axes.lines:
                axes.legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.01, 1.0))
            caption = (
                f"{p.text} of each filter against the noise level ({noise.title}) on {images}: "
                f"mean over {seeds} seed{'s' if seeds != 1 else ''}, error bars one standard deviation over the seeds."
            )
            _caption(figure, caption)
            name = f"{_slug(measure)}-{number}-{_slug(noise.label)}"
            _save(figure, folder, name)
            plt.close(figure)
            written.append((name, caption))

    timed = [r for r in rows if r["kind"] != "none"]
    if not timed:
        return written
    figure, axes = plt.subplots(figsize=(7.2, 4.4))
    families = {}
    for flt in grid.filters:
        if flt.kind != "none":
            families.setdefault(flt.family, flt)
    labels = {f.label: f.family for f in grid.filters}
    seeds = 0
    for family, first in families.items():
        mine = [r for r in timed if labels.get(r["filter"]) == family]
        points = []
        for mask in sorted({r["mask"] for r in mine}):
            mean, deviation, n = over_seeds([r for r in mine if r["mask"] == mask], "time_ms")
            points.append((2 * mask + 1, mean, deviation or 0.0))
            seeds = max(seeds, n)
        x, y, error = zip(*points)
        style = {**_style(first, masks), "linestyle": "-"}
        axes.errorbar(x, y, yerr=error, capsize=3, label=family, **style)
    axes.set_xticks(sorted({2 * r["mask"] + 1 for r in timed}))
    axes.set_xlabel("window side (2 × mask + 1), pixels")
    axes.set_ylabel("time per image (ms)")
    threads = run_info.get("engine_threads")
    axes.set_title(f"Filter time on {images}, {threads} thread{'s' if threads != 1 else ''} per cell")
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.01, 1.0))
    caption = (
        f"Time of each filter on {images} with {threads} engine thread{'s' if threads != 1 else ''} per cell "
        f"on {run_info.get('host', 'this machine')}: mean over the noise settings and images, error bars one "
        f"standard deviation over {seeds} seed{'s' if seeds != 1 else ''}."
    )
    _caption(figure, caption)
    _save(figure, folder, "time-vs-mask")
    plt.close(figure)
    written.append(("time-vs-mask", caption))
    return written


_HTML_STYLE = """
body { font-family: sans-serif; margin: 2em auto; max-width: 75em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { padding: 0.25em 0.7em; text-align: right; }
th:first-child, td:first-child { text-align: left; }
thead th { border-top: 2px solid #222; border-bottom: 1px solid #222; }
tbody tr:last-child td { border-bottom: 2px solid #222; }
table.facts th { text-align: left; font-weight: normal; color: #555; }
table.facts td { text-align: left; }
caption { caption-side: top; text-align: left; padding-bottom: 0.4em; }
figure { margin: 1.5em 0; }
figure img { max-width: 100%; }
pre { background: #f4f4f4; padding: 0.8em; overflow-x: auto; }
"""


def _html_cell(paper, column, value, best):
    mean, deviation = paper.cell(column, value)
    if mean is None:
        return "–"
    if isinstance(mean, float):
        return "∞" if mean > 0 else "−∞"
    text = mean if deviation is None else f"{mean} ± {deviation}"
    return f"<b>{text}</b>" if best else text


def _html_table(paper):
    e = html.escape
    head = ["<th>Filter</th>"]
    for _, p, exponent, _, _ in paper.columns:
        units = ([f"10<sup>{exponent}</sup>"] if exponent else []) + ([e(p.unit)] if p.unit else [])
        arrow = {presented.HIGHER: " ↑", presented.LOWER: " ↓"}.get(p.better, "")
        head.append(f"<th>{e(p.text)}{' [' + ' '.join(units) + ']' if units else ''}{arrow}</th>")
    body = []
    for row, (label, values) in enumerate(paper.rows):
        cells = [_html_cell(paper, i, v, row in paper.columns[i][4]) for i, v in enumerate(values)]
        body.append(f"<tr><td>{e(label)}</td>" + "".join(f"<td>{c}</td>" for c in cells) + "</tr>")
    return (
        f'<table id="table-{e(paper.name)}"><caption>{e(paper.caption)}</caption>'
        f"<thead><tr>{''.join(head)}</tr></thead><tbody>{''.join(body)}</tbody></table>"
    )


def _facts(pairs):
    e = html.escape
    return '<table class="facts">' + "".join(f"<tr><th>{e(k)}</th><td>{e(str(v))}</td></tr>" for k, v in pairs) + "</table>"


def report_html(grid, rows, run_info, papers, plots, folder):
    """The report of a results folder as one HTML page that holds everything it shows: the
    paper tables, the plots (PNG, inline), the grid and where and how the run was made."""
    e = html.escape
    failed = sum(1 for r in rows if r.get("error"))
    title = grid.source.get("description") or "Experiment"
    commit = run_info.get("commit") or "unknown commit"
    run_facts = [
        ("cells", f"{len(rows)} of {len(grid.cells())} done" + (f", {failed} failed" if failed else "")),
        ("started", run_info.get("started")),
        ("finished", run_info.get("finished")),
        ("command line", run_info.get("command")),
        ("vireo", f"{run_info.get('vireo')} ({commit})"),
        *((name, run_info.get(name)) for name in ("numpy", "dask", "distributed", "python")),
        ("host", run_info.get("host")),
        ("machine", f"{run_info.get('machine')}, {run_info.get('processors')} processors"),
        ("workers", run_info.get("workers") or "–"),
        ("scheduler", run_info.get("scheduler") or "a local cluster"),
        ("engine threads per cell", run_info.get("engine_threads")),
    ]
    grid_facts = [
        ("images", ", ".join(_image_text(image) for image in grid.images)),
        ("noise", "; ".join(f"{n.title}: {n.level_title} = {', '.join(f'{v:g}' for v in n.levels)}" for n in grid.noises)),
        ("seeds", ", ".join(map(str, grid.seeds))),
        ("filters", ", ".join(f.label for f in grid.filters)),
    ]
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en"><head><meta charset="utf-8">',
        f"<title>{e(title)}</title><style>{_HTML_STYLE}</style></head><body>",
        f"<h1>{e(title)}</h1>",
        "<h2>Run</h2>",
        _facts(run_facts),
        "<h2>Grid</h2>",
        _facts(grid_facts),
        "<h2>Tables</h2>",
        *(_html_table(paper) for paper in papers),
        "<h2>Plots</h2>",
    ]
    for name, caption in plots:
        png = base64.b64encode((folder / PLOTS / f"{name}.png").read_bytes()).decode("ascii")
        parts.append(
            f'<figure id="plot-{e(name)}"><img alt="{e(caption)}" src="data:image/png;base64,{png}">'
            f"<figcaption>{e(caption)}</figcaption></figure>"
        )
    parts += [
        "<h2>The grid as given</h2>",
        f"<pre>{e(json.dumps(grid.source, indent=2))}</pre>",
        "</body></html>",
    ]
    return "\n".join(parts) + "\n"


def write_html(out, grid, rows, run_info, papers, plots):
    _replace(Path(out) / HTML, report_html(grid, rows, run_info, papers, plots, Path(out)))
