#include "ReferenceFilters.h"

#include "noiseproc.h"

#include <algorithm>
#include <vector>

namespace vireo::reference {

namespace {

using Copy = std::vector<std::vector<TRGBTriple>>;  // [column][row]

double Distance(std::uint8_t norm, TRGBTriple a, TRGBTriple b)
{
    switch (norm) {
    case 0: return DistL1(a, b);
    case 1: return DistL2(a, b);
    case 2: return DistLmax(a, b);
    case 3: return DistCanberra(a, b);
    case 4: return DistSquaredL2(a, b);
    case 5: return DistChiSquared(a, b);
    case 6: return DistChord(a, b);
    default: return DistCzekanowski(a, b);
    }
}

// The median of the window around (cx, cy) of S, where at(k, j) gives the pixel of S at the
// window position with column offset k and row offset j.
template <class At>
TRGBTriple Median(std::uint8_t norm, int n, At at)
{
    TRGBTriple best{};
    double bestSum = 0;
    bool first = true;
    for (int j = -n; j <= n; ++j)
        for (int k = -n; k <= n; ++k) {
            const TRGBTriple candidate = at(k, j);
            double sum = 0;
            for (int m = -n; m <= n; ++m)
                for (int l = -n; l <= n; ++l)
                    sum += Distance(norm, candidate, at(l, m));
            if (first || sum < bestSum) {
                best = candidate;
                bestSum = sum;
                first = false;
            }
        }
    return best;
}

} // namespace

Bitmap VectorMedianRect(const Bitmap& image, int x1, int y1, int x2, int y2, int passes, std::uint8_t norm,
                        int maskSize)
{
    Bitmap out = image;
    if (x2 < x1 || y2 < y1)
        return out;
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    Copy S(std::size_t(w), std::vector<TRGBTriple>(std::size_t(h), TRGBTriple{}));
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j)
            S[std::size_t(i)][std::size_t(j)] = image.Pixel(x1 + i, y1 + j);
    Copy R = S;
    for (int pass = 1; pass <= passes; ++pass) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                R[std::size_t(x - x1)][std::size_t(y - y1)] = Median(norm, maskSize, [&](int k, int j) {
                    const int cx = std::clamp(x + k, x1, x2);
                    const int cy = std::clamp(y + j, y1, y2);
                    return S[std::size_t(cx - x1)][std::size_t(cy - y1)];
                });
        S = R;
    }
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j)
            out.SetPixel(x1 + i, y1 + j, S[std::size_t(i)][std::size_t(j)]);
    return out;
}

Bitmap VectorMedianWhole(const Bitmap& image, int passes, std::uint8_t norm, int maskSize)
{
    const int n = maskSize;
    const int w = image.Width();
    const int h = image.Height();
    Copy S(std::size_t(w + 2 * n), std::vector<TRGBTriple>(std::size_t(h + 2 * n), TRGBTriple{}));
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            S[std::size_t(n + x)][std::size_t(n + y)] = image.Pixel(x, y);
    Copy R = S;
    for (int pass = 1; pass <= passes; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                R[std::size_t(n + x)][std::size_t(n + y)] = Median(norm, n, [&](int k, int j) {
                    return S[std::size_t(n + x + k)][std::size_t(n + y + j)];
                });
        S = R;
    }
    Bitmap out = image;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            out.SetPixel(x, y, S[std::size_t(n + x)][std::size_t(n + y)]);
    return out;
}

} // namespace vireo::reference
