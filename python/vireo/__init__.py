"""Vireo Lab's engine for Python.

Images are numpy arrays of shape (H, W, 3) and dtype uint8, channels in red, green, blue order.
Every operation takes the arguments, defaults and dispatch of the ``vireo`` command line and
gives the same pixels and numbers for the same image and seed::

    import vireo
    img = vireo.read("photo.png")
    noisy = vireo.noise(img, "gaussian", sigma=20, mode=1, seed=7)
    clean = vireo.vmf(noisy, norm=1, mask=2)
    vireo.compare(img, clean, lab=True)   # {'NMSE': ..., 'PSNR': ..., 'NCDLab': ...}

The filters, the image and colour commands and the effects are one function each, named as the
command line names them (``vireo.vmf``, ``vireo.negative``, ``vireo.rotate``, ``vireo.equalize``,
...; see ``vireo.operations``). The engine runs without the GIL, on ``thread_count()`` threads (``set_thread_count``).
Bad arguments raise ValueError with the engine's message; Ctrl-C stops a long filter at its
next progress report with KeyboardInterrupt.
"""

import os as _os

from . import operations
from ._engine import __version__  # the project version, as `vireo --version` prints it
from ._engine import (
    LAB_MEASURE,
    MEASURE_INFO,
    MEASURES,
    MeasureError,
    NOISE_MODELS,
    NOISE_PARAMETERS,
    NOISE_UNITS,
    NORM_LABELS,
    NORM_NAMES,
    decimal_separator,
    format_fixed,
    format_general,
    set_thread_count,
    tex_header,
    tex_row,
    thread_count,
    write_text_lines,
)
from . import _allocator, _engine
from ._tables import compare, noise
from .operations import *  # noqa: F401,F403  (one function per declared operation)
from .operations import OPERATIONS


_allocator.steady_if_pinned()


def read(path):
    """Loads an image file (a str or os.PathLike) as an (H, W, 3) uint8 RGB array."""
    return _engine.read(_os.fspath(path))


def write(img, path):
    """Writes an (H, W, 3) uint8 RGB array to a file (a str or os.PathLike); its extension chooses the
    format. The file is replaced only once the new one is complete."""
    _engine.write(img, _os.fspath(path))


__all__ = [
    "OPERATIONS",
    "LAB_MEASURE",
    "MEASURE_INFO",
    "MEASURES",
    "MeasureError",
    "NOISE_MODELS",
    "NOISE_PARAMETERS",
    "NOISE_UNITS",
    "NORM_LABELS",
    "NORM_NAMES",
    "compare",
    "decimal_separator",
    "format_fixed",
    "format_general",
    "noise",
    "read",
    "set_thread_count",
    "tex_header",
    "tex_row",
    "thread_count",
    "write",
    "write_text_lines",
] + operations.__all__
