// The general filter's 3 x 3 window for L1 and Lmax on AVX2, sixteen output pixels of one
// column at a time, one per lane.
//
// Each lane forms the whole 9 x 9 matrix of its window (36 distances) and the nine sums, with
// the general filter's tie-break (the first window position in scan order among equal least
// sums). Sums are exact in 16-bit lanes (at most 9 x 765). The window columns are turned into
// planes of red, green and blue as the strip moves right; only the entering column is
// converted at each step. The fast 3 x 3 filters have rows of their own
// (VectorMedian3x3Wide.cpp).
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"

#if VIREO_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace vireo {

namespace {

constexpr int Lanes = 16;
constexpr int PlaneRows = Lanes + 2 + 14;  // rows y..y + 17 of the strip, padded for 16-wide loads

// One column of the strip as three planes of 16-bit values.
struct ColumnPlanes {
    alignas(32) std::array<std::int16_t, PlaneRows> r{}, g{}, b{};
};

void Convert(const TRGBTriple* column, int count, ColumnPlanes& planes)
{
    for (int i = 0; i < count; ++i) {
        const TRGBTriple p = column[i];
        planes.r[std::size_t(i)] = p.rgbtRed;
        planes.g[std::size_t(i)] = p.rgbtGreen;
        planes.b[std::size_t(i)] = p.rgbtBlue;
    }
}

enum class Kind { L1, Lmax };

// Window numbers (column by column) in the order ties are broken: the general filter's scan
// order (rows first).
constexpr int ScanOrder[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

// The window of output (x, y) is S's columns x..x + 2, rows y..y + 2; the result goes to
// R[x][y].
template <Kind K>
__attribute__((target("avx2"))) void StripRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R,
                                               int width, std::int32_t yBegin, std::int32_t yEnd)
{
    std::array<ColumnPlanes, 3> ring{};
    for (std::int32_t ys = yBegin; ys < yEnd; ys += Lanes) {
        const int lanes = std::min<std::int32_t>(Lanes, yEnd - ys);
        // Copy rows ys..ys + lanes + 1.
        const int rows = lanes + 2;
        for (int c = 0; c < 2; ++c)
            Convert(S[c] + ys, rows, ring[std::size_t(c)]);
        for (int x = 0; x < width; ++x) {
            Convert(S[x + 2] + ys, rows, ring[std::size_t((x + 2) % 3)]);
            const ColumnPlanes* col[3] = {&ring[std::size_t(x % 3)], &ring[std::size_t((x + 1) % 3)],
                                          &ring[std::size_t((x + 2) % 3)]};
            __m256i r[9], g[9], b[9];
            for (int i = 0; i < 9; ++i) {
                const ColumnPlanes& p = *col[i / 3];
                const int o = i % 3;
                r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.r.data() + o));
                g[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.g.data() + o));
                b[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.b.data() + o));
            }
            __m256i s[9];
            for (int i = 0; i < 9; ++i)
                s[i] = _mm256_setzero_si256();
            for (int i = 0; i < 9; ++i)
                for (int j = i + 1; j < 9; ++j) {
                    const __m256i ar = _mm256_abs_epi16(_mm256_sub_epi16(r[i], r[j]));
                    const __m256i ag = _mm256_abs_epi16(_mm256_sub_epi16(g[i], g[j]));
                    const __m256i ab = _mm256_abs_epi16(_mm256_sub_epi16(b[i], b[j]));
                    const __m256i d = K == Kind::L1 ? _mm256_add_epi16(_mm256_add_epi16(ar, ag), ab)
                                                    : _mm256_max_epi16(_mm256_max_epi16(ar, ag), ab);
                    s[i] = _mm256_add_epi16(s[i], d);
                    s[j] = _mm256_add_epi16(s[j], d);
                }
            __m256i best = s[ScanOrder[0]];
            __m256i index = _mm256_set1_epi16(std::int16_t(ScanOrder[0]));
            for (int o = 1; o < 9; ++o) {
                const int i = ScanOrder[o];
                const __m256i less = _mm256_cmpgt_epi16(best, s[i]);
                best = _mm256_min_epi16(best, s[i]);
                index = _mm256_blendv_epi8(index, _mm256_set1_epi16(std::int16_t(i)), less);
            }
            alignas(32) std::int16_t idx[Lanes];
            _mm256_store_si256(reinterpret_cast<__m256i*>(idx), index);
            for (int l = 0; l < lanes; ++l) {
                const int i = idx[l];
                R[x][ys + l] = S[x + i / 3][ys + l + i % 3];
            }
        }
    }
}

} // namespace

void Avx2GeneralL1Rows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                       std::int32_t yBegin, std::int32_t yEnd)
{
    StripRows<Kind::L1>(S, R, width, yBegin, yEnd);
}

void Avx2GeneralLmaxRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                         std::int32_t yBegin, std::int32_t yEnd)
{
    StripRows<Kind::Lmax>(S, R, width, yBegin, yEnd);
}

} // namespace vireo

#endif // VIREO_X86_KERNELS
