"""How paper tables, plots and the HTML report present the measures.

The measures, their order, labels, units and which way is better are the engine's
(vireo.MEASURES, vireo.MEASURE_INFO): a measure the engine adds appears in every table and
plot. A name the engine does not know is shown as it is, and no value of it is marked best.
"""

import math
from dataclasses import dataclass

import vireo

HIGHER = "higher"
LOWER = "lower"


@dataclass(frozen=True)
class Presentation:
    text: str  # plain text, for plots and HTML
    tex: str  # for LaTeX
    unit: str = ""  # plain text; empty for a pure number
    better: str = ""  # HIGHER, LOWER, or "" when it is not known


_KNOWN = {
    name: Presentation(info["text"], info["tex"], info["unit"], info["better"])
    for name, info in vireo.MEASURE_INFO.items()
}


def presentation(measure):
    return _KNOWN.get(measure) or Presentation(measure, measure)


def best_index(values, better):
    """The positions of the best of `values` (None for a missing one): all of them on a tie,
    none when the direction is unknown or nothing is there."""
    present = [v for v in values if v is not None and not math.isnan(v)]
    if not better or not present:
        return set()
    best = max(present) if better == HIGHER else min(present)
    return {i for i, v in enumerate(values) if v == best}


def scale_exponent(values):
    """The power of ten a column is shown in: values whose largest magnitude is below 0.1
    are shown as multiples of 10^e so that it lies between 1 and 10 (NMSE 0.0032 as 3.2
    [10^-3]); larger ones as they are."""
    finite = [abs(v) for v in values if v is not None and math.isfinite(v) and v != 0]
    if not finite or max(finite) >= 0.1:
        return 0
    return math.floor(math.log10(max(finite)))


def decimals(values):
    """Decimals that give the column's largest finite magnitude four significant digits."""
    finite = [abs(v) for v in values if v is not None and math.isfinite(v) and v != 0]
    if not finite:
        return 0
    return min(8, max(0, 3 - math.floor(math.log10(max(finite)))))
