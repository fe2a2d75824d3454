"""Writes the type stubs of vireo.operations and vireo._tables from the declarations and tables
their functions are made from.

    python3 -m vireo._stubs FOLDER

writes FOLDER/operations.pyi and FOLDER/_tables.pyi. The build runs it, so that type checkers and
editors see each function's real signature.
"""

import inspect
import os
import sys

from . import _tables, operations

_IMPORTS = '''
import os
from typing import Dict, Optional, Sequence, Tuple, Union

import numpy
'''


def _annotation(annotation):
    if annotation is inspect.Parameter.empty:
        return ""
    text = inspect.formatannotation(annotation)
    return text.replace("typing.", "")


def _function_stub(name, function):
    """`def NAME(...) -> ...:` with the function's signature and the first line of its docstring."""
    signature = inspect.signature(function)
    parts = []
    for parameter in signature.parameters.values():
        text = parameter.name
        annotation = _annotation(parameter.annotation)
        if annotation:
            text += f": {annotation}"
        if parameter.default is not inspect.Parameter.empty:
            text += " = ..."
        if parameter.kind is inspect.Parameter.KEYWORD_ONLY and "*" not in parts:
            parts.append("*")
        parts.append(text)
        if parameter.kind is inspect.Parameter.POSITIONAL_ONLY:
            parts.append("/")
    returns = _annotation(signature.return_annotation)
    doc = function.__doc__.splitlines()[0].rstrip(".").replace('"', "'")
    return f"def {name}({', '.join(parts)}) -> {returns}:\n    \"\"\"{doc}.\"\"\"\n"


def operations_stub():
    lines = [
        '"""Type stub of vireo.operations, written by vireo._stubs from the operations\' declarations."""',
        _IMPORTS,
        "OPERATIONS: Tuple[dict, ...]\n",
    ]
    for op in operations.OPERATIONS:
        lines.append(_function_stub(op["python_name"], getattr(operations, op["python_name"])))
    return "\n".join(lines)


def tables_stub():
    lines = ['"""Type stub of vireo._tables, written by vireo._stubs from the engine\'s tables."""', _IMPORTS]
    for name in _tables.__all__:
        lines.append(_function_stub(name, getattr(_tables, name)))
    return "\n".join(lines)


STUBS = {"operations.pyi": operations_stub, "_tables.pyi": tables_stub}

if __name__ == "__main__":
    for file_name, text in STUBS.items():
        with open(os.path.join(sys.argv[1], file_name), "w", encoding="utf-8") as stub:
            stub.write(text())
