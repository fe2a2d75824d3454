"""Images larger than memory: the filters, noise, image operations and measures on dask arrays.

An image is a ``dask.array`` of shape (H, W, 3) and dtype uint8 (red, green, blue), cut into
chunks of any size along its rows and columns. Every function here gives the pixels the same
function of ``vireo`` gives for the whole image in memory, borders included::

    import vireo.dask as vd
    img = vd.read_zarr("big.zarr")                 # or vd.read_tiff("big.tif"), or any dask array
    clean = vd.vmf(img, norm=1, mask=2)            # lazy; equal to vireo.vmf on the whole image
    vd.write_tiff(clean, "clean.tif")              # computed tile row by tile row

Each chunk is worked on with the rows and columns around it that the operation looks at (a
filter's reach times its passes), so the borders come out as in memory too. Operations that
need the whole image are refused with ValueError saying why (see ``apply``). Noise is drawn per
fixed tile of ``TILE`` x ``TILE`` pixels, so that a seed gives the same image for any chunks
(``tiled_noise`` gives it in memory), and ``compare`` reduces the measures' sums in a fixed
order. The README's "Images larger than memory" states how the draws are assigned to the tiles
and in which order the measures add.
"""

import os
import shutil
import tempfile

import numpy

import dask
import dask.array as da
from dask.base import tokenize
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

from . import _engine, _tables, operations as _operations

#: Side of the fixed tiles of noise, measures and written files, in pixels.
TILE = 512

__all__ = [
    "TILE",
    "apply",
    "compare",
    "locality",
    "noise",
    "read_tiff",
    "read_zarr",
    "tile_seed",
    "tiled_noise",
    "write_tiff",
    "write_zarr",
]

_MASK64 = (1 << 64) - 1


def _splitmix64(x):
    x = (x + 0x9E3779B97F4A7C15) & _MASK64
    x = ((x ^ (x >> 30)) * 0xBF58476D1CE4E5B9) & _MASK64
    x = ((x ^ (x >> 27)) * 0x94D049BB133111EB) & _MASK64
    return x ^ (x >> 31)


def tile_seed(seed, row, column):
    """The seed of the noise of the tile in tile row ``row`` and tile column ``column``: the high
    32 bits of SplitMix64 applied to the seed, then with the row added, then with the column added."""
    return _splitmix64((_splitmix64((_splitmix64(seed) + row) & _MASK64) + column) & _MASK64) >> 32


# --- arrays -------------------------------------------------------------------------------------


def _image(arr, what="img"):
    """A dask array (H, W, 3) uint8 with the channels in one chunk."""
    if not isinstance(arr, da.Array):
        if not isinstance(arr, numpy.ndarray):
            raise TypeError(f"{what} must be a dask or numpy array of shape (H, W, 3) and dtype uint8, "
                            f"not {type(arr).__name__}")
        arr = da.from_array(arr, chunks=(TILE, TILE, 3))
    if arr.dtype != numpy.uint8:
        raise ValueError(f"{what} must have dtype uint8, not {arr.dtype}")
    if arr.ndim != 3 or arr.shape[2] != 3:
        raise ValueError(f"{what} must have shape (H, W, 3) with red, green and blue channels, not {arr.shape}")
    if arr.shape[0] < 1 or arr.shape[1] < 1:
        raise ValueError(f"{what} is empty")
    if len(arr.chunks[2]) != 1:
        arr = arr.rechunk({2: -1})
    return arr


def _starts(chunks):
    return numpy.concatenate([[0], numpy.cumsum(chunks)]).astype(int).tolist()


def _at_least(chunks, depth):
    """Chunks along one axis merged until each but a last short one is at least `depth`."""
    out = []
    for c in chunks:
        if out and out[-1] < depth:
            out[-1] += c
        else:
            out.append(c)
    if len(out) > 1 and out[-1] < depth:
        short = out.pop()
        out[-1] += short
    return tuple(out)


def _rect_in(rect, top, left, height, width):
    """The part of the inclusive rectangle (x1, y1, x2, y2) inside the block at (top, left), in
    the block's coordinates, or None when they do not meet."""
    x1, y1, x2, y2 = rect
    a, b = max(x1 - left, 0), max(y1 - top, 0)
    c, d = min(x2 - left, width - 1), min(y2 - top, height - 1)
    if a > c or b > d:
        return None
    return (a, b, c, d)


def _check_rect(rect, shape):
    if rect is None:
        return None
    rect = tuple(rect)
    if len(rect) != 4:
        raise ValueError(f"rect must be four integers x1, y1, x2, y2 (inclusive), not {len(rect)}")
    x1, y1, x2, y2 = rect
    h, w = shape[0], shape[1]
    if not (0 <= x1 <= x2 < w and 0 <= y1 <= y2 < h):
        raise ValueError(f"rect {rect} does not lie inside the {w} x {h} image")
    return rect


def _local(label, arr, reach, work, rect=None, new_axis=None):
    """`work(block, rect_in_block)` on every chunk of `arr` with `reach` rows and columns around it;
    the chunks of the result are those of `arr`."""
    chunks = arr.chunks
    if reach > 0:
        # A chunk must hold at least the overlap its neighbours take from it.
        wide = arr.rechunk((_at_least(chunks[0], reach), _at_least(chunks[1], reach), 3))
        source = da.overlap.overlap(wide, depth={0: reach, 1: reach, 2: 0}, boundary="none")
    else:
        wide = arr
        source = arr
    rows, columns = _starts(wide.chunks[0]), _starts(wide.chunks[1])

    def block(b, block_id=None):
        i, j = block_id[0], block_id[1]
        top = rows[i] - (reach if i > 0 else 0)
        left = columns[j] - (reach if j > 0 else 0)
        inner = rect
        if rect is not None:
            inner = _rect_in(rect, top, left, b.shape[0], b.shape[1])
            if inner is None:
                out = b
            else:
                out = work(b, inner)
        else:
            out = work(b, None)
        dy, dx = rows[i] - top, columns[j] - left
        return out[dy:dy + rows[i + 1] - rows[i], dx:dx + columns[j + 1] - columns[j]]

    out_chunks = wide.chunks if new_axis is None else wide.chunks + ((new_axis,),)
    name = f"vireo-{label}-{tokenize(source, block)}"
    result = source.map_blocks(block, dtype=numpy.uint8, chunks=out_chunks, name=name,
                               new_axis=None if new_axis is None else [3], meta=numpy.empty((0, 0, 0), numpy.uint8))
    if wide.chunks != chunks:
        result = result.rechunk(chunks if new_axis is None else chunks + ((new_axis,),))
    return result


# --- noise ----------------------------------------------------------------------------------------


def _noise_tile(tile, i, j, top, left, model, mode, seed, rect, params):
    r = rect
    if rect is not None:
        r = _rect_in(rect, top, left, tile.shape[0], tile.shape[1])
        if r is None:
            return tile.copy()
    return _engine.noise(tile, model, mode=mode, seed=tile_seed(seed, i, j), rect=r, **params)


def _noise_arguments(name, args, kwargs):
    """vireo.noise's arguments, checked as it checks them and tried once on a pixel, before any
    work: (img, model, mode, seed, rect, params), params being the noise parameters given."""
    given = _tables.noise_arguments(name, args, kwargs)
    img, model = given.pop("img"), given.pop("model")
    mode, seed, rect = given.pop("mode", None), given.pop("seed", 0), given.pop("rect", None)
    _engine.noise(numpy.zeros((1, 1, 3), numpy.uint8), model, mode=mode, seed=seed, **given)
    return img, model, mode, seed, rect, given


def tiled_noise(*args, **kwargs):
    """The noise ``noise`` adds, on an image in memory: each ``TILE`` x ``TILE`` tile gets
    ``vireo.noise`` with the seed ``tile_seed(seed, i, j)``. Returns a new array."""
    img, model, mode, seed, rect, params = _noise_arguments("tiled_noise", args, kwargs)
    img = numpy.asarray(img)
    _image(img)
    rect = _check_rect(rect, img.shape)
    out = numpy.empty_like(img)
    for i, top in enumerate(range(0, img.shape[0], TILE)):
        for j, left in enumerate(range(0, img.shape[1], TILE)):
            tile = numpy.ascontiguousarray(img[top:top + TILE, left:left + TILE])
            out[top:top + TILE, left:left + TILE] = _noise_tile(tile, i, j, top, left, model, mode, seed, rect, params)
    return out


def noise(*args, **kwargs):
    """``vireo.noise``'s models on a dask array, drawn per fixed tile (see the module's help):
    the same pixels for any chunking, those of ``tiled_noise`` in memory."""
    img, model, mode, seed, rect, params = _noise_arguments("noise", args, kwargs)
    img = _image(img)
    rect = _check_rect(rect, img.shape)
    chunks = img.chunks
    tiles = img.rechunk((TILE, TILE, 3))

    def block(b, block_id=None):
        i, j = block_id[0], block_id[1]
        return _noise_tile(b, i, j, i * TILE, j * TILE, model, mode, seed, rect, params)

    name = f"vireo-noise-{tokenize(tiles, model, mode, seed, rect, params)}"
    return tiles.map_blocks(block, dtype=numpy.uint8, name=name).rechunk(chunks)


tiled_noise.__signature__ = _tables.noise_signature(numpy.ndarray)
noise.__signature__ = _tables.noise_signature(da.Array)


# --- declared operations --------------------------------------------------------------------------

_DECLARED = {op["name"]: op for op in _operations.OPERATIONS}


def _declared(name):
    op = _DECLARED.get(name) or _DECLARED.get(name.replace("_", "-"))
    if op is None:
        raise ValueError(f"no operation is called {name}")
    return op


def locality(name, **kwargs):
    """How far the declared operation ``name`` looks around a pixel with these arguments:
    ``("pixel", 0, "")``, ``("window", reach, "")`` or ``("whole", 0, why)``."""
    op = _declared(name)
    return _engine.operation_locality(op["name"], kwargs)


def _exact_form(name, img, kwargs):
    """The chunked form of an operation that needs the whole image but moves pixels without
    changing them, or None."""
    white = numpy.uint8(255)
    if name == "flip":
        direction = kwargs["direction"].lower()
        out = img
        if direction != "vertical":
            out = out[:, ::-1]
        if direction != "horizontal":
            out = out[::-1]
        return out.rechunk(img.chunks) if out.chunks != img.chunks else out
    if name == "canvas":
        width, height = kwargs["size"]
        out = img[:height, :width]
        if height > out.shape[0]:
            out = da.concatenate([out, da.full((height - out.shape[0], out.shape[1], 3), white,
                                               chunks=(TILE, TILE, 3))], axis=0)
        if width > out.shape[1]:
            out = da.concatenate([out, da.full((height, width - out.shape[1], 3), white,
                                               chunks=(TILE, TILE, 3))], axis=1)
        return out
    if name == "rotate" and not kwargs.get("antialias", False):
        turns = kwargs["angle"] / 90
        if turns == int(turns):
            # Counter-clockwise quarter turns.
            return da.rot90(img, int(turns) % 4, axes=(0, 1))
    return None


def apply(name, img, **kwargs):
    """The declared operation ``name`` (``vireo.NAME``) on a dask array, chunk by chunk, with the
    keyword arguments of ``vireo.NAME``. An operation on each pixel alone or on a window gives the
    pixels of ``vireo.NAME`` on the whole image (a histogram: its counts); one that needs the whole
    image is refused with ValueError saying why, unless it has an exact form on chunks (``flip``,
    ``canvas``, ``rotate`` by quarter turns)."""
    op = _declared(name)
    img = _image(img, "image")
    arguments = dict(kwargs)
    extent, reach, why = _engine.operation_locality(op["name"], arguments)
    python_name = op["python_name"]
    if extent == "whole":
        exact = _exact_form(op["name"], img, kwargs)
        if exact is not None:
            return exact
        raise ValueError(f"{python_name} cannot run chunk by chunk: {why}")
    rect = _check_rect(arguments.pop("rect", None), img.shape)
    if op["output"] == "table":
        return _table(op, img, arguments)

    def run(b, r):
        args = dict(arguments)
        if r is not None:
            args["rect"] = r
        return _engine.run_operation(op["name"], b, args)

    if op["output"] == "image":
        return _local(op["name"], img, reach, run, rect)
    if op["output"] == "three_images":
        stacked = _local(op["name"], img, reach, lambda b, r: numpy.stack(run(b, r), axis=-1), rect, new_axis=3)
        return tuple(stacked[..., k] for k in range(3))
    raise ValueError(f"{python_name} cannot run chunk by chunk: it gives a {op['output']}")


def _table(op, img, arguments):
    """A table of counts per pixel, added over the chunks: a dict of column name to a dask array."""
    probe = _engine.run_operation(op["name"], numpy.zeros((1, 1, 3), numpy.uint8), arguments)
    columns = list(probe)

    def counts(b):
        table = _engine.run_operation(op["name"], b, arguments)
        return numpy.stack([table[c] for c in columns])

    shape = (len(columns), len(probe[columns[0]]))
    parts = [da.from_delayed(dask.delayed(counts)(b), shape=shape, dtype=numpy.uint64)
             for b in img.to_delayed().ravel()]
    total = da.stack(parts).sum(axis=0, dtype=numpy.uint64)
    return {c: total[k] for k, c in enumerate(columns)}


def _make(op):
    python_name = op["python_name"]

    def operation(img, **kwargs):
        return apply(op["name"], img, **kwargs)

    operation.__name__ = python_name
    operation.__qualname__ = python_name
    operation.__doc__ = (f"``vireo.{python_name}`` on a dask array, chunk by chunk (see ``apply``): "
                         f"{op['help']}.")
    return operation


for _op in _operations.OPERATIONS:
    globals()[_op["python_name"]] = _make(_op)
    __all__.append(_op["python_name"])
del _op


# --- measures -------------------------------------------------------------------------------------


# The measures' tasks are built as one layer of a graph, not one layer per tile as dask.delayed
# would make them: dask looks keys up layer by layer, which grew quadratic in the tiles.


def _tile_sums(ref, img, top, left, height, width, lab):
    # The interior of the whole image within this tile.
    y0, x0 = max(1, top) - top, max(1, left) - left
    y1, x1 = min(height - 1, top + ref.shape[0]) - top, min(width - 1, left + ref.shape[1]) - left
    if y1 <= y0 or x1 <= x0:
        return (0, 0, 0, 0, 0.0, 0.0, 0.0, 0.0)
    return _engine.measure_sums(ref, img, x0, y0, x1, y1, lab)


def _row_sums(ref, img, top, left, row0, row1, column0, column1, height, width, carried):
    """The row sums of SSIM and DE2000 (``_engine.perceptual_row_sums``) of a block at (top,
    left) that holds its own rows row0 to row1 - 1 and columns column0 to column1 - 1 with
    SSIM's reach of rows and columns around them (fewer at the image's edges), added onto the sums
    `carried` from the block to its left (None for the first)."""
    def box(reach):
        x0, x1 = max(column0, reach), min(column1, width - reach)
        y0, y1 = max(row0, reach), min(row1, height - reach)
        return None if x1 <= x0 or y1 <= y0 else (x0 - left, y0 - top, x1 - left, y1 - top)

    return _engine.perceptual_row_sums(ref, img, box(_engine.ssim_reach), box(1), carried)


def _bands(*parts):
    """The row sums of the whole image from the last block of each row of blocks, top first:
    (sums, first row, end row) each."""
    return numpy.concatenate([sums[first:end] for sums, first, end in parts])


def _perceptual(a, b, height, width):
    """The row sums of SSIM and DE2000 of all rows, delayed. Each block adds its rows' terms onto
    the sums of the block to its left, so that every row is added in column order, as in memory;
    the rows of blocks run side by side."""
    reach = _engine.ssim_reach
    wide = (_at_least(a.chunks[0], reach), _at_least(a.chunks[1], reach), 3)
    # (An axis of one chunk, which may be shorter than the reach, takes nothing from neighbours.)
    depth = {0: reach if len(wide[0]) > 1 else 0, 1: reach if len(wide[1]) > 1 else 0, 2: 0}
    a, b = (da.overlap.overlap(x.rechunk(wide), depth=depth, boundary="none") for x in (a, b))
    rows, columns = _starts(wide[0]), _starts(wide[1])
    name = f"vireo-row-sums-{tokenize(a, b)}"
    graph = {}
    last = []
    for i in range(len(wide[0])):
        top = rows[i] - (reach if i > 0 else 0)
        for j in range(len(wide[1])):
            left = columns[j] - (reach if j > 0 else 0)
            graph[(name, i, j)] = (_row_sums, (a.name, i, j, 0), (b.name, i, j, 0), top, left, rows[i], rows[i + 1],
                                   columns[j], columns[j + 1], height, width, (name, i, j - 1) if j > 0 else None)
        last.append((tuple, [(name, i, len(wide[1]) - 1), rows[i] - top, rows[i + 1] - top]))
    graph[name] = (_bands, *last)
    return Delayed(name, HighLevelGraph.from_collections(name, graph, dependencies=[a, b]))


def compare(ref, img, *, lab=False, scheduler=None):
    """The measures of ``vireo.compare`` of two large images (dask or numpy arrays), computed tile
    by tile and reduced in a fixed order (see the module's help): MSE, RMSE, NMSE, SNR, PSNR and
    MAE are ``vireo.compare``'s doubles, and so are SSIM and DE2000 (each row's values added
    along the row from chunk to chunk); NCD and NCDLab add the tiles' sums in tile order.
    Computes at once (on ``scheduler`` when given, as ``dask.compute`` takes it)."""
    ref, img = _image(ref, "ref"), _image(img, "img")
    if ref.shape != img.shape:
        raise ValueError("Wrong Image Sizes")
    height, width = ref.shape[0], ref.shape[1]
    if width < 3 or height < 3:
        raise _engine.MeasureError(f"the images are {width} x {height}: the measures leave out the border, "
                                   "so they need at least 3 x 3 pixels")
    a, b = ref.rechunk((TILE, TILE, 3)), img.rechunk((TILE, TILE, 3))
    name = f"vireo-measure-sums-{tokenize(a, b, lab)}"
    graph = {(name, i, j): (_tile_sums, (a.name, i, j, 0), (b.name, i, j, 0), i * TILE, j * TILE, height, width, lab)
             for i in range(a.numblocks[0]) for j in range(a.numblocks[1])}
    graph[name] = list(graph)
    parts = Delayed(name, HighLevelGraph.from_collections(name, graph, dependencies=[a, b]))
    kw = {} if scheduler is None else {"scheduler": scheduler}
    computed, row_sums = dask.compute(parts, _perceptual(a, b, height, width), **kw)
    whole = [0, 0, 0, 0]
    doubles = [0.0, 0.0, 0.0, 0.0]
    for sums in computed:  # tile rows, then tile columns
        for k in range(4):
            whole[k] += sums[k]
            doubles[k] += sums[4 + k]
    return _engine.measures_from_sums(tuple(whole + doubles), row_sums, width, lab)


# --- files ----------------------------------------------------------------------------------------


class _TiffPixels:
    """The first image of a TIFF file as an array dask reads region by region: each read opens
    the file, so the tasks travel to other processes and machines with the path alone."""

    def __init__(self, path):
        import tifffile

        self.path = os.fspath(path)
        with tifffile.TiffFile(self.path) as tif:
            page = tif.pages[0]
            self.shape = tuple(page.shape)
            self.dtype = page.dtype
            self.tile = (page.tilelength, page.tilewidth) if page.is_tiled else (page.rowsperstrip, page.imagewidth)
            self.rgb = page.photometric == tifffile.PHOTOMETRIC.RGB and page.planarconfig == 1
        self.ndim = len(self.shape)

    def __getitem__(self, key):
        import tifffile
        import zarr

        with tifffile.TiffFile(self.path) as tif:
            with tif.pages[0].aszarr() as store:
                return zarr.open(store, mode="r")[key]


def read_tiff(path, chunks=None):
    """A TIFF or BigTIFF file's first image as a dask array, read lazily: chunks of whole tiles
    (TILE x TILE pixels and more by default) or strips. The image must be 8-bit RGB."""
    pixels = _TiffPixels(path)
    if pixels.dtype != numpy.uint8 or pixels.ndim != 3 or pixels.shape[2] != 3 or not pixels.rgb:
        raise ValueError(f"{pixels.path}: an 8-bit RGB image with interleaved channels is read, not "
                         f"{pixels.shape} {pixels.dtype}")
    if chunks is None:
        ty, tx = pixels.tile
        chunks = (max(ty, -(-TILE // ty) * ty), max(tx, -(-TILE // tx) * tx), 3)
    return da.from_array(pixels, chunks=chunks, lock=False, asarray=True, meta=numpy.empty((0, 0, 0), numpy.uint8))


def _partial_file(path):
    """A new empty file beside `path`, hidden, for writing it before it replaces `path`."""
    folder, name = os.path.split(os.path.abspath(path))
    handle, partial = tempfile.mkstemp(prefix=f".{name}.", suffix=".partial", dir=folder)
    os.close(handle)
    return partial


def _partial_folder(path):
    folder, name = os.path.split(os.path.abspath(path))
    return tempfile.mkdtemp(prefix=f".{name}.", suffix=".partial", dir=folder)


def write_tiff(img, path, *, bigtiff=None, compression=None, scheduler=None):
    """Writes a dask (or numpy) array to a tiled TIFF file, TILE x TILE tiles, computed one row of
    tiles at a time; BigTIFF when the image needs it (over 4 GB) unless ``bigtiff`` says. The file
    is replaced only once the new one is complete: a stop leaves an existing file as it was."""
    import tifffile

    img = _image(img)
    height, width = img.shape[0], img.shape[1]
    if bigtiff is None:
        bigtiff = height * width * 3 > 2**32 - 2**25
    kw = {} if scheduler is None else {"scheduler": scheduler}

    def tiles():
        for top in range(0, height, TILE):
            band = img[top:top + TILE].compute(**kw)
            for left in range(0, width, TILE):
                tile = band[:, left:left + TILE]
                if tile.shape[:2] != (TILE, TILE):
                    full = numpy.zeros((TILE, TILE, 3), numpy.uint8)
                    full[:tile.shape[0], :tile.shape[1]] = tile
                    tile = full
                yield tile

    partial = _partial_file(path)
    try:
        tifffile.imwrite(partial, tiles(), shape=(height, width, 3), dtype=numpy.uint8, tile=(TILE, TILE),
                         photometric="rgb", bigtiff=bigtiff, compression=compression)
        os.replace(partial, path)
    except BaseException:
        os.unlink(partial)
        raise


def read_zarr(path, component=None):
    """A Zarr array (H, W, 3) uint8 as a dask array, read lazily chunk by chunk."""
    return _image(da.from_zarr(os.fspath(path), component=component))


def write_zarr(img, path, *, scheduler=None):
    """Writes a dask (or numpy) array to a Zarr folder in TILE x TILE chunks. The folder is
    replaced only once the new one is complete: a stop leaves an existing one as it was."""
    img = _image(img).rechunk((TILE, TILE, 3))
    path = os.fspath(path)
    partial = _partial_folder(path)
    kw = {} if scheduler is None else {"scheduler": scheduler}
    try:
        img.to_zarr(partial, overwrite=True, compute=True, **kw)
        if os.path.lexists(path):
            old = _partial_folder(path)
            os.rmdir(old)
            os.rename(path, old)
            os.rename(partial, path)
            shutil.rmtree(old)
        else:
            os.rename(partial, path)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
