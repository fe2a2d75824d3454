"""The cells' work, as a worker runs it: noise from each cell's own seed, the filter, the measures."""

import time

import numpy as np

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


def warm_up(cells, threads):
    """Runs each cell once on a small image and returns nothing: what a worker's first cells
    pay once (its task thread, the engine's threads at this count, the tables of each norm,
    the code's first pages) is then paid while the cluster starts, not inside the first batch."""
    side = max(24, *(2 * (2 * (c.filter.mask or 1) + 1) for c in cells))
    ramp = np.arange(side, dtype=np.uint16) * 255 // (side - 1)
    image = np.empty((side, side, 3), np.uint8)
    image[..., 0] = ramp[None, :]
    image[..., 1] = ramp[:, None]
    image[..., 2] = 255 - ramp[None, :]
    compute_batch(image, cells, threads)
