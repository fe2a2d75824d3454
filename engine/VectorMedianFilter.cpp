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
//   L2, Czekanowski,   the literal sums from a sliding matrix of distances (VmfPairTable.cpp)
//     mask 1
//   L1, mask size >= 3 sliding per-channel histograms (VmfL1.cpp)
//   every other case   pair tables with box sums; floating sums recomputed in scan order
//                      for the candidates within rounding distance of the least (VmfPairTable.cpp)
//
// Memory: the extended source and the result, each about the region's size, and per thread
// O(MaskSize²): a table of (4 MaskSize + 1)² distances with its prefix sums and the choices
// of 2 MaskSize + 1 rows of a tile of columns (pair tables), or the window's scores.
#include "ImageEnProcColor.h"
#include "OperationFrame.h"
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"
#include "VmfKernels.h"

#include <algorithm>

namespace vireo {

namespace {

// S[n + i][n + j] = region[i][j]; with replicate, every margin position holds the region's
// nearest pixel, otherwise the margin is left as it is (black).
void FillExtended(const TRGBTripleDynamicArray& region, int n, bool replicate, TRGBTripleDynamicArray& S)
{
    const int w = region.Columns();
    const int h = region.Rows();
    if (w == 0 || h == 0)
        return;
    if (!replicate) {
        for (int i = 0; i < w; ++i)
            std::copy_n(region[i], h, S[n + i] + n);
        return;
    }
    for (int c = 0; c < w + 2 * n; ++c) {
        const TRGBTriple* from = region[std::clamp(c - n, 0, w - 1)];
        TRGBTriple* to = S[c];
        std::fill_n(to, n, from[0]);
        std::copy_n(from, h, to + n);
        std::fill_n(to + n + h, n, from[h - 1]);
    }
}

struct KernelChoice {
    vmf::TKernel rows;
    double costPerPixel;  // in simple operations, for sharing the work out
    std::int32_t minChunkRows;
};

void WideL1Rows(const vmf::TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    Avx2GeneralL1Rows(src.S, R, src.width, yBegin, yEnd);
}

void WideLmaxRows(const vmf::TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    Avx2GeneralLmaxRows(src.S, R, src.width, yBegin, yEnd);
}

KernelChoice ChooseKernel(std::uint8_t norm, int n)
{
    const double w = 2 * n + 1;
    const double L = 4 * n + 1;
    if (n == 1 && simd::Avx2() && (norm == NormL1 || norm == NormLmax))
        return {norm == NormL1 ? &WideL1Rows : &WideLmaxRows, 40, 1};
    if (n == 1)
        if (const vmf::TKernel sliding = vmf::Window3x3Kernel(norm))
            return {sliding, 500, 1};
    if (norm == NormSquaredL2)
        return {&vmf::SquaredL2Rows, 6 * w * w + 12 * w, 1};
    if (norm == NormL1 && n >= 3)
        return {&vmf::L1HistogramRows, 5 * w * w + 200 + 12 * w, 1};
    return {vmf::PairTableKernel(norm), 12 * L * L + 8 * w * w, vmf::PairTableMinChunk(n)};
}

// The region is x1..x2, y1..y2 of the image; replicate chooses the rectangle form's edges
// over the whole-image form's black margin.
void RunVectorMedian(TImageEnProcColor& proc, TOperationFrame& frame, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2, bool replicate, std::int32_t passes, std::uint8_t norm,
                     std::uint8_t maskSize, bool toFile, const std::string& fileName)
{
    TImageRows& image = proc.Host().Image();
    const int n = maskSize;
    const int width = std::max(0, x2 - x1 + 1);
    const int height = std::max(0, y2 - y1 + 1);
    const bool empty = width == 0 || height == 0;
    TRGBTripleDynamicArray R(width, height);
    TRGBTripleDynamicArray S(empty ? 0 : width + 2 * n, empty ? 0 : height + 2 * n);
    CopyRegionIn(image, x1, y1, x2, y2, R, 0);
    FillExtended(R, n, replicate, S);
    const KernelChoice kernel = ChooseKernel(norm, n);
    const vmf::TWindowSource source{S, n, width};
    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        frame.ForEachRow(pass, [&](std::int32_t begin, std::int32_t end) {
            if (!empty)
                kernel.rows(source, begin - y1, end - y1, R);
        }, kernel.costPerPixel * width, kernel.minChunkRows);
        CopyRegionOut(R, 0, x1, y1, x2, y2, image);
        FillExtended(R, n, replicate, S);
        proc.Host().Refresh();
        if (toFile)
            frame.WritePassFile(fileName, maskSize, pass);
        proc.Host().ProcessMessages();
    }
}

} // namespace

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
    RunVectorMedian(*this, frame, x1, y1, x2, y2, true, Passes, Norm, MaskSize, ToFile, FileName);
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
    RunVectorMedian(*this, frame, 0, 0, LastColumn(), lastRow, false, Passes, Norm, MaskSize, ToFile, FileName);
    frame.Complete("VMF");
}

} // namespace vireo
