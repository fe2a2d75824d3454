// The vector median under the squared L2 distance.
//
// The distance separates: for a candidate c among the window positions x_1..x_k,
//   sum_m |x_m - c|² = k |c|² - 2 c · (sum_m x_m) + sum_m |x_m|²,
// and the last term is the same for every candidate. So each row slides the window's three
// channel sums along (one column in, one column out) and gives each candidate the integer
// f(c) = k |c|² - 2 c · sum, which orders the candidates exactly as their sums do. The
// literal filter adds the squared distances as doubles, but every partial sum is an integer
// below 2^53, so those sums are exact and the choice (least sum, first in scan order) is
// the same. O(w) per pixel to slide, O(w²) to rank; |f| stays below 2^28.
#include "VmfKernels.h"

#include <array>

namespace vireo::vmf {

void SquaredL2Rows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    const int n = src.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    std::vector<std::int32_t> f(static_cast<std::size_t>(k));
    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        std::array<std::int32_t, 3> sum{};  // red, green, blue over the window
        auto addColumn = [&](int column, int sign) {
            const TRGBTriple* p = src.S[column] + y;
            for (int j = 0; j < w; ++j) {
                sum[0] += sign * p[j].rgbtRed;
                sum[1] += sign * p[j].rgbtGreen;
                sum[2] += sign * p[j].rgbtBlue;
            }
        };
        for (int c = 0; c < w - 1; ++c)
            addColumn(c, +1);
        for (int x = 0; x < src.width; ++x) {
            addColumn(x + 2 * n, +1);
            const std::int32_t sr = 2 * sum[0], sg = 2 * sum[1], sb = 2 * sum[2];
            R[x][y] = FirstLeastScore(src, x, y, f.data(), [&](TRGBTriple p) {
                const std::int32_t r = p.rgbtRed, g = p.rgbtGreen, b = p.rgbtBlue;
                return k * (r * r + g * g + b * b) - (r * sr + g * sg + b * sb);
            });
            addColumn(x, -1);
        }
    }
}

} // namespace vireo::vmf
