"""The cells' work, as a worker runs it: noise from each cell's own seed, the filter, the measures."""

import time

import vireo
from vireo._allocator import release_free_memory, steady_allocator  # noqa: F401  (the workers call them)

MEASURE_COLUMNS = (*vireo.MEASURES, vireo.LAB_MEASURE)

def compute_cell(clean, cell):
    """The measures and the filter's time of one cell, or the engine's message when it fails.

    The noise depends on the cell alone (its seed is set before the first draw), so any cell
    gives the same numbers on any worker, in any batch and in any order.
    """
    try:
        noisy = vireo.noise(clean, cell.noise.model, mode=cell.noise.mode, seed=cell.seed, **cell.noise_parameters())
        start = time.perf_counter()
        restored = cell.filter.apply(noisy)
        elapsed = time.perf_counter() - start
        measures = vireo.compare(clean, restored, lab=cell.lab)
    except (ValueError, ArithmeticError) as e:
        return {"error": str(e)}
    result = {name: measures.get(name) for name in MEASURE_COLUMNS}
    result["time_ms"] = round(elapsed * 1000, 3) if cell.filter.kind != "none" else 0.0
    return result


def compute_batch(clean, cells, threads):
    """The results of a batch of cells of one image, in the batch's order: one Dask task."""
    steady_allocator()
    vireo.set_thread_count(threads)
    try:
        return [compute_cell(clean, cell) for cell in cells]
    finally:
        release_free_memory()
