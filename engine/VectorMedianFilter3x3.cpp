// The fast 3 x 3 whole-image vector median filters, one per norm 0 to 3.
//
// The image sits in working copies with a one-pixel black margin. The nine window pixels are
// numbered column by column (w0..w2 the left column top to bottom, w3..w5 the middle, w6..w8
// the right); among equal least sums the lowest number wins, so ties can go another way than
// in the general filter, which scans rows first.
//
// The 9 x 9 distance matrix slides along a row: the previous window's w3..w8 are this one's
// w0..w5, so only the 21 distances of the entering column are computed. It restarts at the
// first column of every row, which makes rows independent within a pass.
//
// Each norm keeps its matrix and sums in its own number type, and the choice depends on it:
// L1 and Lmax are exact integers, L2 rounds every distance and every partial sum to single
// precision (so sums that differ only beyond single precision tie), Canberra rounds every
// partial sum to double.
//
// The L1 filter works on four-byte pixels with a packed sum of absolute differences, and
// leaves the image alone until the end of the operation unless it writes per-pass files.
//
// Where the processor has AVX2, all four run the wide rows of VectorMedian3x3Avx2.cpp
// instead, with the same results.
#include "ImageEnProcColor.h"
#include "OperationFrame.h"
#include "Simd.h"
#include "UMMX.h"
#include "VectorMedian3x3Kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

namespace vireo {

namespace {

template <class Pixel>
Pixel FromTriple(TRGBTriple p)
{
    if constexpr (std::is_same_v<Pixel, TRGBQuad>)
        return TRGBQuad{p.rgbtBlue, p.rgbtGreen, p.rgbtRed, 0};
    else
        return p;
}

struct L1Kernel {
    using Pixel = TRGBQuad;
    // Compared as unsigned; a sum is at most 9 x 765.
    using Sum = std::uint32_t;
    static constexpr Sum InitialBest = 2147483647u;
    static constexpr bool WritesImageAtEnd = true;
    Sum Dist(Pixel a, Pixel b) const
    {
        std::uint32_t r;
        SumAbsDiff4(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b), r);
        return r;
    }
    void DistancesDone() const { ClearSimdState(); }
};

// The single-precision value of DistL2 for every sum of squares a pixel pair can have
// (at most 3 x 255²), so a distance costs a table look-up instead of a square root.
const std::vector<float>& L2Table()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(3 * 255 * 255 + 1);
        for (std::size_t n = 0; n < t.size(); ++n)
            t[n] = static_cast<float>(static_cast<double>(std::sqrt(static_cast<long double>(n))));
        return t;
    }();
    return table;
}

struct L2Kernel {
    using Pixel = TRGBTriple;
    using Sum = float;
    static constexpr Sum InitialBest = 3.4e38f;
    static constexpr bool WritesImageAtEnd = false;
    const float* table = L2Table().data();
    Sum Dist(Pixel a, Pixel b) const
    {
        const int dr = int(a.rgbtRed) - b.rgbtRed;
        const int dg = int(a.rgbtGreen) - b.rgbtGreen;
        const int db = int(a.rgbtBlue) - b.rgbtBlue;
        return table[dr * dr + dg * dg + db * db];
    }
    void DistancesDone() const {}
};

struct LmaxKernel {
    using Pixel = TRGBTriple;
    using Sum = std::int32_t;
    static constexpr Sum InitialBest = 2147483647;
    static constexpr bool WritesImageAtEnd = false;
    // DistLmax, inline.
    Sum Dist(Pixel a, Pixel b) const
    {
        const int dr = std::abs(int(a.rgbtRed) - b.rgbtRed);
        const int dg = std::abs(int(a.rgbtGreen) - b.rgbtGreen);
        const int db = std::abs(int(a.rgbtBlue) - b.rgbtBlue);
        return std::max(dr, std::max(dg, db));
    }
    void DistancesDone() const {}
};

struct CanberraKernel {
    using Pixel = TRGBTriple;
    using Sum = double;
    static constexpr Sum InitialBest = 1e99;
    static constexpr bool WritesImageAtEnd = false;
    Sum Dist(Pixel a, Pixel b) const { return DistCanberra(a, b); }
    void DistancesDone() const {}
};

template <class Pixel>
using Copy = TDynamicArray2D<Pixel>;

// Filters image rows [yBegin, yEnd): S and R hold the image at column x + 1, row y + 1.
template <class K>
void MedianRows3x3(const Copy<typename K::Pixel>& S, Copy<typename K::Pixel>& R, int width, std::int32_t yBegin,
                   std::int32_t yEnd)
{
    using Pixel = typename K::Pixel;
    using Sum = typename K::Sum;
    const K kernel{};
    std::array<Pixel, 9> w{};
    // Rows padded to whole SIMD registers so the sums below run register-wide; the padding
    // stays 0 and is never chosen.
    constexpr int Pad = (9 * int(sizeof(Sum)) + 15) / 16 * 16 / int(sizeof(Sum));
    alignas(16) Sum D[9][Pad] = {};
    auto loadColumn = [&](int first, std::int32_t copyColumn, std::int32_t y) {
        const Pixel* col = S[copyColumn] + y;
        w[std::size_t(first)] = col[0];
        w[std::size_t(first + 1)] = col[1];
        w[std::size_t(first + 2)] = col[2];
    };
    auto setDistance = [&](int i, int j) { D[i][j] = D[j][i] = kernel.Dist(w[std::size_t(i)], w[std::size_t(j)]); };

    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x == 0) {
                // Window columns x - 1, x, x + 1 are copy columns 0, 1, 2; rows y - 1..y + 1
                // are copy rows y..y + 2.
                for (int c = 0; c < 3; ++c)
                    loadColumn(3 * c, c, y);
                for (int i = 0; i < 9; ++i) {
                    D[i][i] = Sum(0);
                    for (int j = i + 1; j < 9; ++j)
                        setDistance(i, j);
                }
            } else {
                for (int i = 3; i < 9; ++i)
                    for (int j = 3; j < 9; ++j)
                        D[i - 3][j - 3] = D[i][j];
                for (int i = 0; i < 6; ++i)
                    w[std::size_t(i)] = w[std::size_t(i + 3)];
                loadColumn(6, x + 2, y);
                for (int i = 6; i < 9; ++i) {
                    for (int j = 0; j < i; ++j)
                        setDistance(i, j);
                    D[i][i] = Sum(0);
                }
            }
            kernel.DistancesDone();

            // s[i] = D[i][0] + ... + D[i][8] in that order; D is symmetric, so adding row j
            // to every sum at step j gives each sum its terms in the same order.
            alignas(16) Sum s[Pad] = {};
            for (int j = 0; j < 9; ++j)
                for (int i = 0; i < Pad; ++i)
                    s[i] = static_cast<Sum>(s[i] + D[j][i]);
            Sum best = K::InitialBest;
            int chosen = 0;
            for (int i = 0; i < 9; ++i)
                if (s[i] < best) {
                    best = s[i];
                    chosen = i;
                }
            R[x + 1][y + 1] = w[std::size_t(chosen)];
        }
    }
}

template <class Pixel>
void CopyImageIn(const TImageRows& image, Copy<Pixel>& copy)
{
    ForEachPixelInBands(image, 0, 0, image.Width() - 1, image.Height() - 1,
                        [&](const TRGBTriple* row, std::int32_t x, std::int32_t y) {
                            copy[x + 1][y + 1] = FromTriple<Pixel>(row[x]);
                        });
}

template <class Pixel>
void CopyImageOut(const Copy<Pixel>& copy, TImageRows& image)
{
    ForEachPixelInBands(image, 0, 0, image.Width() - 1, image.Height() - 1,
                        [&](TRGBTriple* row, std::int32_t x, std::int32_t y) {
                            row[x] = ToTriple3x3(copy[x + 1][y + 1]);
                        });
}

template <class K>
void RunFast3x3(TImageEnProcColor& proc, std::int32_t passes, bool toFile, const std::string& fileName)
{
    TOperationFrame frame(proc, 0, proc.LastRow(), passes);
    TImageRows& image = proc.Host().Image();
    RequireColourImage(image, "The vector median filter");
    frame.RequireStepFits();
    const int width = image.Width();
    const int height = image.Height();
    Copy<typename K::Pixel> S(width + 2, height + 2);
    // R's margin is never written, so it stays black whichever copy becomes the source.
    Copy<typename K::Pixel> R(width + 2, height + 2);
    CopyImageIn(image, S);

    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        frame.ForEachRow(pass, [&](std::int32_t begin, std::int32_t end) {
            if (simd::Avx2()) {
                if constexpr (std::is_same_v<K, L1Kernel>)
                    return Avx2L1Rows(S, R, width, begin, end);
                if constexpr (std::is_same_v<K, LmaxKernel>)
                    return Avx2LmaxRows(S, R, width, begin, end);
                if constexpr (std::is_same_v<K, L2Kernel>)
                    if (Avx2L2Exact())
                        return Avx2L2Rows(S, R, width, begin, end);
                if constexpr (std::is_same_v<K, CanberraKernel>)
                    return Avx2CanberraRows(S, R, width, begin, end);
            }
            MedianRows3x3<K>(S, R, width, begin, end);
        }, 200.0 * width);
        // Every interior pixel of R was written, so exchanging the copies makes R the source.
        std::swap(S, R);
        if constexpr (K::WritesImageAtEnd) {
            if (toFile) {
                CopyImageOut(S, image);
                frame.WritePassFile(fileName, 1, pass);
            }
        } else {
            CopyImageOut(S, image);
            proc.Host().Refresh();
            if (toFile)
                frame.WritePassFile(fileName, 1, pass);
        }
        proc.Host().ProcessMessages();
    }
    if constexpr (K::WritesImageAtEnd) {
        CopyImageOut(S, image);
        proc.Host().Refresh();
    }
    frame.Complete("VMF");
}

} // namespace

void TImageEnProcColor::VectorMedianFilter3x3(std::int32_t Passes, std::uint8_t Norm, bool ToFile,
                                              const std::string& FileName)
{
    switch (Norm) {
    case NormL1: RunFast3x3<L1Kernel>(*this, Passes, ToFile, FileName); break;
    case NormL2: RunFast3x3<L2Kernel>(*this, Passes, ToFile, FileName); break;
    case NormLmax: RunFast3x3<LmaxKernel>(*this, Passes, ToFile, FileName); break;
    case NormCanberra: RunFast3x3<CanberraKernel>(*this, Passes, ToFile, FileName); break;
    default:
        // No fast kernel: the general filter with the same window and margin, which also
        // refuses norm numbers without a distance.
        VectorMedianFilter(Passes, Norm, 1, ToFile, FileName);
        break;
    }
}

} // namespace vireo
