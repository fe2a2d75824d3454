// The general vector median filter, any mask size.
//
// Each output pixel is the window pixel whose distances to all window positions add up to
// the least, the first in scan order (top row first, each row left to right) winning ties.
// The rectangle form clamps window positions to the rectangle; the whole-image form works
// on a copy with a black margin of MaskSize pixels, so border windows see black.
//
// The window's distance matrix is kept from one column to the next (only the entering
// column's distances are computed). Floating sums are still added member by member in scan
// order, so they are exactly those of the plain double loop; exact (integer-valued) sums are
// carried from one window to the next instead, since their order does not matter.
#include "Distances.h"
#include "ImageEnProcColor.h"
#include "OperationFrame.h"

#include <algorithm>
#include <vector>

namespace vireo {

namespace {

// Where window positions fall in the working copy: column and row indices for every
// absolute image coordinate the windows of the region can reach.
struct WindowMap {
    int n = 0;
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the region in image coordinates
    std::vector<int> column;                      // index by a - (x1 - n)
    std::vector<int> row;                         // index by b - (y1 - n)
    int outOffset = 0;                            // copy index of the region's first column/row minus x1/y1

    [[nodiscard]] int Col(std::int32_t a) const { return column[std::size_t(a - (x1 - n))]; }
    [[nodiscard]] int Row(std::int32_t b) const { return row[std::size_t(b - (y1 - n))]; }
};

WindowMap ClampedMap(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, int n)
{
    WindowMap m{n, x1, y1, x2, y2, {}, {}, 0};
    if (x2 < x1 || y2 < y1)
        return m;
    for (std::int32_t a = x1 - n; a <= x2 + n; ++a)
        m.column.push_back(std::clamp(a, x1, x2) - x1);
    for (std::int32_t b = y1 - n; b <= y2 + n; ++b)
        m.row.push_back(std::clamp(b, y1, y2) - y1);
    return m;
}

WindowMap PaddedMap(std::int32_t width, std::int32_t height, int n)
{
    WindowMap m{n, 0, 0, width - 1, height - 1, {}, {}, n};
    for (std::int32_t a = -n; a <= width - 1 + n; ++a)
        m.column.push_back(a + n);
    for (std::int32_t b = -n; b <= height - 1 + n; ++b)
        m.row.push_back(b + n);
    return m;
}

template <class Metric>
void MedianRows(const WindowMap& map, const TRGBTripleDynamicArray& S, TRGBTripleDynamicArray& R,
                std::int32_t yBegin, std::int32_t yEnd)
{
    using Sum = typename Metric::Sum;
    const int n = map.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    std::vector<TRGBTriple> pix(static_cast<std::size_t>(k));
    std::vector<Sum> matrix(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
    std::vector<Sum> sums(static_cast<std::size_t>(k));
    std::vector<int> scanPos(static_cast<std::size_t>(k));
    auto slotOf = [w](std::int32_t a) { return ((a % w) + w) % w; };

    auto setDistances = [&](int p) {
        Sum* rowP = matrix.data() + std::size_t(p) * std::size_t(k);
        for (int q = 0; q < k; ++q) {
            const Sum d = q == p ? Sum(0) : Metric::Dist(pix[std::size_t(p)], pix[std::size_t(q)]);
            rowP[q] = d;
            matrix[std::size_t(q) * std::size_t(k) + std::size_t(p)] = d;
        }
    };
    auto loadColumn = [&](std::int32_t y, std::int32_t a) {
        const int slot = slotOf(a);
        const TRGBTriple* col = S[map.Col(a)];
        for (int j = -n; j <= n; ++j)
            pix[std::size_t((j + n) * w + slot)] = col[map.Row(y + j)];
        return slot;
    };

    // Adds row p of the matrix, scaled by sign, to every entry of acc.
    auto addRow = [&](std::vector<Sum>& acc, int p, int sign) {
        const Sum* row = matrix.data() + std::size_t(p) * std::size_t(k);
        Sum* a = acc.data();
        if (sign > 0)
            for (int c = 0; c < k; ++c)
                a[c] += row[c];
        else
            for (int c = 0; c < k; ++c)
                a[c] -= row[c];
    };
    auto rowSum = [&](int p) {
        const Sum* row = matrix.data() + std::size_t(p) * std::size_t(k);
        Sum t(0);
        for (int q = 0; q < k; ++q)
            t += row[q];
        return t;
    };
    std::vector<Sum> delta(Metric::Exact ? static_cast<std::size_t>(k) : 0);

    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        for (std::int32_t x = map.x1; x <= map.x2; ++x) {
            const bool first = x == map.x1;
            int slot = 0;
            if (first) {
                for (std::int32_t a = x - n; a <= x + n; ++a)
                    loadColumn(y, a);
                for (int p = 0; p < k; ++p)
                    setDistances(p);
            } else {
                slot = slotOf(x + n);
                if constexpr (Metric::Exact) {
                    // The leaving column's distances, before the entering column takes its slot.
                    std::fill(delta.begin(), delta.end(), Sum(0));
                    for (int j = 0; j < w; ++j)
                        addRow(delta, j * w + slot, -1);
                }
                loadColumn(y, x + n);
                for (int j = 0; j < w; ++j)
                    setDistances(j * w + slot);
            }
            // Members and candidates in scan order, as positions of the matrix.
            const int leftSlot = slotOf(x - n);
            for (int j = 0; j < w; ++j)
                for (int c = 0, sl = leftSlot; c < w; ++c, sl = sl + 1 == w ? 0 : sl + 1)
                    scanPos[std::size_t(j * w + c)] = j * w + sl;

            if constexpr (Metric::Exact) {
                // Exact sums do not depend on the order of their terms: a candidate that stays
                // in the window loses the leaving column and gains the entering one.
                if (first) {
                    for (int p = 0; p < k; ++p)
                        sums[std::size_t(p)] = rowSum(p);
                } else {
                    for (int j = 0; j < w; ++j)
                        addRow(delta, j * w + slot, +1);
                    for (int p = 0; p < k; ++p)
                        sums[std::size_t(p)] += delta[std::size_t(p)];
                    for (int j = 0; j < w; ++j)
                        sums[std::size_t(j * w + slot)] = rowSum(j * w + slot);
                }
            } else {
                std::fill(sums.begin(), sums.end(), Sum(0));
                for (int m = 0; m < k; ++m) {
                    const Sum* rowM = matrix.data() + std::size_t(scanPos[std::size_t(m)]) * std::size_t(k);
                    Sum* sm = sums.data();
                    for (int c = 0; c < k; ++c)
                        sm[c] += rowM[c];
                }
            }
            int best = scanPos[0];
            Sum bestSum = sums[std::size_t(best)];
            for (int c = 1; c < k; ++c) {
                const int p = scanPos[std::size_t(c)];
                if (sums[std::size_t(p)] < bestSum) {
                    bestSum = sums[std::size_t(p)];
                    best = p;
                }
            }
            R[x - map.x1 + map.outOffset][y - map.y1 + map.outOffset] = pix[std::size_t(best)];
        }
    }
}

void RunVectorMedian(TImageEnProcColor& proc, TOperationFrame& frame, const WindowMap& map,
                     TRGBTripleDynamicArray& S, TRGBTripleDynamicArray& R, std::int32_t passes,
                     std::uint8_t norm, std::uint8_t maskSize, bool toFile, const std::string& fileName)
{
    TImageRows& image = proc.Host().Image();
    const int off = map.outOffset;
    const int w = 2 * maskSize + 1;
    const double rowCost = double(map.x2 - map.x1 + 1) * w * w * w * 4;
    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        frame.ForEachRow(pass, [&](std::int32_t begin, std::int32_t end) {
            if (map.x2 >= map.x1)
                distances::WithMetric(norm, [&]<class Metric>() { MedianRows<Metric>(map, S, R, begin, end); });
        }, rowCost);
        CopyRegionOut(R, off, map.x1, map.y1, map.x2, map.y2, image);
        S = R;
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
    TRGBTripleDynamicArray S(x2 - x1 + 1, y2 - y1 + 1);
    TRGBTripleDynamicArray R(x2 - x1 + 1, y2 - y1 + 1);
    CopyRegionIn(host_.Image(), x1, y1, x2, y2, S, 0);
    const WindowMap map = ClampedMap(x1, y1, x2, y2, MaskSize);
    RunVectorMedian(*this, frame, map, S, R, Passes, Norm, MaskSize, ToFile, FileName);
    frame.Complete("VMF");
}

void TImageEnProcColor::VectorMedianFilter(std::int32_t Passes, std::uint8_t Norm, std::uint8_t MaskSize, bool ToFile,
                                           const std::string& FileName)
{
    const std::int32_t lastRow = LastRow();
    TOperationFrame frame(*this, 0, lastRow, Passes);
    RequireColourImage(host_.Image(), "The vector median filter");
    RequireKnownNorm(Norm);
    const int n = MaskSize;
    const std::int32_t width = LastColumn() + 1;
    const std::int32_t height = lastRow + 1;
    TRGBTripleDynamicArray S(width + 2 * n, height + 2 * n);
    TRGBTripleDynamicArray R(width + 2 * n, height + 2 * n);
    CopyRegionIn(host_.Image(), 0, 0, width - 1, height - 1, S, n);
    const WindowMap map = PaddedMap(width, height, n);
    RunVectorMedian(*this, frame, map, S, R, Passes, Norm, MaskSize, ToFile, FileName);
    frame.Complete("VMF");
}

} // namespace vireo
