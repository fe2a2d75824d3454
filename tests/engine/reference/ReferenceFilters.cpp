/*
 * Straightforward versions of the vector median and arithmetic mean filters: pixels are copied
 * into a column-major array of vectors, filtered pass by pass, and written back into a copy of the
 * image. Each median pass reads only S, the previous pass's result, and writes into R, which is
 * then copied into S, so no pixel sees a neighbour already filtered in the same pass. The vector
 * median keeps, for each window, the window pixel whose summed distance to all window positions is
 * smallest. The 3 × 3 form keeps those sums in its norm's own type. The mean filter takes a fresh
 * snapshot of the bitmap for each pass.
 */
#include "ReferenceFilters.h"

#include "noiseproc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireo::reference {

// Maps the norm number onto the engine's distance functions; every value from 7 up falls to the
// default and gives Czekanowski.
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

namespace {

using Copy = std::vector<std::vector<TRGBTriple>>;  // [column][row]

// The median of the window around (cx, cy) of S, where at(k, j) gives the pixel of S at the
// window position with column offset k and row offset j.
template <class At>
TRGBTriple Median(std::uint8_t norm, int n, At at)
{
    // The first candidate always becomes best, and later ones replace it only when strictly
    // smaller. On equal sums the earliest candidate wins, taken row by row and left to right from
    // offset (−n, −n).
    TRGBTriple best{};
    double bestSum = 0;
    bool first = true;
    for (int j = -n; j <= n; ++j)
        for (int k = -n; k <= n; ++k) {
            const TRGBTriple candidate = at(k, j);
            double sum = 0;
            // The sum runs over all (2n+1)² positions, the candidate's own included; with n = 1
            // that is 9 × 9 = 81 Distance calls per output pixel.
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
    // An inverted rectangle changes nothing, and the unmodified copy of the image is returned.
    if (x2 < x1 || y2 < y1)
        return out;
    // Both bounds are inclusive: x1 = 3 and x2 = 15 give w = 13.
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
                    // Positions outside the rectangle are clamped to its edge, so edge pixels fill
                    // several window positions and count more than once: at x = x1 with k = −1, cx
                    // is x1 again, column 0.
                    const int cx = std::clamp(x + k, x1, x2);
                    const int cy = std::clamp(y + j, y1, y2);
                    return S[std::size_t(cx - x1)][std::size_t(cy - y1)];
                });
        // The whole array is copied after each pass, so the next pass filters this pass's output.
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
    // The array is 2n wider and higher than the image, and its border of n cells keeps
    // TRGBTriple{} throughout because only interior cells are ever written; windows near the image
    // edge include these margin cells.
    Copy S(std::size_t(w + 2 * n), std::vector<TRGBTriple>(std::size_t(h + 2 * n), TRGBTriple{}));
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            S[std::size_t(n + x)][std::size_t(n + y)] = image.Pixel(x, y);
    Copy R = S;
    for (int pass = 1; pass <= passes; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                R[std::size_t(n + x)][std::size_t(n + y)] = Median(norm, n, [&](int k, int j) {
                    // For k in −n..n, the index n + x + k lies in 0..w + 2n − 1, so no window
                    // reaches past the margin.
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

namespace {

// Sum is the type of the distances and of every partial sum.
template <class Sum, class Dist>
Bitmap Median3x3Passes(const Bitmap& image, int passes, Sum initialBest, Dist dist)
{
    const int w = image.Width();
    const int h = image.Height();
    // A one-cell margin is enough for the 3 × 3 window: S[x + c][y + r], with c and r in 0..2, is
    // the window centred on image pixel (x, y).
    Copy S(std::size_t(w + 2), std::vector<TRGBTriple>(std::size_t(h + 2), TRGBTriple{}));
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            S[std::size_t(x + 1)][std::size_t(y + 1)] = image.Pixel(x, y);
    Copy R = S;
    for (int pass = 1; pass <= passes; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                TRGBTriple win[9];
                for (int c = 0; c < 3; ++c)
                    for (int r = 0; r < 3; ++r)
                        win[3 * c + r] = S[std::size_t(x + c)][std::size_t(y + r)];
                // A position is chosen only if its sum is strictly below initialBest and below
                // every earlier sum, so ties keep the lowest window number; if no sum drops below
                // initialBest, position 0, the top-left, is kept.
                Sum best = initialBest;
                int chosen = 0;
                for (int i = 0; i < 9; ++i) {
                    Sum s = 0;
                    for (int j = 0; j < 9; ++j)
                        s = static_cast<Sum>(s + (i == j ? Sum(0) : dist(win[i], win[j])));
                    if (s < best) {
                        best = s;
                        chosen = i;
                    }
                }
                R[std::size_t(x + 1)][std::size_t(y + 1)] = win[chosen];
            }
        S = R;
    }
    Bitmap out = image;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            out.SetPixel(x, y, S[std::size_t(x + 1)][std::size_t(y + 1)]);
    return out;
}

} // namespace

Bitmap VectorMedian3x3(const Bitmap& image, int passes, std::uint8_t norm)
{
    switch (norm) {
    case 0:
        // Each L1 distance is truncated to uint32 before it is added.
        return Median3x3Passes<std::uint32_t>(image, passes, 2147483647u,
                                              [](TRGBTriple a, TRGBTriple b) { return std::uint32_t(DistL1(a, b)); });
    case 1:
        // L2 distances and their sums are single-precision floats.
        return Median3x3Passes<float>(image, passes, 3.4e38f,
                                      [](TRGBTriple a, TRGBTriple b) { return static_cast<float>(DistL2(a, b)); });
    case 2:
        // Lmax passes the engine function directly, and its sums are int32.
        return Median3x3Passes<std::int32_t>(image, passes, 2147483647, DistLmax);
    // Every norm from 3 up uses Canberra distances, summed in double.
    default:
        return Median3x3Passes<double>(image, passes, 1e99, DistCanberra);
    }
}

Bitmap ArithmeticMeanRect(const Bitmap& image, int x1, int y1, int x2, int y2, int passes, int maskSize)
{
    Bitmap out = image;
    for (int pass = 1; pass <= passes; ++pass) {
        // Each pass reads a snapshot S of the previous pass's result and writes into out, so every
        // window sees the pixels from before this pass.
        const Bitmap S = out;
        const int n = maskSize;
        // The divisor counts window positions, not distinct pixels: clamped repeats are summed and
        // counted, so with n = 1 the count is 9 even in a corner.
        const int count = (2 * n + 1) * (2 * n + 1);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                int r = 0, g = 0, b = 0;
                for (int j = -n; j <= n; ++j)
                    for (int k = -n; k <= n; ++k) {
                        const TRGBTriple p = S.Pixel(std::clamp(x + k, x1, x2), std::clamp(y + j, y1, y2));
                        r += p.rgbtRed;
                        g += p.rgbtGreen;
                        b += p.rgbtBlue;
                    }
                // nearbyint rounds under the current rounding mode, which by default is to nearest
                // with halves to even: a sum of 1156 over 9 gives 128.44, so 128.
                auto mean = [count](int s) { return static_cast<int>(std::nearbyint(double(s) / count)); };
                out.SetPixel(x, y, MakeRGB(mean(r), mean(g), mean(b)));
            }
    }
    return out;
}

} // namespace vireo::reference
