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
//
// With AVX2 the same scores are ranked eight output rows at a time: a block of rows keeps its
// last w source columns as planes of red, green, blue and k |c|², the window's channel sums
// slide across the columns as sums of whole column sums, and each candidate's score is a few
// packed multiplications and a comparison, strictly less replacing, in scan order.
#include "Simd.h"
#include "VmfKernels.h"

#if VIREO_X86_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>

namespace vireo::vmf {

namespace {

void SquaredL2RowsPlain(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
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

#if VIREO_X86_KERNELS

VIREO_TARGET_BEGIN("avx2")

inline __m256i Load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(std::int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

void SquaredL2RowsAvx2(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    constexpr int Block = 64;  // output rows
    const int n = src.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    const int length = (Block + 2 * n + 7) / 8 * 8 + 8;
    // Planes of the last w source columns (red, green, blue, k |c|²) and the column sums
    // (red, green, blue over w rows) of the last w + 1.
    std::vector<std::int32_t> planes(std::size_t(w) * 4 * std::size_t(length));
    std::vector<std::int32_t> columnSums(std::size_t(w + 1) * 3 * Block);
    std::array<std::vector<std::int32_t>, 3> window;
    for (auto& v : window)
        v.assign(Block, 0);
    auto plane = [&](int c, int channel) { return planes.data() + (std::size_t(c % w) * 4 + std::size_t(channel)) * std::size_t(length); };
    auto columnSum = [&](int c, int channel) { return columnSums.data() + (std::size_t(c % (w + 1)) * 3 + std::size_t(channel)) * Block; };
    const int columns = src.width + 2 * n;
    std::vector<const std::int32_t*> at(std::size_t(4) * std::size_t(w));

    for (std::int32_t y0 = yBegin; y0 < yEnd; y0 += Block) {
        const int rowsOut = std::min<int>(Block, yEnd - y0);
        const int rowsIn = rowsOut + 2 * n;
        for (auto& v : window)
            std::fill(v.begin(), v.end(), 0);
        for (int c = 0; c < columns; ++c) {
            std::int32_t* r = plane(c, 0);
            std::int32_t* g = plane(c, 1);
            std::int32_t* b = plane(c, 2);
            std::int32_t* q = plane(c, 3);
            const TRGBTriple* from = src.S[c] + y0;
            for (int i = 0; i < rowsIn; ++i) {
                r[i] = from[i].rgbtRed;
                g[i] = from[i].rgbtGreen;
                b[i] = from[i].rgbtBlue;
                q[i] = k * (r[i] * r[i] + g[i] * g[i] + b[i] * b[i]);
            }
            // The window's sums take this column's and drop the one w columns back.
            for (int channel = 0; channel < 3; ++channel) {
                const std::int32_t* v = plane(c, channel);
                std::int32_t* sum = columnSum(c, channel);
                std::int32_t* win = window[std::size_t(channel)].data();
                const std::int32_t* gone = c >= w ? columnSum(c - w, channel) : nullptr;
                for (int i = 0; i < rowsOut; i += 8) {
                    __m256i s = Load(v + i);
                    for (int j = 1; j < w; ++j)
                        s = _mm256_add_epi32(s, Load(v + i + j));
                    Store(sum + i, s);
                    __m256i total = _mm256_add_epi32(Load(win + i), s);
                    if (gone != nullptr)
                        total = _mm256_sub_epi32(total, Load(gone + i));
                    Store(win + i, total);
                }
            }
            if (c < 2 * n)
                continue;
            const int x = c - 2 * n;
            for (int a = 0; a < w; ++a)
                for (int channel = 0; channel < 4; ++channel)
                    at[std::size_t(a) * 4 + std::size_t(channel)] = plane(x + a, channel);
            for (int i = 0; i < rowsOut; i += 8) {
                const __m256i sr = _mm256_slli_epi32(Load(window[0].data() + i), 1);
                const __m256i sg = _mm256_slli_epi32(Load(window[1].data() + i), 1);
                const __m256i sb = _mm256_slli_epi32(Load(window[2].data() + i), 1);
                __m256i least = _mm256_set1_epi32(0x7fffffff), chosen = _mm256_setzero_si256();
                for (int row = 0, p = 0; row < w; ++row)
                    for (int a = 0; a < w; ++a, ++p) {
                        const std::int32_t* const* col = at.data() + std::size_t(a) * 4;
                        const int o = i + row;
                        const __m256i dot = _mm256_add_epi32(
                            _mm256_add_epi32(_mm256_mullo_epi32(Load(col[0] + o), sr), _mm256_mullo_epi32(Load(col[1] + o), sg)),
                            _mm256_mullo_epi32(Load(col[2] + o), sb));
                        const __m256i f = _mm256_sub_epi32(Load(col[3] + o), dot);
                        const __m256i less = _mm256_cmpgt_epi32(least, f);
                        least = _mm256_min_epi32(least, f);
                        chosen = _mm256_blendv_epi8(chosen, _mm256_set1_epi32(p), less);
                    }
                alignas(32) std::int32_t best[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(best), chosen);
                for (int l = 0; l < std::min(8, rowsOut - i); ++l) {
                    const std::int32_t y = y0 + i + l;
                    R[x][y] = src.S[x + best[l] % w][y + best[l] / w];
                }
            }
        }
    }
}

VIREO_TARGET_END

#endif

} // namespace

void SquaredL2Rows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
#if VIREO_X86_KERNELS
    if (simd::Avx2())
        return SquaredL2RowsAvx2(src, yBegin, yEnd, R);
#endif
    SquaredL2RowsPlain(src, yBegin, yEnd, R);
}

} // namespace vireo::vmf
