// The vector median filter written the plain literal way, for the benchmark's baseline: one
// loop per norm with the distance inlined (a template on it), no table and no sharing, the
// k = (2n + 1)² sums of a window in the norm's own sum type, each added member by member in
// scan order, the first least sum in scan order winning. It gives the engine's whole-image
// form pixel for pixel. VmfLiteral.cpp is compiled twice: with the engine's options
// (namespace plain) and with -O3 -march=native (namespace native).
#pragma once

#include "noiseproc.h"

#include <cstdint>
#include <vector>

namespace vireo::bench {

// The image with a black margin of n pixels on every side, rows top first: pixel (x, y) of
// the image is at [(y + n) * stride + x + n].
struct Extended {
    std::vector<TRGBTriple> pixels;
    int stride = 0;
    int width = 0, height = 0;  // the image's
    int n = 0;
};

namespace plain {
// Output pixels (x, y) for x in [x0, x1), y in [y0, y1), at out[y * width + x].
void VectorMedian(const Extended& S, std::uint8_t norm, int x0, int x1, int y0, int y1, TRGBTriple* out);
}
namespace native {
void VectorMedian(const Extended& S, std::uint8_t norm, int x0, int x1, int y0, int y1, TRGBTriple* out);
}

} // namespace vireo::bench
