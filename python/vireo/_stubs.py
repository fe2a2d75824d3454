"""Writes the type stub of vireo.operations from the operations' declarations.

    python3 -m vireo._stubs vireo/operations.pyi

The build runs it, so that type checkers and editors see each function's real signature.
"""

import inspect
import sys

from . import operations

_HEADER = '''"""Type stub of vireo.operations, written by vireo._stubs from the operations' declarations."""

import os
from typing import Dict, Optional, Sequence, Tuple, Union

import numpy

OPERATIONS: Tuple[dict, ...]
'''


def _annotation(annotation):
    if annotation is inspect.Parameter.empty:
        return ""
    text = inspect.formatannotation(annotation)
    return text.replace("typing.", "")


def stub_text():
    lines = [_HEADER]
    for op in operations.OPERATIONS:
        function = getattr(operations, op["python_name"])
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
        doc = op["help"].replace('"', "'")
        lines.append(f"def {op['python_name']}({', '.join(parts)}) -> {returns}:\n    \"\"\"{doc}.\"\"\"\n")
    return "\n".join(lines)


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as stub:
        stub.write(stub_text())
