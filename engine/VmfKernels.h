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
#include <functional>
#include <string>
#include <vector>

namespace vireo {
class TOperationFrame;
}

namespace vireo::vmf {

struct TWindowSource {
    const TRGBTripleDynamicArray& S;  // the extended source
    int n = 0;                         // mask size
    int width = 0;                     // columns of the region
};

using TKernel = void (*)(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd,
                         TRGBTripleDynamicArray& R);

// The rows of one pass, with what they cost per pixel (in simple operations, for sharing the
// work out) and the least useful run of rows.
struct TRowsKernel {
    std::function<void(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)> rows;
    double costPerPixel = 0;
    std::int32_t minChunkRows = 1;
};

// Called after a pass for region rows [r0, r1), on the engine's threads, with that pass's
// extended source S and its result R, before S takes the result for the next pass.
using TPassHook = std::function<void(const TRGBTripleDynamicArray& S, const TRGBTripleDynamicArray& R, int r0, int r1)>;

// The fastest exact kernel of the vector median filter for the norm and mask size.
TRowsKernel VectorMedianKernel(std::uint8_t norm, int n);

// The passes of a window filter over the region x1..x2, y1..y2 of the host's image (VectorMedianFilter.cpp):
// replicate chooses the rectangle form's edges over the whole-image form's black margin; each
// pass's result goes into the image, to the per-pass file when toFile, and is the next pass's source.
void RunWindowFilter(TImageEnProcColor& proc, TOperationFrame& frame, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2, bool replicate, std::int32_t passes, std::uint8_t maskSize,
                     bool toFile, const std::string& fileName, const TRowsKernel& kernel,
                     const TPassHook& afterPass = {});

// Squared L2: sums from sliding channel sums, O(w²) per pixel (VmfSquaredL2.cpp).
void SquaredL2Rows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R);
// L1: sums from sliding per-channel histograms (VmfL1.cpp).
void L1HistogramRows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R);
// Any distance: the pair-table kernel (VmfPairTable.cpp).
TKernel PairTableKernel(std::uint8_t norm);
// The 3 x 3 window (mask 1) of L2 and Czekanowski with a sliding matrix of distances
// (VmfPairTable.cpp); nullptr for the other norms.
TKernel Window3x3Kernel(std::uint8_t norm);
// L2 and Czekanowski at mask sizes 1 and 2, L1 and Lmax at mask size 2, with AVX2 and FMA,
// by the literal sums from planes of exact distances (VmfDistancePlanes.cpp); nullptr for
// the other cases or processors.
TKernel DistancePlaneKernel(std::uint8_t norm, int n);
// The exact distances (DistL2, DistCzekanowski by norm) of the pairs (p[i], q[i]) as that
// kernel works them out, for the tests.
void ExactDistancesWide(std::uint8_t norm, const TRGBTriple* p, const TRGBTriple* q, int count, double* out);
// DistL2 for every sum of squares a pixel pair can have (VmfPairTable.cpp).
const double* L2Distances();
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
