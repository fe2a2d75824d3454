// The general vector median filter, any mask size.
//
// Each output pixel is the window pixel whose distances to all window positions add up to
// the least, the first in scan order (top row first, each row left to right) winning ties.
// The rectangle form clamps window positions to the rectangle; the whole-image form works
// on a copy with a black margin of MaskSize pixels, so border windows see black. Both give
// the kernels the same thing to work on: the region extended by MaskSize pixels on every
// side, with copies of the nearest edge pixel (rectangle) or black (whole image), so that a
// window is a plain square of the extended copy.
//
// The kernel depends on the norm, each giving exactly the literal filter's choice:
//   squared L2         sliding channel sums, separable (VmfSquaredL2.cpp)
//   L1, Lmax, mask 1   with AVX2, sixteen windows at once (VectorMedian3x3Avx2.cpp)
//   L2, Czekanowski,   with AVX2, the literal sums from planes of exact distances
//     mask 1 and 2;    (VmfDistancePlanes.cpp)
//   L1, Lmax, mask 2
//   L2, Czekanowski,   the literal sums from a sliding matrix of distances (VmfPairTable.cpp)
//     mask 1
//   L1, mask size >= 3 sliding per-channel histograms (VmfL1.cpp)
//   every other case   pair tables with box sums; floating sums recomputed in scan order
//                      for the candidates within rounding distance of the least (VmfPairTable.cpp)
//
// Memory: the extended source and the result, each about the region's size, and per thread
// O(MaskSize²): a table of (4 MaskSize + 1)² distances with its sliding sums and the choices
// of 2 MaskSize + 1 rows of a tile of columns (pair tables), the distance planes of
// 2 MaskSize + 1 columns of a block of rows, or the window's scores.
#include "ImageEnProcColor.h"
#include "OperationFrame.h"
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"
#include "VmfKernels.h"

#include <algorithm>
#include <utility>

namespace vireo {

namespace {

// Copying a pixel between the image and a working copy, in simple operations, for sharing
// the copies out; rows (columns) of a copy taken at least.
constexpr double CopyCostPerPixel = 4;
constexpr std::int32_t CopyMinRows = 16;

// Columns [c0, c1) of the extended source S from the image region x1.., y1.. of w x h
// pixels: S[n + i][n + j] = pixel (x1 + i, y1 + j); with replicate every margin position
// holds the region's nearest pixel, otherwise black. Bands of rows taken column by column,
// so that the image's rows and S's columns both stay in the cache.
void FillExtendedFromImage(const TImageRows& image, std::int32_t x1, std::int32_t y1, int w, int h, int n,
                           bool replicate, TRGBTripleDynamicArray& S, int c0, int c1)
{
    constexpr int Band = 16;
    const TRGBTriple* rows[Band];
    for (int top = 0; top < h + 2 * n; top += Band) {
        const int count = std::min(Band, h + 2 * n - top);
        for (int t = 0; t < count; ++t) {
            const int j = top + t - n;
            const bool inside = j >= 0 && j < h;
            rows[t] = inside || replicate
                          ? reinterpret_cast<const TRGBTriple*>(image.ScanLine(y1 + std::clamp(j, 0, h - 1))) + x1
                          : nullptr;
        }
        for (int c = c0; c < c1; ++c) {
            TRGBTriple* to = S[c] + top;
            const int i = c - n;
            if (!replicate && (i < 0 || i >= w)) {
                std::fill_n(to, count, TRGBTriple{});
                continue;
            }
            const int from = std::clamp(i, 0, w - 1);
            for (int t = 0; t < count; ++t)
                to[t] = rows[t] != nullptr ? rows[t][from] : TRGBTriple{};
        }
    }
}

// Rows of S that region rows [r0, r1) of h fill: their own, and the whole top (bottom)
// margin with the first (last) region row.
std::pair<int, int> ExtendedRows(int r0, int r1, int h, int n)
{
    return {r0 == 0 ? 0 : n + r0, r1 == h ? h + 2 * n : n + r1};
}

// Rows [r0, r1) of the region in the extended source from the result R of a pass (R[i][j]
// is region pixel (i, j)), with the margin as FillExtendedFromImage makes it.
void FillExtendedFromResult(const TRGBTripleDynamicArray& R, int n, bool replicate, TRGBTripleDynamicArray& S,
                            int r0, int r1)
{
    const int w = R.Columns();
    const int h = R.Rows();
    const auto [s0, s1] = ExtendedRows(r0, r1, h, n);
    const int inner0 = std::max(s0, n);
    const int inner1 = std::min(s1, n + h);
    for (int c = 0; c < w + 2 * n; ++c) {
        TRGBTriple* to = S[c];
        const int i = c - n;
        if (!replicate && (i < 0 || i >= w)) {
            std::fill(to + s0, to + s1, TRGBTriple{});
            continue;
        }
        const TRGBTriple* from = R[std::clamp(i, 0, w - 1)];
        std::fill(to + s0, to + inner0, replicate ? from[0] : TRGBTriple{});
        std::copy(from + (inner0 - n), from + (inner1 - n), to + inner0);
        std::fill(to + inner1, to + s1, replicate ? from[h - 1] : TRGBTriple{});
    }
}

#if VIREO_X86_KERNELS
void WideL1Rows(const vmf::TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    Avx2GeneralL1Rows(src.S, R, src.width, yBegin, yEnd);
}

void WideLmaxRows(const vmf::TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    Avx2GeneralLmaxRows(src.S, R, src.width, yBegin, yEnd);
}
#endif

} // namespace

vmf::TRowsKernel vmf::VectorMedianKernel(std::uint8_t norm, int n)
{
    const double w = 2 * n + 1;
    const double L = 4 * n + 1;
#if VIREO_X86_KERNELS
    if (n == 1 && simd::Avx2() && (norm == NormL1 || norm == NormLmax))
        return {norm == NormL1 ? &WideL1Rows : &WideLmaxRows, 40, 1};
#endif
    if (const vmf::TKernel planes = vmf::DistancePlaneKernel(norm, n))
        return {planes, n == 1 ? 150.0 : 600.0, 8};
    if (n == 1)
        if (const vmf::TKernel sliding = vmf::Window3x3Kernel(norm))
            return {sliding, 500, 1};
    if (norm == NormSquaredL2)  // eight rows at a time with AVX2
        return {&vmf::SquaredL2Rows, (simd::Avx2() ? 2 : 6) * w * w + 12 * w, 8};
    if (norm == NormL1 && n >= 3)
        return {&vmf::L1HistogramRows, 5 * w * w + 200 + 12 * w, 1};
    return {vmf::PairTableKernel(norm), 12 * L * L + 8 * w * w, vmf::PairTableMinChunk(n)};
}

void vmf::RunWindowFilter(TImageEnProcColor& proc, TOperationFrame& frame, std::int32_t x1, std::int32_t y1,
                          std::int32_t x2, std::int32_t y2, bool replicate, std::int32_t passes, std::uint8_t maskSize,
                          bool toFile, const std::string& fileName, const TRowsKernel& kernel, const TPassHook& afterPass)
{
    TImageRows& image = proc.Host().Image();
    const int n = maskSize;
    const int width = std::max(0, x2 - x1 + 1);
    const int height = std::max(0, y2 - y1 + 1);
    const bool empty = width == 0 || height == 0;
    // Both copies are written in full before they are read, on the engine's threads, which
    // so also share the first touch of their memory: S here, R by the kernels, its pages
    // mapped here first.
    TRGBTripleDynamicArray R(width, height, TUnwritten{});
    TRGBTripleDynamicArray S(empty ? 0 : width + 2 * n, empty ? 0 : height + 2 * n, TUnwritten{});
    // The source by columns, so that each thread maps and first writes pages of its own (on
    // some machines the first write to a page costs microseconds); R's columns too.
    if (!empty)
        ParallelRuns(0, width + 2 * n, [&](std::int32_t c0, std::int32_t c1) {
            const int i0 = std::clamp(c0 - n, 0, width);
            const int i1 = std::clamp(c1 - n, 0, width);
            S.PrepareColumns(c0, c1);
            R.PrepareColumns(i0, i1);
            FillExtendedFromImage(image, x1, y1, width, height, n, replicate, S, c0, c1);
        }, CopyCostPerPixel * 2 * (height + 2 * n), CopyMinRows);
    const double copyCostPerRow = CopyCostPerPixel * (width + 2 * n);
    const vmf::TWindowSource source{S, n, width};
    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        frame.ForEachRow(pass, [&](std::int32_t begin, std::int32_t end) {
            if (!empty)
                kernel.rows(source, begin - y1, end - y1, R);
        }, kernel.costPerPixel * width, kernel.minChunkRows);
        // The image and, for the next pass, the extended source take the result.
        const bool again = pass < passes;
        if (!empty)
            ParallelRuns(0, height, [&](std::int32_t r0, std::int32_t r1) {
                ForEachPixelInBands(image, x1, y1 + r0, x2, y1 + r1 - 1,
                                    [&](TRGBTriple* row, std::int32_t x, std::int32_t y) { row[x] = R[x - x1][y - y1]; });
                if (afterPass)
                    afterPass(S, R, r0, r1);
                if (again)
                    FillExtendedFromResult(R, n, replicate, S, r0, r1);
            }, copyCostPerRow * (again ? 2 : 1), CopyMinRows);
        proc.Host().Refresh();
        if (toFile)
            frame.WritePassFile(fileName, maskSize, pass);
        proc.Host().ProcessMessages();
    }
}

void TImageEnProcColor::VectorMedianFilterRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                               std::int32_t Passes, std::uint8_t Norm, std::uint8_t MaskSize,
                                               bool ToFile, const std::string& FileName)
{
    TOperationFrame frame(*this, y1, y2, Passes);
    RequireColourImage(host_.Image(), "The vector median filter");
    RequireKnownNorm(Norm);
    RequireKnownMaskSize(MaskSize);
    RequireRectangleInside(host_.Image(), x1, y1, x2, y2);
    frame.RequireStepFits();
    vmf::RunWindowFilter(*this, frame, x1, y1, x2, y2, true, Passes, MaskSize, ToFile, FileName,
                         vmf::VectorMedianKernel(Norm, MaskSize));
    frame.Complete("VMF");
}

void TImageEnProcColor::VectorMedianFilter(std::int32_t Passes, std::uint8_t Norm, std::uint8_t MaskSize, bool ToFile,
                                           const std::string& FileName)
{
    const std::int32_t lastRow = LastRow();
    TOperationFrame frame(*this, 0, lastRow, Passes);
    RequireColourImage(host_.Image(), "The vector median filter");
    RequireKnownNorm(Norm);
    RequireKnownMaskSize(MaskSize);
    frame.RequireStepFits();
    vmf::RunWindowFilter(*this, frame, 0, 0, LastColumn(), lastRow, false, Passes, MaskSize, ToFile, FileName,
                         vmf::VectorMedianKernel(Norm, MaskSize));
    frame.Complete("VMF");
}

} // namespace vireo
