// The vector median under L2 and Czekanowski for mask sizes 1 and 2, and under L1 and Lmax
// for mask size 2, with AVX2: every candidate's literal sum, from planes of the measure's
// own distances.
//
// The pairs of window positions that share a window lie within 2n columns and rows of each
// other: ((4n + 1)² - 1) / 2 of them per pixel (12 at n = 1, 40 at n = 2). Each is worked
// out once, as the exact value the measure gives, into a plane held by the later of the two
// positions in column order (column, then row). A window's k sums are then the literal ones:
// the k - 1 distances of a candidate to the other members, added in scan order (the
// candidate's own distance, 0, changes no sum), in double precision four output rows at a
// time for L2 and Czekanowski, exactly in 16-bit integers sixteen rows at a time for L1 and
// Lmax. The first least sum in scan order wins, as in the literal filter. Sums need no
// rounding bound and no second look, unlike the pair tables' fixed-point ones, which the
// larger masks keep: there the k² additions per pixel cost more than the box sums save.
//
// The exact floating distances, eight at a time:
// - L2: the measure rounds the extended-precision root of the sum of squares s to double;
//   the packed double root rounds sqrt(s) once, and differs from it only where sqrt(s) lies
//   within half a unit of the extended format of a double's rounding boundary. FMA gives
//   the root's residual e = r² - s, so |sqrt(s) - r| ≈ |e| / 2r; lanes whose residual puts
//   sqrt(s) within 2^-10 of half a unit of r from r (about one in a thousand) take the
//   measure's own value from its table.
// - Czekanowski: the measure is 1 - 2m / t in extended precision, for the channel total t
//   and the sum m of the channel minima, rounded to double: within 2^-65 + 2^-66 < 2^-64 of
//   v = (t - 2m) / t, so it can differ from the packed division's correctly rounded q only
//   where v lies within 2^-64 of a rounding boundary of q, or where q is a power of two
//   (the boundary below it is nearer). The residual e = q t - (t - 2m), exact, finds those
//   lanes (about one in twenty for nearby colours, fewer for distant ones), and they take
//   the measure's own value; exact quotients (e = 0) never differ.
#include "Simd.h"
#include "VmfKernels.h"

#include "noiseproc.h"

#if VIREO_X86_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

namespace vireo::vmf {

namespace {

#if VIREO_X86_KERNELS

VIREO_TARGET_BEGIN("avx2,fma")

// Channels as 32-bit lanes, eight pixels at a time.
struct Channels {
    __m256i r, g, b;
};

inline Channels LoadChannels(const std::int32_t* r, const std::int32_t* g, const std::int32_t* b)
{
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))};
}

// The sums of the floating measures: doubles, four output rows at a time; their distances
// eight at a time from channels in 32-bit lanes.
struct DoubleSums {
    using Value = double;
    using Channel = std::int32_t;
    using V = __m256d;
    static constexpr int Lanes = 4;
    static constexpr int Step = 8;
    // Rows of output per block: the planes of a block's w columns stay in the nearer caches.
    static constexpr int BlockRows(int n) { return n == 1 ? 64 : 16; }
    static V Load(const Value* p) { return _mm256_loadu_pd(p); }
    static void Store(Value* p, V v) { _mm256_storeu_pd(p, v); }
    static V Add(V a, V b) { return _mm256_add_pd(a, b); }
    static V Less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static V Blend(V a, V b, V mask) { return _mm256_blendv_pd(a, b, mask); }
    static V Index(int p) { return _mm256_set1_pd(p); }
};

// The sums of the integer measures L1 and Lmax at mask size 2: exact in 16-bit lanes (at
// most 24 x 765), sixteen output rows at a time, and so are their distances.
struct IntegerSums {
    using Value = std::int16_t;
    using Channel = std::int16_t;
    using V = __m256i;
    static constexpr int Lanes = 16;
    static constexpr int Step = 16;
    static constexpr int BlockRows(int) { return 32; }
    static V Load(const Value* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(Value* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Less(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
    static V Blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
    static V Index(int p) { return _mm256_set1_epi16(static_cast<std::int16_t>(p)); }
};

template <bool Max>
struct IntegerExact : IntegerSums {
    // DistL1 (DistLmax) of the sixteen pixel pairs (p[i], q[i]), given by channels.
    void Fill(const Channel* const p[3], const Channel* const q[3], Value* out) const
    {
        __m256i d[3];
        for (int c = 0; c < 3; ++c)
            d[c] = _mm256_abs_epi16(_mm256_sub_epi16(Load(p[c]), Load(q[c])));
        Store(out, Max ? _mm256_max_epi16(_mm256_max_epi16(d[0], d[1]), d[2])
                       : _mm256_add_epi16(_mm256_add_epi16(d[0], d[1]), d[2]));
    }
};

// The floating measures' Fill from their Eight.
template <class Measure>
struct Floating : DoubleSums, Measure {
    void Fill(const Channel* const p[3], const Channel* const q[3], Value* out) const
    {
        Measure::Eight(LoadChannels(p[0], p[1], p[2]), LoadChannels(q[0], q[1], q[2]), out);
    }
};

struct L2Exact {
    const double* table = L2Distances();  // made here, before the work, not on a first stray lane
    // DistL2 of the eight pixel pairs (p[i], q[i]) into out[0..7].
    void Eight(const Channels& p, const Channels& q, double* out) const
    {
        const __m256i dr = _mm256_sub_epi32(p.r, q.r), dg = _mm256_sub_epi32(p.g, q.g), db = _mm256_sub_epi32(p.b, q.b);
        const __m256i s = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
                                           _mm256_mullo_epi32(db, db));
        const __m256d exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000));
        const __m256d sign = _mm256_set1_pd(-0.0);
        // For r = 2^E (1 + f), half a unit is h = 2^E 2^-53: flagged where |e| > 2 r h (1 - 2^-10),
        // that is where |sqrt(s) - r| > h (1 - 2^-10), near the boundary at r +- h.
        const __m256d near = _mm256_set1_pd(0x1p-52 * (1 - 0x1p-10));
        int flagged = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256d sd = _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(s) : _mm256_extracti128_si256(s, 1));
            const __m256d r = _mm256_sqrt_pd(sd);
            const __m256d e = _mm256_andnot_pd(sign, _mm256_fmsub_pd(r, r, sd));
            const __m256d bound = _mm256_mul_pd(_mm256_mul_pd(r, _mm256_and_pd(r, exponent)), near);
            flagged |= _mm256_movemask_pd(_mm256_cmp_pd(e, bound, _CMP_GT_OQ)) << (4 * half);
            _mm256_storeu_pd(out + 4 * half, r);
        }
        if (flagged != 0) {
            alignas(32) std::int32_t squares[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(squares), s);
            for (int i = 0; i < 8; ++i)
                if (flagged & (1 << i))
                    out[i] = table[squares[i]];
        }
    }
};

struct CzekanowskiExact {
    void Eight(const Channels& p, const Channels& q, double* out) const
    {
        const __m256i total = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(p.r, q.r), _mm256_add_epi32(p.g, q.g)),
                                               _mm256_add_epi32(p.b, q.b));
        const __m256i minima = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_min_epi32(p.r, q.r), _mm256_min_epi32(p.g, q.g)), _mm256_min_epi32(p.b, q.b));
        const __m256i numerator = _mm256_sub_epi32(total, _mm256_add_epi32(minima, minima));
        const __m256i divisor = _mm256_max_epi32(total, _mm256_set1_epi32(1));
        const __m256d exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000));
        const __m256d mantissa = _mm256_castsi256_pd(_mm256_set1_epi64x(0x000fffffffffffff));
        const __m256d sign = _mm256_set1_pd(-0.0);
        const __m256d zero = _mm256_setzero_pd();
        int flagged = 0;
        for (int half = 0; half < 2; ++half) {
            auto part = [&](__m256i v) {
                return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
            };
            const __m256d num = part(numerator), t = part(divisor);
            const __m256d qd = _mm256_div_pd(num, t);
            // e = q t - num, exact; h = half a unit of q = 2^E 2^-53.
            const __m256d e = _mm256_fmsub_pd(qd, t, num);
            const __m256d h = _mm256_mul_pd(_mm256_and_pd(qd, exponent), _mm256_set1_pd(0x1p-53));
            const __m256d bound = _mm256_mul_pd(t, _mm256_sub_pd(h, _mm256_set1_pd(0x1p-64)));
            const __m256d inexact = _mm256_cmp_pd(e, zero, _CMP_NEQ_OQ);
            const __m256d nearBoundary = _mm256_cmp_pd(_mm256_andnot_pd(sign, e), bound, _CMP_GE_OQ);
            const __m256d powerOfTwo = _mm256_cmp_pd(_mm256_and_pd(qd, mantissa), zero, _CMP_EQ_OQ);
            flagged |= _mm256_movemask_pd(_mm256_and_pd(inexact, _mm256_or_pd(nearBoundary, powerOfTwo))) << (4 * half);
            _mm256_storeu_pd(out + 4 * half, qd);
        }
        if (flagged != 0) {
            alignas(32) std::int32_t c[6][8];
            const __m256i lanes[6] = {p.r, p.g, p.b, q.r, q.g, q.b};
            for (int k = 0; k < 6; ++k)
                _mm256_store_si256(reinterpret_cast<__m256i*>(c[k]), lanes[k]);
            for (int i = 0; i < 8; ++i)
                if (flagged & (1 << i))
                    out[i] = DistCzekanowski(MakeRGB(c[0][i], c[1][i], c[2][i]), MakeRGB(c[3][i], c[4][i], c[5][i]));
        }
    }
};

// DistL2 or DistCzekanowski of eight pixel pairs, given as red, green, blue of the one and
// then of the other.
void ExactEight(std::uint8_t norm, const std::int32_t (*c)[8], double* out)
{
    const Channels p = LoadChannels(c[0], c[1], c[2]), q = LoadChannels(c[3], c[4], c[5]);
    if (norm == NormL2)
        L2Exact{}.Eight(p, q, out);
    else
        CzekanowskiExact{}.Eight(p, q, out);
}

template <class Measure, int N>
void PlaneRows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    const Measure measure{};
    constexpr int W = 2 * N + 1;
    constexpr int K = W * W;
    constexpr int Span = 4 * N + 1;
    constexpr int Offsets = (Span * Span - 1) / 2;
    using Value = typename Measure::Value;
    using Channel = typename Measure::Channel;
    using V = typename Measure::V;
    constexpr int Lanes = Measure::Lanes;
    constexpr int Step = Measure::Step;
    constexpr int B = Measure::BlockRows(N);
    constexpr int PlaneLength = (B + 2 * N + Step - 1) / Step * Step;  // rows of the block's source, whole vectors
    constexpr int Pad = 2 * N;                             // partner rows above and below
    constexpr int ChannelLength = PlaneLength + 2 * Pad;
    // Plane o of a position holds its distance to the earlier partner (column - dx, row + dy):
    // dx = 0 for dy = -1..-2N (o = -dy - 1), else o = 2N + (dx - 1) Span + dy + 2N.
    auto planeOf = [](int dx, int dy) { return dx == 0 ? -dy - 1 : 2 * N + (dx - 1) * Span + dy + 2 * N; };

    struct Column {
        Channel c[3][ChannelLength] = {};  // red, green, blue
    };
    std::vector<Column> channels(W);
    std::vector<Value> planes(std::size_t(W) * Offsets * PlaneLength);
    const int columns = src.width + 2 * N;

    for (std::int32_t y0 = yBegin; y0 < yEnd; y0 += B) {
        const int rowsOut = std::min<int>(B, yEnd - y0);
        const int rowsIn = rowsOut + 2 * N;
        const int rowsPlane = (rowsIn + Step - 1) / Step * Step;
        for (int c = 0; c < columns; ++c) {
            Column& col = channels[std::size_t(c % W)];
            const TRGBTriple* from = src.S[c] + y0;
            for (int i = 0; i < rowsIn; ++i) {
                col.c[0][Pad + i] = from[i].rgbtRed;
                col.c[1][Pad + i] = from[i].rgbtGreen;
                col.c[2][Pad + i] = from[i].rgbtBlue;
            }
            Value* own = planes.data() + std::size_t(c % W) * Offsets * PlaneLength;
            for (int dx = 0; dx <= std::min(2 * N, c); ++dx) {
                const Column& partner = channels[std::size_t((c - dx) % W)];
                for (int dy = -2 * N; dy <= (dx == 0 ? -1 : 2 * N); ++dy) {
                    Value* plane = own + std::size_t(planeOf(dx, dy)) * PlaneLength;
                    for (int i = 0; i < rowsPlane; i += Step) {
                        const Channel* const p[3] = {col.c[0] + Pad + i, col.c[1] + Pad + i, col.c[2] + Pad + i};
                        const Channel* const q[3] = {partner.c[0] + Pad + i + dy, partner.c[1] + Pad + i + dy,
                                                     partner.c[2] + Pad + i + dy};
                        measure.Fill(p, q, plane + i);
                    }
                }
            }
            if (c < 2 * N)
                continue;
            // Output column x: its window's columns x..x + 2N are the last W of the ring.
            const int x = c - 2 * N;
            const Value* at[W];
            for (int a = 0; a < W; ++a)
                at[a] = planes.data() + std::size_t((x + a) % W) * Offsets * PlaneLength;
            // The distance between window positions p and q (column a, row b; p = b W + a, the
            // scan order), at output row i of the block.
            auto distance = [&](int p, int q, int i) {
                const int ap = p % W, bp = p / W, aq = q % W, bq = q / W;
                const bool qLater = aq > ap || (aq == ap && bq > bp);
                const int a = qLater ? aq : ap, b = qLater ? bq : bp;
                const int dx = qLater ? aq - ap : ap - aq, dy = qLater ? bp - bq : bq - bp;
                return Measure::Load(at[a] + std::size_t(planeOf(dx, dy)) * PlaneLength + i + b);
            };
            for (int i = 0; i < rowsOut; i += Lanes) {
                V least = Measure::Index(0), chosen = Measure::Index(0);
                // Candidates in groups that fit the registers, each with its k - 1 distances in scan order.
                constexpr int Groups = (K + 11) / 12;
                constexpr int G = (K + Groups - 1) / Groups;
#pragma GCC unroll 4
                for (int g0 = 0; g0 < K; g0 += G) {
                    V sum[G];
#pragma GCC unroll 32
                    for (int g = 0; g < G; ++g)
                        sum[g] = Measure::Index(0);
#pragma GCC unroll 32
                    for (int q = 0; q < K; ++q)
#pragma GCC unroll 32
                        for (int g = 0; g < G; ++g) {
                            const int p = g0 + g;
                            if (p < K && p != q)
                                sum[g] = q == (p == 0 ? 1 : 0) ? distance(p, q, i) : Measure::Add(sum[g], distance(p, q, i));
                        }
#pragma GCC unroll 32
                    for (int g = 0; g < G; ++g) {
                        const int p = g0 + g;
                        if (p >= K)
                            break;
                        if (p == 0) {
                            least = sum[0];
                            continue;
                        }
                        const V less = Measure::Less(sum[g], least);
                        least = Measure::Blend(least, sum[g], less);
                        chosen = Measure::Blend(chosen, Measure::Index(p), less);
                    }
                }
                Value best[Lanes];
                Measure::Store(best, chosen);
                for (int l = 0; l < std::min(Lanes, rowsOut - i); ++l) {
                    const int p = static_cast<int>(best[l]);
                    const std::int32_t y = y0 + i + l;
                    R[x][y] = src.S[x + p % W][y + p / W];
                }
            }
        }
    }
}

VIREO_TARGET_END

#endif

} // namespace

TKernel DistancePlaneKernel(std::uint8_t norm, int n)
{
#if VIREO_X86_KERNELS
    if (!simd::Avx2() || !__builtin_cpu_supports("fma"))
        return nullptr;
    if (norm == NormL2)
        return n == 1 ? &PlaneRows<Floating<L2Exact>, 1> : n == 2 ? &PlaneRows<Floating<L2Exact>, 2> : nullptr;
    if (norm == NormCzekanowski)
        return n == 1   ? &PlaneRows<Floating<CzekanowskiExact>, 1>
               : n == 2 ? &PlaneRows<Floating<CzekanowskiExact>, 2>
                        : nullptr;
    // At mask size 1 the 3 x 3 kernels of L1 and Lmax serve (VectorMedian3x3Avx2.cpp).
    if (n == 2 && norm == NormL1)
        return &PlaneRows<IntegerExact<false>, 2>;
    if (n == 2 && norm == NormLmax)
        return &PlaneRows<IntegerExact<true>, 2>;
#else
    (void)norm;
    (void)n;
#endif
    return nullptr;
}

void ExactDistancesWide(std::uint8_t norm, const TRGBTriple* p, const TRGBTriple* q, int count, double* out)
{
#if VIREO_X86_KERNELS
    if (DistancePlaneKernel(norm, 1) != nullptr) {
        for (int i0 = 0; i0 < count; i0 += 8) {
            alignas(32) std::int32_t c[6][8] = {};
            const int lanes = std::min(8, count - i0);
            for (int l = 0; l < lanes; ++l) {
                c[0][l] = p[i0 + l].rgbtRed, c[1][l] = p[i0 + l].rgbtGreen, c[2][l] = p[i0 + l].rgbtBlue;
                c[3][l] = q[i0 + l].rgbtRed, c[4][l] = q[i0 + l].rgbtGreen, c[5][l] = q[i0 + l].rgbtBlue;
            }
            alignas(32) double d[8];
            ExactEight(norm, c, d);
            std::copy_n(d, lanes, out + i0);
        }
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        out[i] = norm == NormL2 ? DistL2(p[i], q[i]) : DistCzekanowski(p[i], q[i]);
}

} // namespace vireo::vmf
