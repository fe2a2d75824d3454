// The difference image of two images of one size: |reference - image| per channel, amplified
// so that small differences can be seen. The workbench shows it as a document of its own.
#pragma once

#include "ImageOps.h"

namespace vireo::imageops {

// Factors of the amplification: AutoDifferenceScale, or 1 to MaxDifferenceScale.
inline constexpr int AutoDifferenceScale = 0;
inline constexpr int MaxDifferenceScale = 255;

struct DifferenceImage {
    Bitmap image;     // 24-bit, min(255, scale * |reference - image|) in every channel
    int scale = 1;    // the factor applied
    int largest = 0;  // the largest difference of any channel before amplification
};

// The difference image of `reference` and `image` (1-bit images are taken as black and white).
// With AutoDifferenceScale the factor is the largest whole number that keeps the largest
// difference within 255 (255 when it is 1; 1 for identical images, which give black); a
// fixed factor clips larger products to 255. Throws std::invalid_argument for images of
// different sizes or a factor outside 0 to MaxDifferenceScale; EAbort when stopped.
[[nodiscard]] DifferenceImage Difference(const Bitmap& reference, const Bitmap& image, int scale,
                                         Progress* progress = nullptr);

} // namespace vireo::imageops
