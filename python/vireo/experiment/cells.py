"""The cells' work, as a worker runs it: noise from each cell's own seed, the filter, the measures."""

import ctypes
import ctypes.util
import time

import vireo

MEASURE_COLUMNS = (*vireo.MEASURES, vireo.LAB_MEASURE)

# glibc's mallopt parameters (malloc.h).
_M_TRIM_THRESHOLD = -1
_M_MMAP_THRESHOLD = -3
# The ceilings glibc's own sliding thresholds reach on 64-bit systems after a few large blocks
# have been freed (DEFAULT_MMAP_THRESHOLD_MAX, and twice that for the trim threshold).
_MMAP_THRESHOLD = 32 << 20
_TRIM_THRESHOLD = 64 << 20


def _load_glibc():
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6")
    except OSError:
        return None
    # Both are glibc's own: another C library has neither.
    return libc if hasattr(libc, "mallopt") and hasattr(libc, "malloc_trim") else None


_glibc = _load_glibc()
_allocator_steady = False


def steady_allocator():
    """Fixes the worker process's allocator thresholds, whatever its environment says.

    A cell allocates and frees the same blocks over and over: the arrays of the noisy and
    filtered images, the engine's copies and per-row buffers, several of them above glibc's
    initial mmap threshold of 128 KiB. glibc raises that threshold by itself once such a block
    has been freed, so that the next one comes from the heap, already mapped. But a process
    started with MALLOC_TRIM_THRESHOLD_ in its environment (as Dask's nannies start their
    workers, with 64 KiB) keeps the initial threshold for good: every large block is then
    mapped, faulted in page by page and unmapped again, which made cells several times
    slower than in a plain loop. Setting both thresholds here gives every worker the
    thresholds glibc reaches by itself, on any cluster. A no-op outside glibc.
    """
    global _allocator_steady
    if _allocator_steady or _glibc is None:
        return
    _glibc.mallopt(_M_MMAP_THRESHOLD, _MMAP_THRESHOLD)
    _glibc.mallopt(_M_TRIM_THRESHOLD, _TRIM_THRESHOLD)
    _allocator_steady = True


def release_free_memory():
    """Gives the heap's free pages back to the system, as Dask's trim threshold means to, once
    per batch instead of after every block."""
    if _glibc is not None:
        _glibc.malloc_trim(0)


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
