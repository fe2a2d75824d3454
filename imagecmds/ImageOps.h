// The generic image operations of the "Image" and "Colors" menus, shared by the workbench and
// `vireo image`, so that both give the same bytes. No window types here: an operation takes a
// Bitmap, an optional selection and plain parameters.
//
// Operations that change pixels in place are the quick ones; the long ones (rotation,
// resampling, quantisation, edge detection) return a new image and leave their input alone.
// Every operation runs on the engine's threads (SetEngineThreadCount) with the same result for
// any number of them, and takes an optional Progress: it reports how far it has come, and on a
// stop request it throws EAbort within a fraction of a second, its input as it was (an image
// changed in place included), so that a caller may run it on a worker thread and keep the
// document unchanged when it is stopped. 1-bit images are taken as black and white; every
// result is 24-bit colour except where a black-and-white result is stated.
#pragma once

#include "Bitmap.h"
#include "Progress.h"
#include "ResampleFilter.h"
#include "Selection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace vireo::imageops {

// How far a long operation has come, and the caller's request to stop it (platform/Progress.h).
using vireo::Progress;

// A 24-bit copy of a 1-bit image (0 black, 1 white); a 24-bit image is returned as it is.
[[nodiscard]] Bitmap TrueColor(const Bitmap& image, Progress* progress = nullptr);

// The grey level of a colour: round(0.299 R + 0.587 G + 0.114 B).
[[nodiscard]] std::uint8_t GrayOf(TRGBTriple p);

// --- In place, selection-aware: with a selection only the pixels inside its shape change.

// Every channel c becomes 255 - c.
void Negative(Bitmap& image, const Selection* selection = nullptr, Progress* progress = nullptr);
// Every pixel becomes its grey level in all three channels.
void ConvertToGray(Bitmap& image, const Selection* selection = nullptr, Progress* progress = nullptr);
// Each channel becomes round(a (100 - P) / 100 + b P / 100), halves to even, where a is the
// image's value and b the value of `other` stretched (nearest pixel) over the merged area: the
// selection's box, or the whole image. P = otherPercent, 0 to 100.
void Merge(Bitmap& image, const Bitmap& other, int otherPercent, const Selection* selection = nullptr,
           Progress* progress = nullptr);

// --- In place, whole image.

// A 1-bit image becomes 24-bit; false (nothing done) for an image that already is.
bool ConvertTo24Bit(Bitmap& image, Progress* progress = nullptr);
// Fills the whole image with the background colour.
void Clear(Bitmap& image, TRGBTriple background);

enum class FlipDirection { Horizontal = 0, Vertical = 1 };  // the workbench's direction numbers
// Horizontal: left and right exchange; vertical: top and bottom exchange.
void Flip(Bitmap& image, FlipDirection direction, Progress* progress = nullptr);

// --- New images.

// Turned by `angle` degrees, positive counter-clockwise, onto the smallest canvas that holds
// it; the corners take `background`. Quarter turns are exact. Without antialiasing every pixel
// is one of the source's (nearest pixel); with it, each pixel is interpolated bilinearly between
// the four source pixels around its centre (positions in 1/1024 of a pixel, the background
// beyond the source's edges), so a uniform image stays uniform inside its turned edges.
[[nodiscard]] Bitmap Rotate(const Bitmap& image, double angle, bool antialias, TRGBTriple background,
                            Progress* progress = nullptr);

// The old picture at the top-left of a width x height canvas, new area in `background`.
[[nodiscard]] Bitmap CanvasSize(const Bitmap& image, int width, int height, TRGBTriple background,
                                Progress* progress = nullptr);

// The resampling filters (platform/ResampleFilter.h).
using vireo::ResampleFilter;
using vireo::ResampleFilterNames;
// Scaled to width x height (both at least 1). "None" takes the nearest pixel.
[[nodiscard]] Bitmap Resample(const Bitmap& image, int width, int height, ResampleFilter filter,
                              Progress* progress = nullptr);

// Counts of each channel value (grey: GrayOf) over the whole image.
struct Histogram {
    std::array<std::uint64_t, 256> red{}, green{}, blue{}, gray{};
};
[[nodiscard]] Histogram ComputeHistogram(const Bitmap& image, Progress* progress = nullptr);

// Distinct 24-bit colours inside `rect` (inclusive bounds, clipped to the image), or in the whole
// image without one. A 1-bit image counts its distinct values (at most 2). Takes 2 MiB for each
// of the engine's threads at work (one bit for each colour).
[[nodiscard]] std::uint64_t CountColors(const Bitmap& image, const BoxRect* rect = nullptr,
                                        Progress* progress = nullptr);

// Colour reduction as the "Reduce colors" command does it: fewer than 3 colours give
// OrderedDitherBW; 3 to MaxReducedColors quantise to at most that many colours (no dithering);
// more leave the image as it is.
inline constexpr int MaxReducedColors = 1024;
[[nodiscard]] Bitmap ReduceColors(const Bitmap& image, int colors, Progress* progress = nullptr);

// Black and white (1-bit) images. A pixel is white when its grey level is above the threshold;
// AutoThreshold takes MeanGray.
inline constexpr int AutoThreshold = -1;
[[nodiscard]] Bitmap ThresholdBW(const Bitmap& image, int threshold, Progress* progress = nullptr);
// round(0.299 R̄ + 0.587 Ḡ + 0.114 B̄) of the channel averages R̄, Ḡ, B̄.
[[nodiscard]] int MeanGray(const Bitmap& image, Progress* progress = nullptr);
// Ordered dither with the 8 x 8 Bayer matrix: white when the grey level exceeds 4 (m + 1/2),
// m the matrix entry (0 to 63) at the pixel's position modulo 8.
[[nodiscard]] Bitmap OrderedDitherBW(const Bitmap& image, Progress* progress = nullptr);

// Three grey images of the source's size. RGB: the red, green and blue channel. HSV: hue
// (0 to 360 degrees scaled to 0 to 255; 0 for greys), saturation and value (0 to 1 scaled to
// 0 to 255), each rounded.
enum class ChannelSpace { RGB, HSV };
[[nodiscard]] std::array<Bitmap, 3> SplitChannels(const Bitmap& image, ChannelSpace space,
                                                  Progress* progress = nullptr);

// The Shen-Castan edge detector: the grey image smoothed by the infinite symmetric exponential
// filter (smoothing factor b), the band-limited Laplacian's zero crossings as candidates, each
// with the adaptive gradient over a window, thinned, then kept by hysteresis: the high
// threshold leaves `ratio` of all pixels below it, the low one is half of it. Without
// hysteresis every candidate at or above the high threshold is kept. The result is white edges
// on black.
struct EdgeParameters {
    int windowSize = 7;     // odd, 3 or more: the adaptive gradient's window
    int thinFactor = 0;     // passes of one-pixel thinning after the candidates are found
    bool hysteresis = true;
    double smoothing = 0.9; // b, 0 < b < 1: larger smooths more
    double ratio = 0.99;    // 0 < ratio < 1
};
[[nodiscard]] Bitmap EdgeDetect(const Bitmap& image, const EdgeParameters& parameters = {},
                                Progress* progress = nullptr);

} // namespace vireo::imageops
