// The fast 3 x 3 filters for L1, L2, Lmax and Canberra on AVX2, sixteen (L1, Lmax) or eight
// (L2, Canberra) output pixels of one column at a time, one per lane; the same rows serve
// the general filter's 3 x 3 window for L1 and Lmax, with its scan-order tie-break.
//
// Each lane forms the whole 9 x 9 matrix of its window (36 distances) and the nine sums, so
// nothing slides; the tie-break is the same as the baseline filters' (the lowest window
// number among equal least sums, numbers running column by column). L1 and Lmax sums are
// exact in 16-bit lanes (at most 9 x 765). L2 works in single precision like the baseline
// filter: the squared distance is an exact integer below 2^24, its single-precision square
// root equals the baseline filter's single value of DistL2 for every possible integer
// (checked once, before the first use: Avx2L2Exact), and each lane adds D[i][0] .. D[i][8]
// in that order, rounding to single at every step, as the baseline does.
//
// Canberra's baseline sums are doubles of distances worked out in extended precision, which
// no vector unit has. The lanes rank near sums instead: single-precision distances from a
// refined reciprocal (each term within a relative 2^-21 of its value), added in single
// precision, so that every near sum lies within a relative 2^-19 of the baseline's double
// sum. The least near sum then belongs to the baseline's choice unless another window pixel
// of another colour has a near sum within 2^-15 of it (pixels of the same colour have equal
// sums in both, and the lowest number wins among them in both); such a lane, rare outside
// contrived images, is worked out again with the baseline's own distances and sums.
//
// The window columns are turned into planes of red, green and blue as the strip moves
// right; only the entering column is converted at each step.
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cmath>

namespace vireo {

namespace simd {

namespace {
std::atomic<bool> g_allowed{true};
}

bool Avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && g_allowed.load();
}

void AllowAvx2(bool allow) { g_allowed.store(allow); }

} // namespace simd

namespace {

constexpr int Lanes = 16;
constexpr int PlaneRows = Lanes + 2 + 14;  // rows y..y + 17 of the strip, padded for 16-wide loads

// One column of the strip as three planes of 16-bit values.
struct ColumnPlanes {
    alignas(32) std::array<std::int16_t, PlaneRows> r{}, g{}, b{};
};

template <class Pixel>
void Convert(const Pixel* column, int count, ColumnPlanes& planes)
{
    for (int i = 0; i < count; ++i) {
        const TRGBTriple p = ToTriple3x3(column[i]);
        planes.r[std::size_t(i)] = p.rgbtRed;
        planes.g[std::size_t(i)] = p.rgbtGreen;
        planes.b[std::size_t(i)] = p.rgbtBlue;
    }
}

enum class Kind { L1, Lmax, L2, Canberra };

// Eight 16-bit values from p as singles.
__attribute__((target("avx2"))) inline __m256 LoadSingles(const std::int16_t* p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

// Window numbers (column by column) in the order ties are broken: the fast filters' own
// order, or the general filter's scan order (rows first).
constexpr int ColumnOrder[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr int ScanOrder[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};

// Window position i (numbered column by column) of the eight windows whose top rows are at
// row offset `half` of the planes, as singles.
__attribute__((target("avx2"))) inline void LoadWindows(const ColumnPlanes* const col[3], int half, __m256 r[9],
                                                        __m256 g[9], __m256 b[9])
{
    for (int i = 0; i < 9; ++i) {
        const ColumnPlanes& p = *col[i / 3];
        const int o = half + i % 3;
        r[i] = LoadSingles(p.r.data() + o);
        g[i] = LoadSingles(p.g.data() + o);
        b[i] = LoadSingles(p.b.data() + o);
    }
}

// |u - v| / (u + v + 1), the reciprocal refined by one Newton step.
__attribute__((target("avx2"))) inline __m256 CanberraTerm(__m256 u, __m256 v)
{
    const __m256 d = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(u, v));
    const __m256 t = _mm256_add_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f));
    const __m256 e = _mm256_rcp_ps(t);
    const __m256 reciprocal = _mm256_mul_ps(e, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(t, e)));
    return _mm256_mul_ps(d, reciprocal);
}

// The baseline's Canberra choice for the window of S's columns x..x + 2, rows y..y + 2: the
// distances in extended precision rounded to double, D[0][i] + .. + D[8][i] in that order.
template <class Pixel>
int CanberraChoice(const TDynamicArray2D<Pixel>& S, int x, std::int32_t y)
{
    TRGBTriple w[9];
    for (int i = 0; i < 9; ++i)
        w[i] = ToTriple3x3(S[x + i / 3][y + i % 3]);
    double D[9][9];
    for (int i = 0; i < 9; ++i) {
        D[i][i] = 0;
        for (int j = i + 1; j < 9; ++j)
            D[i][j] = D[j][i] = DistCanberra(w[i], w[j]);
    }
    double best = 1e99;
    int chosen = 0;
    for (int i = 0; i < 9; ++i) {
        double s = 0;
        for (int j = 0; j < 9; ++j)
            s += D[j][i];
        if (s < best) {
            best = s;
            chosen = i;
        }
    }
    return chosen;
}

// Canberra for the eight windows whose top rows are y..y + 7 (planes from row offset half),
// of which the first `lanes` count; chosen[l] gets lane l's window number.
template <class Pixel>
__attribute__((target("avx2"))) void CanberraLanes(const ColumnPlanes* const col[3], int half, int lanes,
                                                   const TDynamicArray2D<Pixel>& S, int x, std::int32_t y,
                                                   int* chosen)
{
    __m256 r[9], g[9], b[9];
    LoadWindows(col, half, r, g, b);
    __m256 D[9][9];
    for (int i = 0; i < 9; ++i) {
        D[i][i] = _mm256_setzero_ps();
        for (int j = i + 1; j < 9; ++j)
            D[i][j] = D[j][i] =
                _mm256_add_ps(_mm256_add_ps(CanberraTerm(r[i], r[j]), CanberraTerm(g[i], g[j])), CanberraTerm(b[i], b[j]));
    }
    __m256 s[9];
    __m256 best = _mm256_set1_ps(3.4e38f);
    __m256 bestR = _mm256_setzero_ps(), bestG = bestR, bestB = bestR;
    __m256i index = _mm256_setzero_si256();
    for (int i = 0; i < 9; ++i) {
        s[i] = _mm256_setzero_ps();
        for (int j = 0; j < 9; ++j)
            s[i] = _mm256_add_ps(s[i], D[i][j]);
        const __m256 less = _mm256_cmp_ps(s[i], best, _CMP_LT_OQ);
        best = _mm256_blendv_ps(best, s[i], less);
        bestR = _mm256_blendv_ps(bestR, r[i], less);
        bestG = _mm256_blendv_ps(bestG, g[i], less);
        bestB = _mm256_blendv_ps(bestB, b[i], less);
        index = _mm256_blendv_epi8(index, _mm256_set1_epi32(i), _mm256_castps_si256(less));
    }
    // Lanes where a pixel of another colour comes within 2^-15 of the least near sum.
    const __m256 reach = _mm256_add_ps(best, _mm256_mul_ps(best, _mm256_set1_ps(0x1p-15f)));
    __m256 doubtful = _mm256_setzero_ps();
    for (int i = 0; i < 9; ++i) {
        const __m256 close = _mm256_cmp_ps(s[i], reach, _CMP_LE_OQ);
        const __m256 other = _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(r[i], bestR, _CMP_NEQ_UQ),
                                                       _mm256_cmp_ps(g[i], bestG, _CMP_NEQ_UQ)),
                                          _mm256_cmp_ps(b[i], bestB, _CMP_NEQ_UQ));
        doubtful = _mm256_or_ps(doubtful, _mm256_and_ps(close, other));
    }
    alignas(32) std::int32_t idx[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(idx), index);
    const int recheck = _mm256_movemask_ps(doubtful);
    for (int l = 0; l < lanes; ++l)
        chosen[l] = (recheck >> l) & 1 ? CanberraChoice(S, x, y + l) : idx[l];
}

// The window of output (x, y) is S's columns x..x + 2, rows y..y + 2; the result goes to
// R[x + outOffset][y + outOffset].
template <Kind K, class Pixel, bool Scan = false>
__attribute__((target("avx2"))) void StripRows(const TDynamicArray2D<Pixel>& S, TDynamicArray2D<Pixel>& R, int width,
                                               std::int32_t yBegin, std::int32_t yEnd, int outOffset = 1)
{
    const int* order = Scan ? ScanOrder : ColumnOrder;
    std::array<ColumnPlanes, 3> ring{};
    for (std::int32_t ys = yBegin; ys < yEnd; ys += Lanes) {
        const int lanes = std::min<std::int32_t>(Lanes, yEnd - ys);
        // Copy rows ys..ys + lanes + 1 (image rows ys - 1 .. ys + lanes).
        const int rows = lanes + 2;
        for (int c = 0; c < 2; ++c)
            Convert(S[c] + ys, rows, ring[std::size_t(c)]);
        for (int x = 0; x < width; ++x) {
            Convert(S[x + 2] + ys, rows, ring[std::size_t((x + 2) % 3)]);
            const ColumnPlanes* col[3] = {&ring[std::size_t(x % 3)], &ring[std::size_t((x + 1) % 3)],
                                          &ring[std::size_t((x + 2) % 3)]};
            int chosen[Lanes];
            if constexpr (K == Kind::L2) {
                for (int half = 0; half < lanes; half += 8) {
                    __m256 r[9], g[9], b[9];
                    LoadWindows(col, half, r, g, b);
                    __m256 D[9][9];
                    for (int i = 0; i < 9; ++i) {
                        D[i][i] = _mm256_setzero_ps();
                        for (int j = i + 1; j < 9; ++j) {
                            const __m256 dr = _mm256_sub_ps(r[i], r[j]);
                            const __m256 dg = _mm256_sub_ps(g[i], g[j]);
                            const __m256 db = _mm256_sub_ps(b[i], b[j]);
                            const __m256 sq = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dr, dr), _mm256_mul_ps(dg, dg)),
                                                            _mm256_mul_ps(db, db));
                            D[i][j] = D[j][i] = _mm256_sqrt_ps(sq);
                        }
                    }
                    __m256 best = _mm256_set1_ps(3.4e38f);
                    __m256i index = _mm256_setzero_si256();
                    for (int i = 0; i < 9; ++i) {
                        __m256 s = _mm256_setzero_ps();
                        for (int j = 0; j < 9; ++j)
                            s = _mm256_add_ps(s, D[i][j]);
                        const __m256 less = _mm256_cmp_ps(s, best, _CMP_LT_OQ);
                        best = _mm256_blendv_ps(best, s, less);
                        index = _mm256_blendv_epi8(index, _mm256_set1_epi32(i), _mm256_castps_si256(less));
                    }
                    alignas(32) std::int32_t idx[8];
                    _mm256_store_si256(reinterpret_cast<__m256i*>(idx), index);
                    for (int l = 0; l < 8; ++l)
                        chosen[half + l] = idx[l];
                }
            } else if constexpr (K == Kind::Canberra) {
                for (int half = 0; half < lanes; half += 8)
                    CanberraLanes(col, half, std::min(8, lanes - half), S, x, ys + half, chosen + half);
            } else {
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
                __m256i best = s[order[0]];
                __m256i index = _mm256_set1_epi16(std::int16_t(order[0]));
                for (int o = 1; o < 9; ++o) {
                    const int i = order[o];
                    const __m256i less = _mm256_cmpgt_epi16(best, s[i]);
                    best = _mm256_min_epi16(best, s[i]);
                    index = _mm256_blendv_epi8(index, _mm256_set1_epi16(std::int16_t(i)), less);
                }
                alignas(32) std::int16_t idx[Lanes];
                _mm256_store_si256(reinterpret_cast<__m256i*>(idx), index);
                for (int l = 0; l < Lanes; ++l)
                    chosen[l] = idx[l];
            }
            for (int l = 0; l < lanes; ++l) {
                const int i = chosen[l];
                R[x + outOffset][ys + l + outOffset] = S[x + i / 3][ys + l + i % 3];
            }
        }
    }
}

} // namespace

void Avx2GeneralL1Rows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                       std::int32_t yBegin, std::int32_t yEnd)
{
    StripRows<Kind::L1, TRGBTriple, true>(S, R, width, yBegin, yEnd, 0);
}

void Avx2GeneralLmaxRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                         std::int32_t yBegin, std::int32_t yEnd)
{
    StripRows<Kind::Lmax, TRGBTriple, true>(S, R, width, yBegin, yEnd, 0);
}

bool Avx2L2Exact()
{
    // The single-precision root of every squared distance against the baseline's value.
    static const bool exact = [] {
        for (int s = 0; s <= 3 * 255 * 255; ++s)
            if (std::sqrt(static_cast<float>(s)) !=
                static_cast<float>(static_cast<double>(std::sqrt(static_cast<long double>(s)))))
                return false;
        return true;
    }();
    return exact;
}

void Avx2L1Rows(const TDynamicArray2D<TRGBQuad>& S, TDynamicArray2D<TRGBQuad>& R, int width, std::int32_t yBegin,
                std::int32_t yEnd)
{
    StripRows<Kind::L1>(S, R, width, yBegin, yEnd);
}

void Avx2LmaxRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                  std::int32_t yBegin, std::int32_t yEnd)
{
    StripRows<Kind::Lmax>(S, R, width, yBegin, yEnd);
}

void Avx2L2Rows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width, std::int32_t yBegin,
                std::int32_t yEnd)
{
    StripRows<Kind::L2>(S, R, width, yBegin, yEnd);
}

void Avx2CanberraRows(const TDynamicArray2D<TRGBTriple>& S, TDynamicArray2D<TRGBTriple>& R, int width,
                      std::int32_t yBegin, std::int32_t yEnd)
{
    StripRows<Kind::Canberra>(S, R, width, yBegin, yEnd);
}

} // namespace vireo
