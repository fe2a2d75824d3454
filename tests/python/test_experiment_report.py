"""What a run gives a paper: run() from a plain script, load() as a DataFrame, the provenance,
the booktabs tables (compiled by pdflatex where it is installed), the plots and the HTML report
(opened in headless Chromium where it is installed)."""

import json
import re
import shutil
import subprocess
import sys

import pytest

import vireo
from vireo.experiment import load
from vireo.experiment.cells import MEASURE_COLUMNS

# 2 levels x 2 seeds x 4 filters on one small image, and a table over both seeds.
GRID = {
    "description": "Report fixture",
    "images": ["tiny_1.png"],
    "noise": [{"model": "gaussian", "mode": 1, "levels": [10, 30]}],
    "seeds": [4, 9],
    "filters": [{"filter": "none"}, {"filter": "vmf", "norm": 1, "mask": [1, 2]}, {"filter": "amf"}],
    "tables": [{"name": "sigma-10", "level": 10}],
}

# No `if __name__ == "__main__":` guard: the workers must not run this again.
SCRIPT = """
import json, sys
print("script started", flush=True)
import vireo.experiment
frame = vireo.experiment.run(sys.argv[1], sys.argv[2], workers=2, progress=False)
print(json.dumps({"rows": len(frame), "summary": frame.attrs["summary"]}), flush=True)
"""

# Better higher; every other measure of the engine is an error, better lower.
HIGHER = {"SNR", "PSNR", "SSIM"}


@pytest.fixture(scope="module")
def script_run(tmp_path_factory, small):
    folder = tmp_path_factory.mktemp("report")
    vireo.write(small[:20, :24], str(folder / "tiny_1.png"))
    (folder / "grid.json").write_text(json.dumps(GRID))
    (folder / "study.py").write_text(SCRIPT)
    done = subprocess.run(
        [sys.executable, str(folder / "study.py"), str(folder / "grid.json"), str(folder / "out")],
        capture_output=True,
        text=True,
        timeout=240,
    )
    assert done.returncode == 0, done.stderr
    return folder / "out", done.stdout


def test_a_script_without_a_main_guard_runs_once_and_gets_the_results(script_run):
    out, stdout = script_run
    assert stdout.count("script started") == 1
    answer = json.loads(stdout.splitlines()[-1])
    assert answer["rows"] == 16
    assert answer["summary"]["computed"] == 16 and answer["summary"]["failed"] == 0


def test_load_gives_the_cells_as_a_dataframe_with_their_provenance(script_run, small):
    out, _ = script_run
    frame = load(out)
    assert list(frame.index) == list(range(16))
    assert list(frame["filter"].unique()) == ["noisy", "VMF L2 3x3", "VMF L2 5x5", "AMF 3x3"]
    assert {m: frame[m].dtype.kind for m in MEASURE_COLUMNS} == {m: "f" for m in MEASURE_COLUMNS}
    # A row's numbers are those of the cell computed alone.
    row = frame.loc[14]
    tiny = small[:20, :24]
    noisy = vireo.noise(tiny, "gaussian", mode=1, sigma=row["sigma"], seed=int(row["seed"]))
    assert row["filter"] == "VMF L2 5x5"
    assert {m: row[m] for m in MEASURE_COLUMNS} == vireo.compare(tiny, vireo.vmf(noisy, norm=1, mask=2), lab=True)

    run = frame.attrs["run"]
    assert run["vireo"] == vireo.__version__ and re.fullmatch(r"[0-9a-f]{40}", run["commit"] or "0" * 40)
    assert run["seeds"] == [4, 9] and run["workers"] == 2 and run["engine_threads"] >= 1
    assert run["images"] == [{"name": "tiny_1.png", "width": 24, "height": 20}]
    assert run["host"] and run["numpy"] and run["dask"] and "study.py" in run["command"]
    assert run["started"] <= run["finished"]
    assert frame.attrs["grid"] == GRID


def parse_paper_table(text):
    """{filter: {header: (mean, deviation, bold)}} of a paper table, the numbers as written, and its headers."""
    body = text[text.index(r"\midrule") : text.index(r"\bottomrule")].splitlines()[1:]
    header = next(line for line in text.splitlines() if line.strip().startswith("Filter &"))
    headers = [h.strip() for h in header.strip().removesuffix(r"\\").split("&")][1:]
    rows = {}
    for line in filter(str.strip, body):
        cells = [c.strip() for c in line.strip().removesuffix(r"\\").split("&")]
        values = {}
        for h, cell in zip(headers, cells[1:]):
            mean, deviation = re.findall(r"-?\d+\.?\d*", cell)
            values[h] = (mean, deviation, r"\mathbf" in cell)
        rows[cells[0]] = values
    return rows, headers


def test_the_paper_table_gives_mean_and_deviation_over_the_seeds_and_marks_the_best(script_run):
    out, _ = script_run
    text = (out / "paper" / "sigma-10.tex").read_text()
    assert text.index(r"\toprule") < text.index(r"\midrule") < text.index(r"\bottomrule")
    assert r"\begin{tabular}" in text and r"\hline" not in text
    caption = re.search(r"\\caption\{(.*)\}", text).group(1)
    assert "tiny\\_1.png" in caption and "Gaussian noise, colour" in caption and "2 seeds (4, 9)" in caption
    rows, headers = parse_paper_table(text)
    # One column per measure of the engine, in its order, with the units and scales.
    assert len(headers) == len(MEASURE_COLUMNS)
    column = {measure: header for measure, header in zip(MEASURE_COLUMNS, headers)}
    for measure in ("NMSE", "MSE", "RMSE", "SNR", "PSNR", "MAE", "SSIM"):
        assert column[measure].split(" ")[0].split("$")[0] == measure
    assert "[dB]" in column["PSNR"] and "u^*v^*" in column["NCD"] and "a^*b^*" in column["NCDLab"]
    assert column["DE2000"].startswith(r"$\Delta E_{00}$")
    assert "[$10^{-2}$]" in headers[0]  # the noisy image's NMSE is about 0.02

    # The same numbers by pandas, from the DataFrame.
    frame = load(out)
    chosen = frame[frame["level"] == 10].groupby("filter", sort=False)
    for measure, header in zip(MEASURE_COLUMNS, headers):
        scale = 10.0 ** int(re.search(r"10\^\{(-?\d+)\}", header).group(1)) if "10^" in header else 1.0
        means, deviations = chosen[measure].mean(), chosen[measure].std(ddof=1)
        for name, values in rows.items():
            mean, deviation, _ = values[header]
            half = 0.51 * 10.0 ** -len(mean.partition(".")[2]) * scale  # half of the last digit shown
            assert float(mean) * scale == pytest.approx(means[name], abs=half), (measure, name)
            assert float(deviation) * scale == pytest.approx(deviations[name], abs=half), (measure, name)
        shown = {name: float(values[header][0]) for name, values in rows.items()}
        best = max(shown.values()) if measure in HIGHER else min(shown.values())
        assert {n for n, v in rows.items() if v[header][2]} == {n for n, v in shown.items() if v == best}, measure


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed (texlive-latex-recommended)")
def test_pdflatex_compiles_the_paper_tables_as_they_are(script_run, tmp_path):
    out, _ = script_run
    shutil.copy(out / "paper" / "tables.tex", tmp_path)
    done = subprocess.run(
        ["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "tables.tex"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stdout[-3000:]
    assert (tmp_path / "tables.pdf").read_bytes().startswith(b"%PDF")
    # The tables for \input are the document's tables.
    document = (out / "paper" / "tables.tex").read_text()
    assert (out / "paper" / "sigma-10.tex").read_text() in document


def svg_text(path):
    """The words an SVG file shows, its lines joined by spaces."""
    return " ".join(" ".join(re.findall(r">([^<>]+)<", path.read_text())).split())


def test_plots_show_every_measure_with_error_bars_units_and_readable_names(script_run):
    out, _ = script_run
    names = {p.name for p in (out / "plots").iterdir()}
    stems = [f"{m.lower()}-1-gaussian-mode-1" for m in MEASURE_COLUMNS] + ["time-vs-mask"]
    assert names == {f"{s}.{ext}" for s in stems for ext in ("png", "pdf", "svg")}
    for stem in stems:
        assert (out / "plots" / f"{stem}.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
        assert (out / "plots" / f"{stem}.pdf").read_bytes().startswith(b"%PDF")

    psnr = svg_text(out / "plots" / "psnr-1-gaussian-mode-1.svg")
    for words in ("PSNR (dB)", "Gaussian noise, colour", "sigma (levels of 0 to 255)", "2 seeds", "error bars"):
        assert words in psnr
    # Error bars for each of the 4 filters, drawn again in the legend.
    assert (out / "plots" / "psnr-1-gaussian-mode-1.svg").read_text().count('id="LineCollection_') == 2 * 4
    assert "NCD L*u*v*" in svg_text(out / "plots" / "ncd-1-gaussian-mode-1.svg")
    assert "NCD L*a*b*" in svg_text(out / "plots" / "ncdlab-1-gaussian-mode-1.svg")
    time = svg_text(out / "plots" / "time-vs-mask.svg")
    assert "24 × 20" in time and "thread" in time


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


@pytest.mark.skipif(chromium() is None, reason="Chromium is not installed")
def test_the_html_report_renders_in_a_browser_on_its_own(script_run, tmp_path):
    out, _ = script_run
    page = (out / "report.html").read_text()
    assert not re.search(r"""(src|href)=["'](?!data:)""", page)  # nothing outside the file
    base = [chromium(), "--headless=new", "--no-sandbox", "--disable-gpu", f"--user-data-dir={tmp_path / 'profile'}"]
    url = (out / "report.html").as_uri()
    dom = subprocess.run([*base, "--dump-dom", url], capture_output=True, text=True, timeout=120)
    assert dom.returncode == 0, dom.stderr[-2000:]
    assert dom.stdout.count("<figure") == len(MEASURE_COLUMNS) + 1
    assert 'id="table-sigma-10"' in dom.stdout and "<b>" in dom.stdout
    for fact in (vireo.__version__, "numpy", "distributed", "study.py", "tiny_1.png (24 × 20)", "4, 9"):
        assert fact in dom.stdout

    shot = tmp_path / "report.png"
    done = subprocess.run([*base, "--window-size=1200,1600", f"--screenshot={shot}", url], capture_output=True, timeout=120)
    assert done.returncode == 0 and shot.exists(), done.stderr[-2000:]
    pixels = vireo.read(shot)
    # Text and a plot: many pixels off white, in more than a few colours.
    assert (pixels < 200).any(axis=2).mean() > 0.01
    assert len({tuple(p) for p in pixels.reshape(-1, 3)[::7]}) > 50
