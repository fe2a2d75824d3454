"""SSIM and DE2000 against scikit-image, which defines them as we take them, on photographs and
on the images where the definitions meet their edges."""

import math

import numpy as np
import pytest

import vireo
from conftest import DATA

skimage_metrics = pytest.importorskip(
    "skimage.metrics", reason="scikit-image (Debian: python3-skimage) is not installed; SSIM and DE2000 go unchecked"
)
from skimage.color import deltaE_ciede2000, rgb2lab  # noqa: E402

TOLERANCE = 1e-9


def skimage_ssim(ref, img):
    return skimage_metrics.structural_similarity(
        ref, img, gaussian_weights=True, sigma=1.5, use_sample_covariance=False, data_range=255, channel_axis=-1
    )


def skimage_de2000(ref, img):
    """The mean over the interior pixels: the one-pixel border takes no part."""
    return float(np.mean(deltaE_ciede2000(rgb2lab(ref), rgb2lab(img))[1:-1, 1:-1]))


def flat(width, height, rgb):
    return np.broadcast_to(np.array(rgb, dtype=np.uint8), (height, width, 3)).copy()


@pytest.fixture(scope="module")
def astronaut():
    """A 128 x 96 crop of the astronaut photograph: face, helmet and flag."""
    return vireo.read(str(DATA / "astronaut_crop.png"))


@pytest.fixture(scope="module")
def photographs(photo, astronaut):
    return {"chelsea": photo, "astronaut": astronaut}


# What the reference is measured against: restorations and damages of every strength.
DAMAGES = {
    "gaussian-noise": lambda i: vireo.noise(i, "gaussian", mode=1, sigma=20, seed=3),
    "impulses-then-vmf": lambda i: vireo.vmf(vireo.noise(i, "impulsive", mode=0, white=0.05, black=0.05, seed=4), norm=1),
    "amf-5x5": lambda i: vireo.amf(i, mask=2),
    "negative": lambda i: 255 - i,
    "one-pixel-changed": lambda i: _with_pixel(i, 20, 30, (0, 255, 0)),
}


def _with_pixel(image, y, x, rgb):
    out = image.copy()
    out[y, x] = rgb
    return out


@pytest.mark.parametrize("damage", DAMAGES)
@pytest.mark.parametrize("name", ["chelsea", "astronaut"])
def test_photographs_agree_with_scikit_image(photographs, name, damage):
    ref = photographs[name]
    img = DAMAGES[damage](ref)
    got = vireo.compare(ref, img)
    assert got["SSIM"] == pytest.approx(skimage_ssim(ref, img), abs=TOLERANCE, rel=0)
    assert got["DE2000"] == pytest.approx(skimage_de2000(ref, img), abs=TOLERANCE, rel=0)


def test_a_photograph_against_itself_is_ideal(astronaut):
    got = vireo.compare(astronaut, astronaut.copy())
    assert (got["SSIM"], got["DE2000"]) == (1.0, 0.0)


# Flat images, a constant difference, and the smallest images each definition takes.
EDGE_CASES = {
    "flat-same": (flat(16, 12, (90, 120, 200)), flat(16, 12, (90, 120, 200))),
    "flat-constant-difference": (flat(16, 12, (90, 120, 200)), flat(16, 12, (100, 110, 255))),
    "flat-white-and-black": (flat(13, 11, (255, 255, 255)), flat(13, 11, (0, 0, 0))),
    "photo-plus-constant": (None, 12),
    "11x11-one-window": ("crop", (11, 11)),
    "11x30-one-column": ("crop", (11, 30)),
    "grey-ramp": (
        np.repeat(np.arange(0, 240, 10, dtype=np.uint8)[None, :, None], 3, axis=2).repeat(14, axis=0),
        np.repeat(np.arange(5, 245, 10, dtype=np.uint8)[None, :, None], 3, axis=2).repeat(14, axis=0),
    ),
}


def _edge_images(case, astronaut):
    first, second = EDGE_CASES[case]
    if first is None:
        return astronaut, np.clip(astronaut.astype(int) + second, 0, 255).astype(np.uint8)
    if isinstance(first, str):
        width, height = second
        ref = astronaut[:height, :width].copy()
        return ref, vireo.noise(ref, "gaussian", mode=1, sigma=25, seed=5)
    return first, second


@pytest.mark.parametrize("case", EDGE_CASES)
def test_edge_cases_agree_with_scikit_image(astronaut, case):
    ref, img = _edge_images(case, astronaut)
    got = vireo.compare(ref, img)
    assert got["SSIM"] == pytest.approx(skimage_ssim(ref, img), abs=TOLERANCE, rel=0)
    assert got["DE2000"] == pytest.approx(skimage_de2000(ref, img), abs=TOLERANCE, rel=0)


@pytest.mark.parametrize("size", [(10, 30), (30, 10), (7, 7), (3, 3)], ids=lambda s: f"{s[0]}x{s[1]}")
def test_ssim_is_nan_where_no_window_fits(astronaut, size):
    """scikit-image refuses images under 11 x 11 (its 11-tap window); the mean over no pixels is NaN,
    and the other measures stand."""
    width, height = size
    ref = astronaut[:height, :width].copy()
    img = vireo.noise(ref, "gaussian", mode=1, sigma=25, seed=6)
    with pytest.raises(ValueError):
        skimage_ssim(ref, img)
    got = vireo.compare(ref, img)
    assert math.isnan(got["SSIM"])
    assert got["DE2000"] == pytest.approx(skimage_de2000(ref, img), abs=TOLERANCE, rel=0)
    assert got["MSE"] > 0


def test_measures_name_ssim_and_de2000_beside_the_others(astronaut):
    assert vireo.MEASURES == ("NMSE", "MSE", "RMSE", "SNR", "PSNR", "NCD", "MAE", "SSIM", "DE2000")
    assert vireo.LAB_MEASURE == "NCDLab"
    assert list(vireo.compare(astronaut, astronaut, lab=True)) == [*vireo.MEASURES, vireo.LAB_MEASURE]


def test_thread_count_does_not_change_the_doubles(photo):
    img = vireo.noise(photo, "gaussian", mode=1, sigma=30, seed=8)
    results = []
    before = vireo.thread_count()
    try:
        for threads in (1, 2, 3):
            vireo.set_thread_count(threads)
            got = vireo.compare(photo, img)
            results.append((got["SSIM"], got["DE2000"]))
    finally:
        vireo.set_thread_count(before)
    assert results[0] == results[1] == results[2]
