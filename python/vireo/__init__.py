"""Vireo Lab's engine for Python.

Images are numpy arrays of shape (H, W, 3) and dtype uint8, channels in red, green, blue order.
Every operation takes the arguments, defaults and dispatch of the ``vireo`` command line and
gives the same pixels and numbers for the same image and seed::

    import vireo
    img = vireo.read("photo.png")
    noisy = vireo.noise(img, "gaussian", sigma=20, mode=1, seed=7)
    clean = vireo.vmf(noisy, norm=1, mask=2)
    vireo.compare(img, clean, lab=True)   # {'NMSE': ..., 'PSNR': ..., 'NCDLab': ...}

The engine runs without the GIL, on ``thread_count()`` threads (``set_thread_count``).
Bad arguments raise ValueError with the engine's message; Ctrl-C stops a long filter at its
next progress report with KeyboardInterrupt.
"""

from ._engine import (
    NOISE_MODELS,
    NORM_NAMES,
    amf,
    compare,
    decimal_separator,
    format_fixed,
    format_general,
    noise,
    read,
    set_thread_count,
    tex_header,
    tex_row,
    thread_count,
    vmf,
    write,
    write_text_lines,
)

#: The measures compare() returns, in the order of the statistics dialogs' plain lines.
MEASURES = ("NMSE", "MSE", "RMSE", "SNR", "PSNR", "NCD", "MAE")
#: With lab=True compare() also returns this one.
LAB_MEASURE = "NCDLab"

__all__ = [
    "LAB_MEASURE",
    "MEASURES",
    "NOISE_MODELS",
    "NORM_NAMES",
    "amf",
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
    "vmf",
    "write",
    "write_text_lines",
]
