// Drawing a zoomed image with a resampling filter. The view hands over the part of the image
// it shows and the size it shows it at; the result is a 24-bit image of that size.
#pragma once

#include "Bitmap.h"
#include "ResampleFilter.h"

namespace vireo {

// The resampling filters (ResampleFilter.h), in the order of the zoom properties' list.
using ZoomFilter = ResampleFilter;
inline constexpr int ZoomFilterCount = static_cast<int>(ResampleFilterNames.size());

// Weight of the filter at distance x (in source pixels at scale 1), and how far it reaches.
[[nodiscard]] double ZoomFilterWeight(ZoomFilter filter, double x);
[[nodiscard]] double ZoomFilterSupport(ZoomFilter filter);

// Resamples the source area with its top-left at (sx, sy) and size sw x sh (image pixels,
// fractions allowed) to a dw x dh image. Reads outside the image repeat its edge pixels.
// None picks the nearest pixel. The source must be 24-bit.
[[nodiscard]] Bitmap ResampleArea(const Bitmap& source, double sx, double sy, double sw, double sh, int dw, int dh,
                                  ZoomFilter filter);

} // namespace vireo
