"""The experiment grid: reading GRID.json, checking it, and listing its cells in order.

A cell is one image, one noise setting at one level, one seed and one filter setting. Cells are
listed image by image, then noise entry, level, seed and filter, and that order is the order of
the results whatever order they are computed in.
"""

import dataclasses
import hashlib
import inspect
import itertools
import json
import math
import os
import stat
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

import vireo

# The parameter each model's level sets when the grid does not say.
DEFAULT_LEVEL = {word: list(model["level"]) for word, model in vireo.NOISE_MODELS.items()}
NOISE_PARAMETERS = tuple(vireo.NOISE_PARAMETERS)
# Short names of the norms for labels, by norm number.
NORM_LABELS = tuple(vireo.NORM_LABELS)
# The filters are the declared commands that run a window over the image; a grid sets their
# parameters but the rectangle. "none" stands for the noisy image itself.
_FILTER_OPERATIONS = {
    op["name"]: op for op in vireo.OPERATIONS if op["group"] == "command" and any(p["key"] == "mask" for p in op["params"])
}
FILTERS = ("none", *_FILTER_OPERATIONS)
FILTER_PARAMETERS = {
    "none": (),
    **{name: tuple(p["key"] for p in op["params"] if p["key"] != "rect") for name, op in _FILTER_OPERATIONS.items()},
}
# The short names labels give a filter's own parameter, where they are not its key.
_OPTION_LABELS = {"weight": "w", "threshold": "T"}
# Each filter's own parameter beside those the filters share, with its short label; None when it
# has none.
_SHARED = {"norm", "mask", "passes", "general"}
FAMILY_OPTION = {
    name: next(((key, _OPTION_LABELS.get(key, key)) for key in keys if key not in _SHARED), None)
    for name, keys in FILTER_PARAMETERS.items()
}


def filters_markdown():
    """The README's table of the filters' parameters: which filters take each one, what it is,
    its values and its default."""
    takers = {}
    for name, op in _FILTER_OPERATIONS.items():
        for p in op["params"]:
            if p["key"] in FILTER_PARAMETERS[name]:
                takers.setdefault(p["key"], (p, []))[1].append(name)
    lines = ["| parameter | filters | what it is |", "|---|---|---|"]
    for key, (p, names) in takers.items():
        lines.append(f"| `{key}` | {', '.join(f'`{n}`' for n in names)} | {p['doc']} |")
    return "\n".join(lines) + "\n"


# The most cells a grid may have: the runner holds every cell, its key, its result and its row
# in memory, about 2 KiB a cell, so a grid at the limit takes some 2 GiB.
MAX_CELLS = 1_000_000
# The measures compare pixels with their neighbours: an image needs interior pixels.
MIN_SIDE = 3


class GridError(ValueError):
    """A grid that cannot run; the message names the entry."""


@dataclass(frozen=True)
class Noise:
    model: str
    mode: object  # int, or None for impulsive2
    level_names: tuple
    levels: tuple
    fixed: tuple  # (name, value) pairs the levels do not set
    label: str
    title: str = ""  # for tables and plots: the grid's label, or the model's and mode's names

    @property
    def level_title(self):
        """The swept parameters with their unit: "sigma (levels of 0 to 255)"."""
        units = dict.fromkeys(vireo.NOISE_UNITS[name] for name in self.level_names)
        return f"{'+'.join(self.level_names)} ({', '.join(units)})"

    def parameters(self, level):
        values = dict(self.fixed)
        for name in self.level_names:
            values[name] = level
        return values


@dataclass(frozen=True)
class Filter:
    kind: str
    norm: object = None
    mask: object = None
    passes: object = None
    general: bool = False
    option: object = None  # the family's own parameter's value (FAMILY_OPTION)

    @property
    def label(self):
        if self.kind == "none":
            return "noisy"
        side = 2 * self.mask + 1
        text = f"{self.kind.upper()} {NORM_LABELS[self.norm] + ' ' if self.norm is not None else ''}"
        if FAMILY_OPTION.get(self.kind):
            text += f"{FAMILY_OPTION[self.kind][1]}={self.option} "
        text += f"{side}x{side}"
        if self.passes != 1:
            text += f" {self.passes} passes"
        if self.general:
            text += " general"
        return text

    @property
    def family(self):
        """Filters that differ only in mask size: one line of the time plot."""
        text = self.kind.upper() + (f" {NORM_LABELS[self.norm]}" if self.norm is not None else "")
        if self.general:
            text += " general"
        option = FAMILY_OPTION.get(self.kind)
        return text + (f" {option[1]}={self.option}" if option else "")

    def apply(self, img):
        if self.kind == "none":
            return img
        op = _FILTER_OPERATIONS[self.kind]
        kwargs = {"mask": self.mask, "passes": self.passes}
        if "norm" in FILTER_PARAMETERS[self.kind]:
            kwargs["norm"] = self.norm
        if "general" in FILTER_PARAMETERS[self.kind]:
            kwargs["general"] = self.general
        if FAMILY_OPTION[self.kind]:
            kwargs[FAMILY_OPTION[self.kind][0]] = self.option
        out = getattr(vireo, op["python_name"])(img, **kwargs)
        # A filter that gives more than its image (avmf's mask and share) returns them beside it.
        return out[0] if op["extras"] else out


@dataclass(frozen=True)
class Image:
    path: str
    name: str
    digest: str  # of the file's bytes: a changed file is a new image
    width: int = 0
    height: int = 0


@dataclass(frozen=True)
class Cell:
    image: Image
    noise: Noise
    level: float
    seed: int
    filter: Filter
    lab: bool

    def noise_parameters(self):
        return self.noise.parameters(self.level)

    def key(self):
        """What makes a result valid for this cell, as one line of text."""
        return json.dumps(
            {
                "image": self.image.digest,
                "model": self.noise.model,
                "mode": self.noise.mode,
                "noise": self.noise_parameters(),
                "seed": self.seed,
                "filter": self.filter.kind,
                "norm": self.filter.norm,
                "mask": self.filter.mask,
                "passes": self.filter.passes,
                "general": self.filter.general,
                "lab": self.lab,
                **({"option": self.filter.option} if self.filter.option is not None else {}),
            },
            sort_keys=True,
        )

    def parameters(self):
        """The cell's columns of the results, before the measures."""
        noise = self.noise_parameters()
        row = {
            "image": self.image.name,
            "noise": self.noise.label,
            "model": self.noise.model,
            "mode": self.noise.mode,
            "level_parameter": "+".join(self.noise.level_names),
            "level": self.level,
        }
        row.update({name: noise.get(name) for name in NOISE_PARAMETERS})
        row.update(
            seed=self.seed,
            filter=self.filter.label,
            kind=self.filter.kind,
            norm=self.filter.norm,
            mask=self.filter.mask,
            passes=self.filter.passes,
            general=self.filter.general if "general" in FILTER_PARAMETERS[self.filter.kind] else None,
        )
        return row


@dataclass
class Table:
    name: str
    image: Image
    noise: Noise
    level: float
    seed: object  # None: the mean over the grid's seeds


@dataclass
class Grid:
    source: dict
    images: list
    noises: list
    seeds: list
    filters: list
    lab: bool
    tables: list = field(default_factory=list)

    def cells(self):
        return [
            Cell(image, noise, level, seed, flt, self.lab)
            for image, noise in itertools.product(self.images, self.noises)
            for level in noise.levels
            for seed, flt in itertools.product(self.seeds, self.filters)
        ]


def _list(value):
    return list(value) if isinstance(value, (list, tuple)) else [value]


def _check_keys(entry, allowed, where):
    if not isinstance(entry, dict):
        raise GridError(f"{where}: expected an object, not {json.dumps(entry)}")
    unknown = sorted(set(entry) - set(allowed))
    if unknown:
        raise GridError(f"{where}: unknown key {unknown[0]!r}; the keys are {', '.join(sorted(allowed))}")


def _integers(value, where, name):
    values = _list(value)
    if not values or not all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        raise GridError(f"{where}: {name} must be an integer or a non-empty list of integers")
    return values


# Every setting is tried once on a tiny image, so that a grid with a bad value stops before
# the first cell with the engine's own message.
_PROBE = np.full((4, 4, 3), 128, np.uint8)


def _probe(where, call):
    try:
        call(_PROBE)
    except (ValueError, TypeError) as e:
        raise GridError(f"{where}: {e}") from None


def _image_paths(spec, folder):
    paths = _list(spec if spec is not None else [])
    if not paths:
        raise GridError("images: name at least one image file")
    for i, p in enumerate(paths):
        if not isinstance(p, str):
            raise GridError(f"images[{i}]: expected a file name")
    return [(folder / p).resolve() for p in paths]


def open_regular_file(path):
    """A file object of `path`, once it is known to be a regular file: a pipe or a device is
    never read, since it may not end (/dev/zero) or never start (a FIFO without a writer).
    Raises OSError, or ValueError with the reason."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            raise ValueError(f"{path} is a folder, not a file")
        if not stat.S_ISREG(mode):
            raise ValueError(f"{path} is not a regular file (a pipe, socket or device is never read)")
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def _image(path, i):
    """The image of a file that the engine reads and that is large enough for the measures."""
    where = f"images[{i}]"
    try:
        with open_regular_file(path) as file:
            digest = hashlib.file_digest(file, "sha256").hexdigest()[:16]
    except OSError as e:
        raise GridError(f"{where}: cannot read {path}: {e.strerror}") from None
    except ValueError as e:
        raise GridError(f"{where}: {e}") from None
    try:
        height, width = vireo.read(path).shape[:2]
    except (OSError, ValueError) as e:
        raise GridError(f"{where}: {e}") from None
    if min(height, width) < MIN_SIDE:
        raise GridError(
            f"{where}: {path} is {width} x {height} pixels; the measures need at least {MIN_SIDE} x {MIN_SIDE}"
        )
    return Image(str(path), path.name, digest, width, height)


def _images(paths):
    names = [p.name for p in paths]
    duplicate = next((n for n in names if names.count(n) > 1), None)
    if duplicate:
        raise GridError(f"images: two images are named {duplicate}; the results name images by file name")
    return [_image(path, i) for i, path in enumerate(paths)]


def _noise(entry, i):
    where = f"noise[{i}]"
    _check_keys(entry, {"model", "mode", "level", "levels", "label", *NOISE_PARAMETERS}, where)
    model = str(entry.get("model", "")).lower()
    if model not in DEFAULT_LEVEL:
        raise GridError(f"{where}: model must be one of {', '.join(vireo.NOISE_MODELS)}")
    level_names = _list(entry.get("level", DEFAULT_LEVEL[model]))
    if not level_names or any(n not in NOISE_PARAMETERS for n in level_names):
        raise GridError(f"{where}: level must name parameters among {', '.join(NOISE_PARAMETERS)}")
    levels = _list(entry.get("levels", []))
    if not levels or not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in levels):
        raise GridError(f"{where}: levels must be a non-empty list of numbers")
    fixed = tuple(sorted((k, entry[k]) for k in NOISE_PARAMETERS if k in entry and k not in level_names))
    mode = entry.get("mode", None if model == "impulsive2" else 0)
    label = entry.get("label") or (f"{model} mode {mode}" if mode is not None else model)
    noise = Noise(model, mode, tuple(level_names), tuple(levels), fixed, str(label))
    for level in levels:
        _probe(where, lambda img: vireo.noise(img, model, mode=mode, **noise.parameters(level)))
    info = vireo.NOISE_MODELS[model]
    title = entry.get("label") or ", ".join([info["name"], *([info["modes"][mode]] if mode is not None else [])])
    return dataclasses.replace(noise, title=str(title))


def _filter_values(entry, i):
    """The lists of values of a filters entry, checked for their types: (kind, norms, masks, passes, general,
    options), options being the family's own parameter's values."""
    where = f"filters[{i}]"
    kind = entry.get("filter") if isinstance(entry, dict) else None
    if kind not in FILTERS:
        raise GridError(f"{where}: filter must be one of {', '.join(FILTERS)}")
    _check_keys(entry, {"filter", *FILTER_PARAMETERS[kind]}, where)
    if kind == "none":
        return kind, [None], [None], [None], False, [None]
    masks = _integers(entry.get("mask", 1), where, "mask")
    passes = _integers(entry.get("passes", 1), where, "passes")
    norms = _integers(entry.get("norm", 0), where, "norm") if "norm" in FILTER_PARAMETERS[kind] else [None]
    general = entry.get("general", False)
    if not isinstance(general, bool):
        raise GridError(f"{where}: general must be true or false")
    options = [None]
    if FAMILY_OPTION.get(kind):
        name = FAMILY_OPTION[kind][0]
        default = inspect.signature(getattr(vireo, kind)).parameters[name].default
        if name not in entry and default is inspect.Parameter.empty:
            raise GridError(f"{where}: {kind} needs {name}")
        options = _list(entry.get(name, default))
        if not options or not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in options):
            raise GridError(f"{where}: {name} must be a number or a non-empty list of numbers")
    return kind, norms, masks, passes, general, options


def _filters(values, i):
    kind, norms, masks, passes, general, options = values
    if kind == "none":
        return [Filter("none")]
    filters = [
        Filter(kind, n, m, p, general, o) for n, m, p, o in itertools.product(norms, masks, passes, options)
    ]
    for f in filters:
        _probe(f"filters[{i}]", f.apply)
    return filters


def _check_size(images, noises, seeds, filters):
    """Refuses a grid of more than MAX_CELLS cells before any of them is listed."""
    counts = (images, sum(len(n.levels) for n in noises), seeds, sum(math.prod(map(len, f[1:4])) * len(f[5]) for f in filters))
    cells = math.prod(counts)
    if cells > MAX_CELLS:
        raise GridError(
            f"the grid has {cells} cells ({' x '.join(map(str, counts))}: images x noise levels x seeds x filter "
            f"settings); at most {MAX_CELLS} can run"
        )


def _pick(items, wanted, name_of, where):
    """An entry of `items` by position or by name; the first one when `wanted` is None."""
    if wanted is None:
        return items[0]
    if isinstance(wanted, int) and not isinstance(wanted, bool):
        if 0 <= wanted < len(items):
            return items[wanted]
    else:
        for item in items:
            if name_of(item) == wanted:
                return item
    raise GridError(f"{where}: {json.dumps(wanted)} is not one of the grid's entries")


def _tables(spec, grid):
    entries = spec if spec is not None else [{}]
    tables = []
    for i, entry in enumerate(_list(entries)):
        where = f"tables[{i}]"
        _check_keys(entry, {"name", "image", "noise", "level", "seed"}, where)
        image = _pick(grid.images, entry.get("image"), lambda im: im.name, where + ".image")
        noise = _pick(grid.noises, entry.get("noise"), lambda n: n.label, where + ".noise")
        level = entry.get("level", noise.levels[0])
        if level not in noise.levels:
            raise GridError(f"{where}.level: {level} is not one of the levels of {noise.label}")
        seed = entry.get("seed")
        if seed is not None and seed not in grid.seeds:
            raise GridError(f"{where}.seed: {seed} is not one of the grid's seeds")
        name = str(entry.get("name") or f"table-{i + 1}")
        if not name.replace("-", "").replace("_", "").replace(".", "").isalnum():
            raise GridError(f"{where}.name: use letters, digits, '-', '_' and '.' only")
        tables.append(Table(name, image, noise, level, seed))
    names = [t.name for t in tables]
    if len(set(names)) != len(names):
        raise GridError("tables: two tables have the same name")
    return tables


def parse_grid(spec, folder):
    """The grid of a parsed GRID.json whose relative image names start from `folder`.

    The cheap checks come first, then the grid's size, and last every image is read once,
    so that a grid that cannot run stops before the cluster starts."""
    _check_keys(spec, {"images", "noise", "seeds", "filters", "lab", "tables", "description"}, "the grid")
    paths = _image_paths(spec.get("images"), Path(folder))
    noises = [_noise(e, i) for i, e in enumerate(_list(spec.get("noise", [])))]
    if not noises:
        raise GridError("noise: give at least one noise entry")
    seeds = spec.get("seeds", [0])
    if isinstance(seeds, int) and not isinstance(seeds, bool):
        if not 1 <= seeds <= 0x100000000:
            raise GridError("seeds: a count from 1 to 4294967296, or distinct integers from 0 to 4294967295")
        seeds = range(seeds)
    else:
        seeds = _integers(seeds, "seeds", "seeds")
        if any(s < 0 or s > 0xFFFFFFFF for s in seeds) or len(set(seeds)) != len(seeds):
            raise GridError("seeds: distinct integers from 0 to 4294967295")
    filter_values = [_filter_values(e, i) for i, e in enumerate(_list(spec.get("filters", [])))]
    if not filter_values:
        raise GridError("filters: give at least one filter")
    lab = spec.get("lab", True)
    if not isinstance(lab, bool):
        raise GridError("lab must be true or false")
    _check_size(len(paths), noises, len(seeds), filter_values)
    filters = [f for i, values in enumerate(filter_values) for f in _filters(values, i)]
    images = _images(paths)
    grid = Grid(spec, images, noises, list(seeds), filters, lab)
    grid.tables = _tables(spec.get("tables"), grid)
    return grid


def load_grid(path):
    path = Path(path)
    try:
        with open_regular_file(path) as file:
            text = file.read().decode("utf-8")
        spec = json.loads(text)
    except OSError as e:
        raise GridError(f"cannot read the file: {e.strerror}") from None
    except UnicodeDecodeError as e:
        raise GridError(f"not UTF-8 text: byte 0x{e.object[e.start]:02x} at offset {e.start}") from None
    except json.JSONDecodeError as e:
        raise GridError(f"not valid JSON: {e}") from None
    except RecursionError:
        raise GridError("not valid JSON: nested too deeply") from None
    except ValueError as e:
        raise GridError(str(e)) from None
    return parse_grid(spec, path.parent)
