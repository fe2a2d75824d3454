// The difference image of two images of one size: |reference - image| per channel, amplified
// so that small differences can be seen. The workbench shows it as a document of its own.
#pragma once

#include "ImageOps.h"

namespace vireo::imageops {

// Factors of the amplification: AutoDifferenceScale, or 1 to MaxDifferenceScale.
inline constexpr int AutoDifferenceScale = 0;
inline constexpr int MaxDifferenceScale = 255;

// With AutoDifferenceScale only this share of the channel values may be clipped to white, so
// that a few outliers (impulses a filter left at the border) do not hide the rest.
inline constexpr double AutoClippedShare = 0.005;

struct DifferenceImage {
    Bitmap image;          // 24-bit, min(255, scale * |reference - image|) in every channel
    int scale = 1;         // the factor applied
    int largest = 0;       // the largest difference of any channel before amplification
    double clipped = 0.0;  // the share of channel values clipped to white, 0 to 1
};

// The difference image of `reference` and `image` (1-bit images are taken as black and white).
// A fixed factor clips larger products to 255. AutoDifferenceScale takes the largest whole
// factor (at most MaxDifferenceScale) that keeps all but AutoClippedShare of the channel
// values below white, and the largest difference when fewer differ at all; identical images
// give black at x1. Throws std::invalid_argument for images of different sizes or a factor
// outside 0 to MaxDifferenceScale; EAbort when stopped.
[[nodiscard]] DifferenceImage Difference(const Bitmap& reference, const Bitmap& image, int scale,
                                         Progress* progress = nullptr);

} // namespace vireo::imageops
