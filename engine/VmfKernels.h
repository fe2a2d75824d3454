// The kernels of the general vector median filter. Internal to the engine.
//
// Every kernel works on an extended source: S holds the region with n columns and rows
// added on every side (black for the whole-image form, copies of the nearest edge pixel for
// the rectangle form), so the window of output pixel (x, y) is S's columns x..x + 2n and
// rows y..y + 2n, whatever the form. A kernel fills R[x][y] for every x of the region and
// rows y of [yBegin, yEnd); it gives exactly the pixel the literal definition gives: the
// window position with the least sum of distances to all window positions, the first in
// scan order (top row first, each row left to right) among equal sums, where the sums of
// the floating distances are doubles added member by member in scan order.
#pragma once

#include "ImageEnProcColor.h"

#include <cstdint>
#include <vector>

namespace vireo::vmf {

struct TWindowSource {
    const TRGBTripleDynamicArray& S;  // the extended source
    int n = 0;                         // mask size
    int width = 0;                     // columns of the region
};

using TKernel = void (*)(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd,
                         TRGBTripleDynamicArray& R);

// Squared L2: sums from sliding channel sums, O(w²) per pixel (VmfSquaredL2.cpp).
void SquaredL2Rows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R);
// L1: sums from sliding per-channel histograms (VmfL1.cpp).
void L1HistogramRows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R);
// Any distance: the pair-table kernel (VmfPairTable.cpp).
TKernel PairTableKernel(std::uint8_t norm);
// The 3 x 3 window (mask 1) of L2 and Czekanowski with a sliding matrix of distances
// (VmfPairTable.cpp); nullptr for the other norms.
TKernel Window3x3Kernel(std::uint8_t norm);
// Rows of output a pair-table chunk should have at least, so that the rows it shares with
// its neighbours stay a small part of its work.
std::int32_t PairTableMinChunk(int n);

// Among the k values of f (position p = column * w + row of the window, rows and columns
// 0..w - 1), the position of the first least value in scan order: rows first, then columns.
template <class T>
int FirstLeastInScanOrder(const T* f, int w)
{
    const int k = w * w;
    T least = f[0];
    for (int p = 1; p < k; ++p)
        least = f[p] < least ? f[p] : least;
    for (int row = 0; row < w; ++row)
        for (int col = 0; col < w; ++col)
            if (f[col * w + row] == least)
                return col * w + row;
    return 0;
}

// The window pixel of output (x, y) with the first least score(pixel) in scan order; f holds
// the k scores while it works.
template <class Score>
TRGBTriple FirstLeastScore(const TWindowSource& src, int x, std::int32_t y, std::int32_t* f, Score score)
{
    const int w = 2 * src.n + 1;
    for (int c = 0; c < w; ++c) {
        const TRGBTriple* p = src.S[x + c] + y;
        std::int32_t* fc = f + std::size_t(c) * std::size_t(w);
        for (int j = 0; j < w; ++j)
            fc[j] = score(p[j]);
    }
    const int best = FirstLeastInScanOrder(f, w);
    return src.S[x + best / w][y + best % w];
}

} // namespace vireo::vmf
