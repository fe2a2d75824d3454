"""glibc's allocator thresholds, held steady whatever the environment says.

A process started with one of glibc's MALLOC_*_ variables in its environment (as Dask's nannies
start their workers, with MALLOC_TRIM_THRESHOLD_=65536) no longer slides its mmap threshold up
after large blocks are freed: every image-sized block is then mapped, faulted in page by page and
unmapped again, which makes the same work several times slower. `import vireo` therefore sets
the thresholds glibc would reach by itself when such a variable is set, and leaves the allocator
alone otherwise.
"""

import ctypes
import ctypes.util
import os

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


# The variables that fix glibc's thresholds for good (mallopt's environment names).
PINNING_VARIABLES = ("MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_", "MALLOC_TOP_PAD_", "MALLOC_MMAP_MAX_")


def steady_if_pinned():
    """steady_allocator() when the environment pins one of glibc's thresholds."""
    if any(name in os.environ for name in PINNING_VARIABLES):
        steady_allocator()
