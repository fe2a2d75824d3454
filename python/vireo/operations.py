"""The image and colour commands, the vector filters and the effects, one function each.

Every function here is made from the operation's declaration in the engine, the same one that
``vireo image NAME``, ``vireo effect NAME``, ``vireo count-colors``, ``vireo histogram``,
``vireo vmf``, ``vireo amf`` and ``vireo bvdf`` (and the rest of the family) are made from: its
name is the command's with dashes as underscores, its keyword arguments are the command's
options (all but ``--to-file``: the functions give the final image only), and it gives the same
pixels::

    vireo.vmf(img, norm=1, mask=2)

    vireo.rotate(img, angle=30, antialias=True)
    vireo.resample(img, size=(640, 480), filter="lanczos3")
    vireo.flip(img, direction="horizontal")
    vireo.equalize(img, low=10, high=240)
    red, green, blue = vireo.split(img, rgb=True)
    out = vireo.ddf(img, mask=2, norm=1, p=0.5)
    out, extras = vireo.avmf(img, norm=0, threshold=40)  # extras["replaced"], extras["share"]

Images are numpy arrays of shape (H, W, 3) and dtype uint8 in red, green, blue order; each
function returns new arrays and leaves its input alone. Bad values raise ValueError with the
declaration's words, arguments of the wrong type TypeError.
"""

import inspect
import os
from typing import Dict, Optional, Sequence, Tuple, Union

import numpy

from . import _engine
from ._tables import _wrap

__all__ = []

_Image = numpy.ndarray
_ANNOTATIONS = {
    "int": int,
    "real": float,
    "flag": bool,
    "choice": str,
    "size": Tuple[int, int],
    "rect": Tuple[int, int, int, int],
    "image": _Image,
    "kernel": Union[str, os.PathLike],
    "marks": Sequence[Tuple[float, float, float]],
}
_DOC_TYPES = {
    "int": "int",
    "real": "float",
    "flag": "bool",
    "choice": "str",
    "size": "tuple of 2 int",
    "rect": "tuple of 4 int",
    "image": "numpy.ndarray",
    "kernel": "str or os.PathLike",
    "marks": "sequence of (float, float, float)",
}
_RETURNS = {
    "image": (_Image, "numpy.ndarray", "The result, (H, W, 3) uint8 RGB."),
    "three_images": (
        Tuple[_Image, _Image, _Image],
        "tuple of 3 numpy.ndarray",
        "Three grey images of the input's size, (H, W, 3) uint8 each, in channel order.",
    ),
    "number": (int, "int", "The count."),
    "table": (
        Dict[str, numpy.ndarray],
        "dict of str to numpy.ndarray",
        "One array of 256 counts (uint64) per column, by column name.",
    ),
}


def _returns(op):
    """The annotation, type and text of what the function returns."""
    annotation, doc_type, text = _RETURNS[op["output"]]
    if not op["extras"]:
        return annotation, doc_type, text
    names = ", ".join(f"``{e['name']}``" for e in op["extras"])
    return (
        Tuple[annotation, Dict[str, Union[_Image, float]]],
        f"tuple of ({doc_type}, dict)",
        f"{text} Then a dict of {names}.",
    )


def _command_line(op):
    if op["group"] == "image":
        return f"vireo image {op['name']}"
    if op["group"] == "effect":
        return f"vireo effect {op['name']}"
    return f"vireo {op['name']}"


def _docstring(op):
    lines = [op["help"] + ".", "", f"The same as ``{_command_line(op)}``.", "", "Parameters", "----------"]
    lines += ["image : numpy.ndarray", "    The input, (H, W, 3) uint8 RGB; it is not changed."]
    for p in op["params"]:
        optional = "" if p["required"] else ", optional"
        kind = _DOC_TYPES[p["kind"]]
        if p["kind"] == "choice":
            kind = "{" + ", ".join(repr(c) for c in p["choices"]) + "}"
        lines.append(f"{p['name']} : {kind}{optional}")
        lines.append(f"    {p['doc']}.")
    _, doc_type, text = _returns(op)
    lines += ["", "Returns", "-------", doc_type, f"    {text}"]
    for e in op["extras"]:
        kind = "numpy.ndarray" if e["kind"] == "image" else "float"
        lines.append(f"    {e['name']} ({kind}): {e['help']}.")
    if op["long"]:
        lines += ["", "Notes", "-----", "Runs without the GIL; Ctrl-C stops it with KeyboardInterrupt."]
    return "\n".join(lines) + "\n"


def _signature(op):
    parameters = [inspect.Parameter("image", inspect.Parameter.POSITIONAL_ONLY, annotation=_Image)]
    for p in op["params"]:
        annotation = _ANNOTATIONS[p["kind"]]
        if p["required"]:
            default = inspect.Parameter.empty
        else:
            default = p["default"]
            if default is None:
                annotation = Optional[annotation]
        parameters.append(
            inspect.Parameter(p["name"], inspect.Parameter.KEYWORD_ONLY, default=default, annotation=annotation)
        )
    return inspect.Signature(parameters, return_annotation=_returns(op)[0])


def _make(op):
    name = op["name"]

    def call(image, **arguments):
        return _engine.run_operation(name, image, arguments)

    return _wrap(op["python_name"], call, _signature(op), _docstring(op), check=lambda arguments: None)


#: The declarations, as the engine gives them: name, group, help, output and parameters.
OPERATIONS = tuple(_engine.operations())

for _op in OPERATIONS:
    globals()[_op["python_name"]] = _make(_op)
    __all__.append(_op["python_name"])
del _op
