// The vector median under the L1 distance, for the larger windows.
//
// The distance separates by channel: the sum for a candidate c is F_red(c_red) +
// F_green(c_green) + F_blue(c_blue), where F(v) = sum_m |x_m - v| over the window's values
// of that channel. Each row slides one histogram per channel along (one column in, one
// column out) together with the lowest and highest occupied level, and before ranking
// builds F over those levels only, from
//   F(lo) = sum_m x_m - k lo,   F(v + 1) = F(v) + 2 #{x_m <= v} - k.
// The sums are exact integers, as in the literal filter, and the first least one in scan
// order is chosen. Per pixel: O(w) to slide, the span of levels to build F, O(w²) to rank.
#include "VmfKernels.h"

#include <array>

namespace vireo::vmf {

namespace {

struct ChannelHistogram {
    std::array<std::uint16_t, 256> count{};
    std::int32_t total = 0;  // sum of the values
    int lo = 256, hi = -1;   // lo <= every value <= hi
    std::array<std::int32_t, 256> F{};

    void Add(int v)
    {
        ++count[std::size_t(v)];
        total += v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    void Remove(int v)
    {
        --count[std::size_t(v)];
        total -= v;
    }
    void Build(int k)
    {
        while (count[std::size_t(lo)] == 0)
            ++lo;
        while (count[std::size_t(hi)] == 0)
            --hi;
        std::int32_t f = total - k * lo;
        std::int32_t below = 0;  // values <= v
        for (int v = lo; v <= hi; ++v) {
            F[std::size_t(v)] = f;
            below += count[std::size_t(v)];
            f += 2 * below - k;
        }
    }
};

} // namespace

void L1HistogramRows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    const int n = src.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    std::vector<std::int32_t> f(static_cast<std::size_t>(k));
    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        ChannelHistogram red, green, blue;
        auto addColumn = [&](int column) {
            const TRGBTriple* p = src.S[column] + y;
            for (int j = 0; j < w; ++j) {
                red.Add(p[j].rgbtRed);
                green.Add(p[j].rgbtGreen);
                blue.Add(p[j].rgbtBlue);
            }
        };
        for (int c = 0; c < w - 1; ++c)
            addColumn(c);
        for (int x = 0; x < src.width; ++x) {
            addColumn(x + 2 * n);
            red.Build(k);
            green.Build(k);
            blue.Build(k);
            R[x][y] = FirstLeastScore(src, x, y, f.data(), [&](TRGBTriple p) {
                return red.F[p.rgbtRed] + green.F[p.rgbtGreen] + blue.F[p.rgbtBlue];
            });
            const TRGBTriple* out = src.S[x] + y;
            for (int j = 0; j < w; ++j) {
                red.Remove(out[j].rgbtRed);
                green.Remove(out[j].rgbtGreen);
                blue.Remove(out[j].rgbtBlue);
            }
        }
    }
}

} // namespace vireo::vmf
