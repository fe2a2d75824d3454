// The wide (AVX2) rows of the fast 3 x 3 filters, for the baseline filters to hand over to
// where the processor has AVX2 (simd::Avx2). Internal to the engine.
#pragma once

#include "ImageEnProcColor.h"

#include <cstdint>

namespace vireo {

inline TRGBTriple ToTriple3x3(TRGBTriple p) { return p; }
inline TRGBTriple ToTriple3x3(TRGBQuad p) { return TRGBTriple{p.rgbBlue, p.rgbGreen, p.rgbRed}; }

// Rows [yBegin, yEnd) of the image held at S[x + 1][y + 1], into R likewise.
void Avx2L1Rows(const TDynamicArray2D<TRGBQuad>& S, TDynamicArray2D<TRGBQuad>& R, int width, std::int32_t yBegin,
                std::int32_t yEnd);
void Avx2LmaxRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                  std::int32_t yBegin, std::int32_t yEnd);
void Avx2L2Rows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width, std::int32_t yBegin,
                std::int32_t yEnd);
void Avx2CanberraRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                      std::int32_t yBegin, std::int32_t yEnd);
// The general filter's 3 x 3 window (ties to the first in scan order) over its extended
// source: the window of output (x, y) is S's columns x..x + 2, rows y..y + 2, into R[x][y].
void Avx2GeneralL1Rows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                       std::int32_t yBegin, std::int32_t yEnd);
void Avx2GeneralLmaxRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                         std::int32_t yBegin, std::int32_t yEnd);
// True when the wide L2 rows give the baseline's single-precision distances.
[[nodiscard]] bool Avx2L2Exact();

} // namespace vireo
