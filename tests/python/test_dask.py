"""vireo.dask: every operation on a 700 x 500 image cut into 128 x 96 chunks gives the pixels of
the whole image in memory (or is refused, saying why); noise that does not depend on the
chunking; measures reduced exactly (SSIM and DE2000 included); TIFF and Zarr files written and read back."""

import inspect

import dask
import dask.array as da
import numpy
import pytest

import vireo
import vireo.dask as vd

from test_operations import BY_NAME, CASES, KERNEL_TEXT, keyword_arguments

CHUNKS = (96, 128, 3)


@pytest.fixture(scope="module", autouse=True)
def one_thread():
    with dask.config.set(scheduler="synchronous"):
        yield


@pytest.fixture(scope="module")
def large(photo):
    """700 x 500: the photograph mirrored into both directions, with a black bar and a white
    block (ties and black pixels for the filters), straddling chunk edges."""
    wide = numpy.concatenate([photo, photo[:, ::-1]], axis=1)[:, :700]
    img = numpy.concatenate([wide, wide[::-1]], axis=0)[:500].copy()
    img[90:100, 200:460] = 0
    img[300:340, 120:135] = 255
    return img


@pytest.fixture(scope="module")
def chunked(large):
    return da.from_array(large, chunks=CHUNKS)


FILTER_CASES = [
    ("vmf", dict(norm=1, mask=1)),  # the fast 3 x 3 filters
    ("vmf", dict(norm=0, mask=1, general=True)),
    ("vmf", dict(norm=7, mask=2, passes=2)),
    ("vmf", dict(norm=4, mask=1, passes=3, rect=(100, 50, 400, 333))),
    ("amf", dict(mask=2)),
    ("amf", dict(mask=3, passes=40)),  # an overlap wider than the chunks
    ("amf", dict(mask=1, rect=(0, 90, 699, 191))),
]


@pytest.mark.parametrize("name, kwargs", FILTER_CASES, ids=[f"{n} {k}" for n, k in FILTER_CASES])
def test_filters_chunked_equal_whole(large, chunked, name, kwargs):
    out = getattr(vd, name)(chunked, **kwargs)
    assert out.chunks == chunked.chunks
    numpy.testing.assert_array_equal(out.compute(), getattr(vireo, name)(large, **kwargs))


# Random images, chunked smaller than they are and mostly not dividing them: every pixel of its
# own colour, or each channel one of three levels, so that windows tie often.
RANDOM_IMAGES = [
    # seed, height, width, chunk rows, chunk columns, levels per channel, scheduler
    (2, 200, 200, 50, 50, 256, "synchronous"),
    (3, 40, 500, 17, 64, 3, "threads"),
    (4, 20, 515, 7, 100, 256, "threads"),  # chunks thinner than the overlap
    (5, 61, 37, 13, 11, 3, "synchronous"),
]

RANDOM_FILTERS = [
    ("vmf", dict()),  # the defaults of vireo.vmf
    ("vmf", dict(norm=1, mask=1)),
    ("vmf", dict(norm=2, mask=1, passes=2)),
    ("vmf", dict(norm=3, mask=2)),
    ("vmf", dict(norm=0, mask=2, passes=2)),
    ("vmf", dict(norm=6, mask=1, passes=2, general=True)),
    ("vmf", dict(norm=5, mask=2, passes=2, rect=(3, 2, 30, 18))),
    ("amf", dict()),
    ("amf", dict(mask=2, passes=2)),
]


def random_image(seed, height, width, levels):
    draws = numpy.random.default_rng(seed).integers(0, levels, (height, width, 3))
    return (draws * (255 // (levels - 1))).astype(numpy.uint8)


@pytest.mark.parametrize("seed, height, width, rows, columns, levels, scheduler", RANDOM_IMAGES,
                         ids=[f"{h}x{w} in {r}x{c}, {n} levels" for _, h, w, r, c, n, _ in RANDOM_IMAGES])
def test_filters_on_random_images_chunked_equal_whole(seed, height, width, rows, columns, levels, scheduler):
    img = random_image(seed, height, width, levels)
    chunked = da.from_array(img, chunks=(rows, columns, 3))
    for name, kwargs in RANDOM_FILTERS:
        out = getattr(vd, name)(chunked, **kwargs).compute(scheduler=scheduler)
        numpy.testing.assert_array_equal(out, getattr(vireo, name)(img, **kwargs), err_msg=f"{name} {kwargs}")


@pytest.mark.parametrize("name, options", CASES, ids=[f"{n} {' '.join(o)}".strip() for n, o in CASES])
def test_declared_operations_chunked_equal_whole_or_refused(large, chunked, tmp_path, name, options):
    op = BY_NAME[name]
    (tmp_path / "kernel.txt").write_text(KERNEL_TEXT)
    kwargs = keyword_arguments(op, options, large[::-1].copy(), tmp_path / "kernel.txt")
    extent, _, why = vd.locality(name, **kwargs)
    whole = getattr(vireo, op["python_name"])(large, **kwargs)
    try:
        out = vd.apply(name, chunked, **kwargs)
    except ValueError as refusal:
        assert extent == "whole" and str(refusal) == f"{op['python_name']} cannot run chunk by chunk: {why}"
        return
    if op["output"] == "three_images":
        for part, expected in zip(out, whole):
            numpy.testing.assert_array_equal(part.compute(), expected)
    elif op["output"] == "table":
        assert list(out) == list(whole)
        for column in whole:
            numpy.testing.assert_array_equal(out[column].compute(), whole[column])
    else:
        numpy.testing.assert_array_equal(out.compute(), whole)


@pytest.mark.parametrize("name, kwargs", [
    ("flip", dict(direction="horizontal")),
    ("flip", dict(direction="vertical")),
    ("canvas", dict(size=(800, 300))),
    ("rotate", dict(angle=90)),
    ("rotate", dict(angle=180)),
    ("rotate", dict(angle=-270)),
])
def test_exact_forms_of_whole_image_operations(large, chunked, name, kwargs):
    numpy.testing.assert_array_equal(vd.apply(name, chunked, **kwargs).compute(), getattr(vireo, name)(large, **kwargs))


@pytest.mark.parametrize("name, kwargs", [
    ("rotate", dict(angle=45)),
    ("rotate", dict(angle=90, antialias=True)),
    ("equalize", dict()),
    ("bw", dict(ordered=True)),
])
def test_whole_image_operations_are_refused(chunked, name, kwargs):
    with pytest.raises(ValueError, match=f"^{name} cannot run chunk by chunk: .+"):
        vd.apply(name, chunked, **kwargs)


def test_locality_follows_the_arguments():
    assert vd.locality("negative") == ("pixel", 0, "")
    assert vd.locality("morph", operation="dilate", size=5)[:2] == ("window", 2)
    assert vd.locality("morph", operation="open", size=5)[:2] == ("window", 4)  # two passes
    assert vd.locality("user-filter", kernel="blur")[:2] == ("window", 1)
    assert vd.locality("sharpen", radius=2.5)[:2] == ("window", 8)
    assert vd.locality("bw", threshold=10)[0] == "pixel"
    assert vd.locality("bw", auto=True)[0] == "whole"
    with pytest.raises(ValueError, match="bw: give exactly one of"):
        vd.locality("bw")


NOISE_CASES = [
    ("uniform", dict(p=0.2, mode=5)),
    ("gaussian", dict(sigma=25, mode=1)),
    ("impulsive", dict(white=0.05, black=0.05, mode=0, rect=(300, 100, 650, 450))),
    ("impulsive2", dict(p=0.3, p1=0.2, p2=0.3, p3=0.1)),
]


@pytest.mark.parametrize("model, kwargs", NOISE_CASES, ids=[m for m, _ in NOISE_CASES])
def test_noise_does_not_depend_on_the_chunking(large, chunked, model, kwargs):
    first = vd.noise(chunked, model, seed=11, **kwargs)
    assert first.chunks == chunked.chunks
    first = first.compute()
    other = vd.noise(da.from_array(large, chunks=(77, 700, 3)), model, seed=11, **kwargs).compute()
    numpy.testing.assert_array_equal(first, other)
    numpy.testing.assert_array_equal(first, vd.tiled_noise(large, model, seed=11, **kwargs))
    assert (first != large).any()
    assert (vd.noise(chunked, model, seed=12, **kwargs).compute() != first).any()
    if "rect" in kwargs:
        x1, y1, x2, y2 = kwargs["rect"]
        outside = numpy.ones(large.shape[:2], bool)
        outside[y1:y2 + 1, x1:x2 + 1] = False
        numpy.testing.assert_array_equal(first[outside], large[outside])


def test_noise_of_each_tile_is_vireo_noise_with_the_tile_seed(large):
    noisy = vd.tiled_noise(large, "gaussian", sigma=30, seed=3)
    # The tile in tile row 0 and tile column 1: columns TILE to the image's right edge.
    tile = large[:vd.TILE, vd.TILE:].copy()
    numpy.testing.assert_array_equal(noisy[:vd.TILE, vd.TILE:],
                                     vireo.noise(tile, "gaussian", sigma=30, seed=vd.tile_seed(3, 0, 1)))
    seeds = {vd.tile_seed(s, i, j) for s in range(3) for i in range(3) for j in range(3)}
    assert len(seeds) == 27 and all(0 <= s < 2**32 for s in seeds)


def test_noise_arguments_are_checked_before_any_work(chunked):
    with pytest.raises(ValueError, match="does not apply to the gaussian model"):
        vd.noise(chunked, "gaussian", p=0.1)
    with pytest.raises(ValueError, match="rect"):
        vd.noise(chunked, "gaussian", rect=(0, 0, 700, 10))


@pytest.mark.parametrize("function", [vd.noise, vd.tiled_noise], ids=["noise", "tiled_noise"])
def test_noise_takes_the_arguments_of_vireo_noise(function, large, chunked):
    image = chunked if function is vd.noise else large
    ours, theirs = inspect.signature(function).parameters, inspect.signature(vireo.noise).parameters
    assert list(ours.values())[1:] == list(theirs.values())[1:]
    with pytest.raises(TypeError, match=f"{function.__name__}\\(\\): got an unexpected keyword argument 'sigmaa'"):
        function(image, "gaussian", sigmaa=3)
    with pytest.raises(TypeError, match="model must be a str"):
        function(image, 3)
    with pytest.raises(TypeError, match="too many positional arguments"):
        function(image, "gaussian", 1)


def test_measures_chunked_equal_in_memory(large, chunked):
    noisy = vireo.noise(large, "gaussian", sigma=20, mode=1, seed=4)
    in_memory = vireo.compare(large, noisy, lab=True)
    by_chunks = vd.compare(chunked, da.from_array(noisy, chunks=CHUNKS), lab=True)
    other_chunks = vd.compare(da.from_array(large, chunks=(500, 50, 3)), noisy, lab=True)
    assert by_chunks == other_chunks
    assert list(by_chunks) == list(in_memory)
    # Whole-number sums, and SSIM and DE2000 added along each row across the chunks: the same doubles.
    for name in ("NMSE", "MSE", "RMSE", "SNR", "PSNR", "MAE", "SSIM", "DE2000"):
        assert by_chunks[name] == in_memory[name], name
    # Sums of doubles by tile: the last digits only.
    for name in ("NCD", "NCDLab"):
        assert by_chunks[name] == pytest.approx(in_memory[name], rel=1e-13, abs=0)
    # An image of one tile adds its terms in the order compare does.
    small = (slice(0, 400), slice(100, 500))
    assert vd.compare(chunked[small], noisy[small], lab=True) == vireo.compare(large[small], noisy[small], lab=True)
    assert vd.compare(chunked, chunked) == vireo.compare(large, large)


@pytest.mark.parametrize("tile, rows, columns", [
    (96, 500, 700),  # several rows of tiles, the last ones short
    (6, 40, 52),     # tiles narrower than SSIM's window, short ends merged into their neighbours
    (512, 11, 700),  # one row of SSIM centres
    (512, 10, 700),  # no centre: SSIM is NaN
], ids=["tile 96", "tile 6", "11 rows", "10 rows"])
def test_ssim_and_de2000_do_not_depend_on_the_tiles(large, monkeypatch, tile, rows, columns):
    ref = large[:rows, :columns]
    img = vireo.noise(ref, "uniform", p=0.3, mode=5, seed=9)
    monkeypatch.setattr(vd, "TILE", tile)
    got = vd.compare(da.from_array(ref, chunks=CHUNKS), img)
    expected = vireo.compare(ref, img)
    assert got["DE2000"] == expected["DE2000"]
    if rows < 11:
        assert numpy.isnan(got["SSIM"]) and numpy.isnan(expected["SSIM"])
    else:
        assert got["SSIM"] == expected["SSIM"]


def test_measures_refuse_as_compare_does(large, chunked):
    with pytest.raises(ValueError, match="Wrong Image Sizes"):
        vd.compare(chunked, chunked[:, :-1])
    with pytest.raises(vireo.MeasureError, match="3 x 3"):
        vd.compare(chunked[:2, :9], chunked[:2, :9])
    black = numpy.zeros((500, 600, 3), numpy.uint8)
    with pytest.raises(vireo.MeasureError, match="all black"):
        vd.compare(black, large[:, :600])


@pytest.mark.parametrize("bigtiff", [False, True])
def test_tiff_round_trip(large, chunked, tmp_path, bigtiff):
    path = tmp_path / "large.tif"
    vd.write_tiff(chunked, path, bigtiff=bigtiff)
    back = vd.read_tiff(path)
    assert back.chunks[:2] == ((500,), (vd.TILE, 700 - vd.TILE))  # whole tiles
    numpy.testing.assert_array_equal(back.compute(), large)
    numpy.testing.assert_array_equal(vireo.read(path), large)  # another reader takes the tiles alike
    numpy.testing.assert_array_equal(vd.read_tiff(path, chunks=CHUNKS)[130:260, 250:390].compute(),
                                     large[130:260, 250:390])


def test_zarr_round_trip(large, chunked, tmp_path):
    path = tmp_path / "large.zarr"
    vd.write_zarr(chunked, path)
    numpy.testing.assert_array_equal(vd.read_zarr(path).compute(), large)
    vd.write_zarr(chunked[::-1], path)  # replaces the folder
    numpy.testing.assert_array_equal(vd.read_zarr(path).compute(), large[::-1])


def failing_late(img):
    """The image, but computing its last chunk stops as Ctrl-C would."""
    def block(b, block_info=None):
        if block_info[0]["chunk-location"][:2] == (len(img.chunks[0]) - 1, len(img.chunks[1]) - 1):
            raise KeyboardInterrupt
        return b
    return img.map_blocks(block, dtype=numpy.uint8)


@pytest.mark.parametrize("write, read, name", [
    (vd.write_tiff, vd.read_tiff, "old.tif"),
    (vd.write_zarr, vd.read_zarr, "old.zarr"),
])
def test_a_stopped_write_leaves_the_old_file(large, chunked, tmp_path, write, read, name):
    path = tmp_path / name
    write(chunked[:200, :300], path)
    with pytest.raises(KeyboardInterrupt):
        write(failing_late(chunked), path)
    numpy.testing.assert_array_equal(read(path).compute(), large[:200, :300])
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]
