"""The vector median 5 x 5 on an image larger than memory, on a Dask cluster: time and peak
memory per worker.

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_vmf.py [--size 30000,33000] [--chunk 2048]
        [--workers 2] [--memory-limit 3GB] [--scheduler ADDRESS] [--norm 1] [-o OUT.zarr|OUT.tif]

The image (width x height, 30000 x 33000 by default: about a gigapixel) is generated chunk by
chunk: colour ramps that cross every chunk, with Gaussian noise of sigma 20 from
vireo.dask.noise (seed 1). It is filtered with vireo.dask.vmf (mask 2, the 5 x 5 window) and
written to OUT, a Zarr folder or a tiled TIFF (a temporary Zarr folder by default, removed
afterwards). Without --scheduler a LocalCluster of --workers single-threaded worker processes
with --memory-limit each runs it; with --scheduler the cluster at that address (or scheduler
file) does, its workers started with the package on their PYTHONPATH. The engine runs one
thread per worker.

Printed: the time from the first task to the written file, megapixels per second, and each
worker's peak resident memory (its process's maximum RSS, as the kernel counts it).
"""

import argparse
import os
import resource
import shutil
import tempfile
import time

import dask.array as da
import numpy
from dask.distributed import Client, LocalCluster

import vireo
import vireo.dask as vd


def ramps(block, block_info=None):
    """Red along the rows, green down the columns, blue along the diagonal, from the chunk's place
    in the image."""
    (top, bottom), (left, right), _ = block_info[None]["array-location"]
    y = numpy.arange(top, bottom)[:, None]
    x = numpy.arange(left, right)[None, :]
    out = numpy.empty((bottom - top, right - left, 3), numpy.uint8)
    out[..., 0] = (x // 64) % 256
    out[..., 1] = (y // 64) % 256
    out[..., 2] = ((x + y) // 128) % 256
    return out


def generated(width, height, chunk):
    shape = (height, width, 3)
    blank = da.empty(shape, dtype=numpy.uint8, chunks=(chunk, chunk, 3))
    return vd.noise(blank.map_blocks(ramps, dtype=numpy.uint8), "gaussian", sigma=20, mode=1, seed=1)


def peak_rss_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def one_engine_thread():
    vireo.set_thread_count(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", default="30000,33000", help="width,height")
    parser.add_argument("--chunk", type=int, default=2048)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--memory-limit", default="3GB")
    parser.add_argument("--scheduler", help="address or scheduler file of a running cluster")
    parser.add_argument("--norm", type=int, default=1)
    parser.add_argument("-o", "--output", help="a .zarr folder or a .tif file; a temporary Zarr folder by default")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split(","))

    cluster = None
    if args.scheduler:
        client = Client(scheduler_file=args.scheduler) if os.path.isfile(args.scheduler) else Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, memory_limit=args.memory_limit,
                               processes=True)
        client = Client(cluster)
    client.run(one_engine_thread)
    workers = len(client.scheduler_info()["workers"])

    folder = None
    output = args.output
    if output is None:
        folder = tempfile.mkdtemp(prefix="dask_vmf.")
        output = os.path.join(folder, "clean.zarr")
    clean = vd.vmf(generated(width, height, args.chunk), norm=args.norm, mask=2)
    start = time.perf_counter()
    if output.endswith(".tif") or output.endswith(".tiff"):
        vd.write_tiff(clean, output)
    else:
        vd.write_zarr(clean, output)
    seconds = time.perf_counter() - start
    peaks = client.run(peak_rss_mib)
    if folder:
        shutil.rmtree(folder)

    megapixels = width * height / 1e6
    print(f"image {width} x {height} ({megapixels:.0f} Mpx), chunks {args.chunk} x {args.chunk}, "
          f"{workers} workers, VMF norm {args.norm} 5 x 5")
    print(f"time {seconds:.1f} s, {megapixels / seconds:.2f} Mpx/s")
    for address, peak in sorted(peaks.items()):
        print(f"worker {address}: peak RSS {peak:.0f} MiB")
    client.close()
    if cluster is not None:
        cluster.close()


if __name__ == "__main__":
    main()
