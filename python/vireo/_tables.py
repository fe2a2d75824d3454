"""vireo.noise and vireo.compare, made from the engine's tables of noise models and measures.

Their signatures, docstrings and type stub (vireo._stubs) come from the tables that ``vireo noise``
and ``vireo compare`` read, so a parameter or a measure the engine adds appears here too.
"""

import inspect
from typing import Dict, Optional, Tuple

import numpy

from . import _engine

__all__ = ["noise", "compare"]

_Image = numpy.ndarray
_KEYWORD = inspect.Parameter.KEYWORD_ONLY
_POSITIONAL = inspect.Parameter.POSITIONAL_OR_KEYWORD


def _number(value):
    """A starting value as the docs write it: 10 rather than 10.0."""
    return f"{value:g}"


def _noise_signature():
    parameters = [
        inspect.Parameter("img", _POSITIONAL, annotation=_Image),
        inspect.Parameter("model", _POSITIONAL, annotation=str),
        inspect.Parameter("mode", _KEYWORD, default=None, annotation=Optional[int]),
        inspect.Parameter("seed", _KEYWORD, default=0, annotation=int),
        inspect.Parameter("rect", _KEYWORD, default=None, annotation=Optional[Tuple[int, int, int, int]]),
    ]
    for key, info in _engine.NOISE_PARAMETER_INFO.items():
        parameters.append(inspect.Parameter(key, _KEYWORD, default=info["initial"], annotation=float))
    return inspect.Signature(parameters, return_annotation=_Image)


def _noise_docstring():
    models = _engine.NOISE_MODELS
    words = ", ".join(repr(word) for word in models)
    reads = "; ".join(f"'{word}' ({m['name']}) reads {', '.join(m['parameters'])}" for word, m in models.items())
    modeless = [word for word, m in models.items() if not m["mode"]]
    lines = [
        "Adds noise to a copy of an image, drawn from the program's random generator.",
        "",
        "The same as ``vireo noise``, with the same pixels for the same seed.",
        "",
        "Parameters",
        "----------",
        "img : numpy.ndarray",
        "    The input, (H, W, 3) uint8 RGB; it is not changed.",
        f"model : {{{words}}}",
        f"    The noise model, in any case: {reads}.",
        "mode : int, optional",
        f"    Channels: {_engine.NOISE_MODE_WORDS}. 0 when not given"
        + (f"; {' and '.join(modeless)} take{'s' if len(modeless) == 1 else ''} none." if modeless else "."),
        "seed : int, optional",
        "    The random generator's 32-bit state before the first draw; 0 is its state when the workbench starts.",
        "rect : tuple of 4 int, optional",
        "    Only columns x1 to x2 and rows y1 to y2 (inclusive).",
    ]
    for key, info in _engine.NOISE_PARAMETER_INFO.items():
        lines += [
            f"{key} : float, optional",
            f"    {info['help']} ({info['unit']}: {info['range']}); {_number(info['initial'])} when not given.",
        ]
    lines += [
        "",
        "Returns",
        "-------",
        "numpy.ndarray",
        "    The noisy image, a new (H, W, 3) uint8 RGB array.",
        "",
        "Raises",
        "------",
        "ValueError",
        "    An unknown model, a mode or parameter the model does not read, or a value outside its range.",
        "TypeError",
        "    An unknown keyword, or a value that is not a number.",
    ]
    return "\n".join(lines) + "\n"


def _compare_signature():
    return inspect.Signature(
        [
            inspect.Parameter("ref", _POSITIONAL, annotation=_Image),
            inspect.Parameter("img", _POSITIONAL, annotation=_Image),
            inspect.Parameter("lab", _KEYWORD, default=False, annotation=bool),
        ],
        return_annotation=Dict[str, float],
    )


def _compare_docstring():
    lines = [
        "The quality measures of an image against a reference, over their interior pixels.",
        "",
        "The same as ``vireo compare --format json``, with the same doubles.",
        "",
        "Parameters",
        "----------",
        "ref : numpy.ndarray",
        "    The reference, (H, W, 3) uint8 RGB.",
        "img : numpy.ndarray",
        "    The image to measure, of the reference's size.",
        "lab : bool, optional",
        f"    Also measure {_engine.LAB_MEASURE}.",
        "",
        "Returns",
        "-------",
        "dict of str to float",
        "    The measures by name, in this order:",
        "",
    ]
    for name in (*_engine.MEASURES, _engine.LAB_MEASURE):
        info = _engine.MEASURE_INFO[name]
        unit = f" [{info['unit']}]" if info["unit"] else ""
        only = " Only with ``lab``." if name == _engine.LAB_MEASURE else ""
        lines.append(f"    - ``{name}``{unit}: {info['help']} ({info['better']} is better).{only}")
    lines += [
        "",
        "Raises",
        "------",
        "ValueError",
        "    Images of different sizes.",
        "MeasureError",
        "    Images under 3 x 3 pixels, or a reference whose interior is all black.",
    ]
    return "\n".join(lines) + "\n"


def _given(name, signature, check, args, kwargs):
    """The arguments given to `name` by name, checked against its signature and by `check`.
    Only what was given: the engine starts the rest from the table and refuses a parameter
    the model does not read."""
    try:
        bound = signature.bind(*args, **kwargs)
    except TypeError as error:
        raise TypeError(f"{name}(): {error}") from None
    check(bound.arguments)
    return bound.arguments


def _wrap(name, engine_call, signature, docstring, check):
    def function(*args, **kwargs):
        return engine_call(**_given(name, signature, check, args, kwargs))

    function.__name__ = name
    function.__qualname__ = name
    function.__module__ = "vireo"
    function.__doc__ = docstring
    function.__signature__ = signature
    return function


def _check_noise(arguments):
    model = arguments["model"]
    if not isinstance(model, str):
        raise TypeError(f"model must be a str, one of {', '.join(_engine.NOISE_MODELS)}; not {type(model).__name__}")


def noise_arguments(name, args, kwargs):
    """For a function of vireo.noise's arguments (vireo.dask's): those given, by name, with
    vireo.noise's checks; a TypeError names `name`."""
    return _given(name, _noise_signature(), _check_noise, args, kwargs)


def noise_signature(image_type):
    """vireo.noise's signature for a function that takes and gives `image_type`."""
    signature = _noise_signature()
    image, *rest = signature.parameters.values()
    return signature.replace(parameters=[image.replace(annotation=image_type), *rest], return_annotation=image_type)


noise = _wrap("noise", _engine.noise, _noise_signature(), _noise_docstring(), _check_noise)
compare = _wrap("compare", _engine.compare, _compare_signature(), _compare_docstring(), lambda arguments: None)
