// The rows of the fast 3 x 3 filters and the general filter's 3 x 3 window on AVX2, for the
// filters to hand over to where the processor has AVX2 (simd::Avx2). Internal to the engine.
#pragma once

#include "ImageEnProcColor.h"

#include <cstddef>
#include <cstdint>

namespace vireo {

// One pass of a fast 3 x 3 filter: `height` rows of `width` 24-bit pixels (blue, green, red)
// read from source[y] and written to target[y]; the source is never written. Around the
// image lies a black margin of one pixel.
struct TFast3x3Pass {
    const std::uint8_t* const* source;
    std::uint8_t* const* target;
    int width;
    int height;
};

// The source pixel (x, y) of a pass, black outside the image.
inline TRGBTriple SourcePixel(const TFast3x3Pass& pass, int x, int y)
{
    if (x < 0 || y < 0 || x >= pass.width || y >= pass.height)
        return TRGBTriple{};
    const std::uint8_t* p = pass.source[y] + 3 * x;
    return TRGBTriple{p[0], p[1], p[2]};
}

// Rows [yBegin, yEnd) of one pass of the fast filter of norm 0 to 3 on AVX2 or AVX-512, with
// the baseline rows' results.
void Avx2Fast3x3Rows(std::uint8_t norm, const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd);
void Avx512Fast3x3Rows(std::uint8_t norm, const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd);
// The baseline's Canberra choice for the window around (x, y), for the wide rows to check
// their close calls with.
[[nodiscard]] TRGBTriple Fast3x3CanberraChoice(const TFast3x3Pass& pass, int x, int y);
// At least `bytes` bytes of the calling thread's own, 64-byte aligned, kept from one call to
// the next.
[[nodiscard]] std::uint8_t* ThreadScratch3x3(std::size_t bytes);
// Frees the image buffers the fast filters keep for the next operation (benchmarks measure
// the memory of a filter from an empty cache).
void ReleaseFast3x3Buffers();
// True when the wide L2 rows give the baseline's single-precision distances.
[[nodiscard]] bool Avx2L2Exact();

// The general filter's 3 x 3 window (ties to the first in scan order) over its extended
// source: the window of output (x, y) is S's columns x..x + 2, rows y..y + 2, into R[x][y].
void Avx2GeneralL1Rows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                       std::int32_t yBegin, std::int32_t yEnd);
void Avx2GeneralLmaxRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                         std::int32_t yBegin, std::int32_t yEnd);

} // namespace vireo
