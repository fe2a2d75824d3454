// The vector median under any distance, by pair tables: the kernel of L2, Lmax, Canberra,
// chi-squared, chord and Czekanowski, and of L1 for the small windows.
//
// The literal filter computes, for each of the k = w² candidates of a window, k distances:
// w⁴ per pixel. Here every window position P of the extended source is visited once per
// chunk, in scan order. P is a candidate of the w² windows that contain it, and all their
// members lie within 2n of P, so one table of P's distances to its (4n + 1)² neighbours
// gives P's sum in every one of those windows as a box sum, slid across the table's columns
// and then down each column of windows: O(w²) distances and additions per pixel. Visiting P in scan order hands every
// window its candidates in the window's own scan order, so "strictly less replaces" keeps
// the first of equal sums. Windows keep their running choice in a ring of w rows of a tile
// of columns (TileColumns): a tile's candidates are its own columns and the 2n after them, so
// the memory per thread stays O(w²) whatever the width, for some 4n² extra distances per row
// of a tile.
//
// Integer distances (L1, Lmax) are summed exactly, as the literal filter does; with AVX2
// they are worked out four members at a time.
//
// Floating distances: the literal filter adds the k doubles of a candidate one by one, in
// scan order, in double precision, and that rounded sum (its literal sum) decides. The box
// sums here are exact integer sums of fast fixed-point distances (each measure's own unit,
// so that a window's sum stays below 2^63): each lies within a few units (Truncations) of a
// value within a relative 2^-50 of the measure's own distance (2^-24 for L2 and Czekanowski).
// L2 takes the single-precision square root of the sum of squares, Czekanowski the
// single-precision quotient, each eight members at a time with AVX2; Canberra,
// chi-squared and chord add three fixed-point channel terms from tables. With u = 2^-53
// the double sum of k non-negative terms lies within a factor (1 +- k u) of their exact
// sum, so a candidate whose fixed-point sum exceeds another's by more than k Truncations
// units and 2^-40 of it (2^-22 for L2 and Czekanowski) has the greater literal sum (Reach below). Each window holds the candidate with the least literal sum so
// far: a later one beyond reach of the least fixed-point sum seen, or of the holder's own
// colour, never replaces it; one whose reach the holder lies beyond replaces it outright;
// only a rival within rounding distance has both literal sums worked out (the measure's own
// distances to the members, in scan order) to decide, strictly less replacing. The choice
// is therefore the literal one, ties included.
#include "Distances.h"
#include "VmfKernels.h"

#include "Simd.h"

#if VIREO_X86_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace vireo::vmf {

namespace {

// floor(value scale) of a non-negative value, below 2^63.
std::int64_t Fixed(long double value, long double scale) { return static_cast<std::int64_t>(value * scale); }

// Each floating measure gives its exact distance (Dist, the value of its noiseproc function)
// and fast fixed-point ones for one candidate and a run of members (FillColumn), in units of
// 1 / Scale (Scale times the largest distance stays below 2^51, and k times it below 2^63):
// each within Truncations units of a value within a relative 2^-50 of the exact distance.
// That is all the box sums need. `end` is the end of the source's storage: the wide forms
// read up to six pixels past a run while that stays inside it, and write up to seven
// values past the run's end (the table has room, and the next run overwrites them).
// RelativeShift: the reach adds 2^-RelativeShift of a sum (Reach below).

// value * scale rounded to the nearest integer, for 0 <= value * scale < 2^51: the
// integer lands in the low bits of 2^52 + value * scale.
#if VIREO_X86_KERNELS
__attribute__((target("avx2"))) inline __m256i RoundToFixed(__m256d scaled)
{
    const __m256d magic = _mm256_set1_pd(0x1p52);
    return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(scaled, magic)), _mm256_castpd_si256(magic));
}
#endif

inline std::uint64_t RoundToFixed(double scaled)
{
    return std::bit_cast<std::uint64_t>(scaled + 0x1p52) - std::bit_cast<std::uint64_t>(0x1p52);
}

#if VIREO_X86_KERNELS
// Four pixels from p as 32-bit red, green and blue lanes (p's 16 bytes must be readable).
struct Lanes4 {
    __m128i r, g, b;
};
__attribute__((target("avx2"))) inline Lanes4 LoadLanes4(const TRGBTriple* p)
{
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {_mm_shuffle_epi8(px, _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1)),
            _mm_shuffle_epi8(px, _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1)),
            _mm_shuffle_epi8(px, _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1))};
}
#endif

// The members of [m, m + count) that the wide forms take Step at a time.
template <int Step = 4>
inline int WideCount(const TRGBTriple* m, int count, const TRGBTriple* end)
{
    const std::ptrdiff_t readable = end - m - 2;  // a 16-byte load reads 5 1/3 pixels
    return static_cast<int>(std::min<std::ptrdiff_t>((count + Step - 1) / Step * Step,
                                                     std::max<std::ptrdiff_t>(0, readable) / Step * Step));
}

// The fast L2 distance of a sum of squares s: sqrt(s) in single precision (s is exact in
// a float, and the root correctly rounded, so within a relative 2^-24 of the exact one)
// times Scale, rounded to the nearest integer: what the wide form's packed square root
// gives, as a table for the members the wide form leaves.
constexpr float L2Scale = 0x1p22f;  // distances below 2^9, so below 2^31 in fixed point
const std::uint32_t* L2Fixed()
{
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(3 * 255 * 255 + 1);
        for (std::size_t s = 0; s < t.size(); ++s)
            t[s] = static_cast<std::uint32_t>(std::nearbyint(std::sqrt(float(s)) * L2Scale));
        return t;
    }();
    return table.data();
}

#if VIREO_X86_KERNELS
// The table of one candidate: `cols` runs of `rows` members, from columns[a] on, into table
// + a rows; each run rounded up to whole vectors of eight (the caller checks that they can
// be read; each run's last writes are overwritten by the next run's or land in the room
// after the table).
__attribute__((target("avx2"))) void L2TableWide(TRGBTriple c, const TRGBTriple* const* columns, int cols, int rows,
                                                 std::uint64_t* table)
{
    const __m256i cr = _mm256_set1_epi32(c.rgbtRed), cg = _mm256_set1_epi32(c.rgbtGreen),
                  cb = _mm256_set1_epi32(c.rgbtBlue);
    const __m256 scale = _mm256_set1_ps(L2Scale);
    for (int a = 0; a < cols; ++a) {
        const TRGBTriple* m = columns[a];
        std::uint64_t* out = table + std::size_t(a) * std::size_t(rows);
        for (int b = 0; b < rows; b += 8) {
            const Lanes4 lo = LoadLanes4(m + b), hi = LoadLanes4(m + b + 4);
            const __m256i dr = _mm256_sub_epi32(_mm256_set_m128i(hi.r, lo.r), cr);
            const __m256i dg = _mm256_sub_epi32(_mm256_set_m128i(hi.g, lo.g), cg);
            const __m256i db = _mm256_sub_epi32(_mm256_set_m128i(hi.b, lo.b), cb);
            const __m256i squares = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
                                                     _mm256_mullo_epi32(db, db));
            // The product by a power of two is exact; the conversion rounds to nearest, even.
            const __m256i d = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(squares)), scale));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_cvtepu32_epi64(_mm256_castsi256_si128(d)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b + 4), _mm256_cvtepu32_epi64(_mm256_extracti128_si256(d, 1)));
        }
    }
}
#endif

struct L2ByRoot {
    static constexpr bool Exact = false;
    static constexpr int Truncations = 2;
    static constexpr int RelativeShift = 22;
#if VIREO_X86_KERNELS
    const bool wide = simd::Avx2();
#endif
    const double* values = L2Distances();
    const std::uint32_t* fixed = L2Fixed();
    double Dist(TRGBTriple a, TRGBTriple b) const { return values[detail::SumOfSquares(a, b)]; }
    void FillColumn(TRGBTriple c, const TRGBTriple* m, int count, std::uint64_t* out, const TRGBTriple*) const
    {
        for (int b = 0; b < count; ++b)
            out[b] = fixed[detail::SumOfSquares(c, m[b])];
    }
#if VIREO_X86_KERNELS
    // The whole table at once, the columns' runs of the same length; false where the wide
    // form does not serve (the last run would read past the source).
    bool FillTable(TRGBTriple c, const TRGBTriple* const* columns, int cols, int rows, std::uint64_t* table,
                   const TRGBTriple* end) const
    {
        if (!wide || WideCount<8>(columns[cols - 1], rows, end) < rows)
            return false;
        L2TableWide(c, columns, cols, rows, table);
        return true;
    }
#endif
};

// The channel terms in fixed point: a candidate's terms are three rows of 256 values, so a
// fast distance is three loads and two additions, three truncations below the exact sum.
template <const long double* (*Terms)()>
const std::int64_t* FixedTerms(long double scale)
{
    static const std::vector<std::int64_t> table = [scale] {
        const long double* t = Terms();
        std::vector<std::int64_t> f(256 * 256);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = Fixed(t[i], scale);
        return f;
    }();
    return table.data();
}

template <const long double* (*Terms)()>
struct ByTerms {
    static constexpr bool Exact = false;
    static constexpr int Truncations = 3;
    static constexpr int RelativeShift = 40;
    static constexpr long double Scale = 0x1p44L;  // distances below 2^10
    const long double* terms = Terms();
    const std::int64_t* fixed = FixedTerms<Terms>(Scale);
    double Dist(TRGBTriple a, TRGBTriple b) const { return detail::SumOfTerms(terms, a, b); }
    void FillColumn(TRGBTriple c, const TRGBTriple* m, int count, std::uint64_t* out, const TRGBTriple*) const
    {
        const std::int64_t* r = fixed + detail::PairIndex(c.rgbtRed, 0);
        const std::int64_t* g = fixed + detail::PairIndex(c.rgbtGreen, 0);
        const std::int64_t* b = fixed + detail::PairIndex(c.rgbtBlue, 0);
        for (int i = 0; i < count; ++i)
            out[i] = std::uint64_t(r[m[i].rgbtRed] + g[m[i].rgbtGreen] + b[m[i].rgbtBlue]);
    }
};

// The fast Czekanowski distance 1 - 2 m / t = (t - 2 m) / t, for the channel total t and the
// sum m of the channel minima: the single-precision quotient (both integers are exact in a
// float, the quotient correctly rounded, so within a relative 2^-24 of the exact one) times
// Scale, rounded to the nearest integer; 0 when t is 0. The wide form's packed division gives
// the same.
constexpr float CzekanowskiScale = 0x1p30f;  // distances at most 1

inline std::uint32_t CzekanowskiFixed(TRGBTriple c, TRGBTriple p)
{
    const int total = int(c.rgbtRed) + c.rgbtGreen + c.rgbtBlue + p.rgbtRed + p.rgbtGreen + p.rgbtBlue;
    const int minima =
        std::min(c.rgbtRed, p.rgbtRed) + std::min(c.rgbtGreen, p.rgbtGreen) + std::min(c.rgbtBlue, p.rgbtBlue);
    return static_cast<std::uint32_t>(
        std::nearbyint(float(total - 2 * minima) / float(std::max(total, 1)) * CzekanowskiScale));
}

#if VIREO_X86_KERNELS
// The table of one candidate as L2TableWide fills it, eight members at a time.
__attribute__((target("avx2"))) void CzekanowskiTableWide(TRGBTriple c, const TRGBTriple* const* columns, int cols,
                                                          int rows, std::uint64_t* table)
{
    const __m256i cr = _mm256_set1_epi32(c.rgbtRed), cg = _mm256_set1_epi32(c.rgbtGreen),
                  cb = _mm256_set1_epi32(c.rgbtBlue);
    const __m256i own = _mm256_set1_epi32(int(c.rgbtRed) + c.rgbtGreen + c.rgbtBlue);
    const __m256 scale = _mm256_set1_ps(CzekanowskiScale);
    for (int a = 0; a < cols; ++a) {
        const TRGBTriple* m = columns[a];
        std::uint64_t* out = table + std::size_t(a) * std::size_t(rows);
        for (int b = 0; b < rows; b += 8) {
            const Lanes4 lo = LoadLanes4(m + b), hi = LoadLanes4(m + b + 4);
            const __m256i r = _mm256_set_m128i(hi.r, lo.r), g = _mm256_set_m128i(hi.g, lo.g),
                          bl = _mm256_set_m128i(hi.b, lo.b);
            const __m256i total = _mm256_add_epi32(own, _mm256_add_epi32(_mm256_add_epi32(r, g), bl));
            const __m256i minima = _mm256_add_epi32(_mm256_add_epi32(_mm256_min_epi32(r, cr), _mm256_min_epi32(g, cg)),
                                                    _mm256_min_epi32(bl, cb));
            const __m256i numerator = _mm256_sub_epi32(total, _mm256_add_epi32(minima, minima));
            const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(numerator),
                                           _mm256_cvtepi32_ps(_mm256_max_epi32(total, _mm256_set1_epi32(1))));
            // The product by a power of two is exact; the conversion rounds to nearest, even.
            const __m256i d = _mm256_cvtps_epi32(_mm256_mul_ps(q, scale));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_cvtepu32_epi64(_mm256_castsi256_si128(d)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b + 4),
                                _mm256_cvtepu32_epi64(_mm256_extracti128_si256(d, 1)));
        }
    }
}
#endif

struct CzekanowskiNear {
    static constexpr bool Exact = false;
    static constexpr int Truncations = 2;
    static constexpr int RelativeShift = 22;
#if VIREO_X86_KERNELS
    const bool wide = simd::Avx2();
#endif
    double Dist(TRGBTriple a, TRGBTriple b) const { return DistCzekanowski(a, b); }
    void FillColumn(TRGBTriple c, const TRGBTriple* m, int count, std::uint64_t* out, const TRGBTriple*) const
    {
        for (int b = 0; b < count; ++b)
            out[b] = CzekanowskiFixed(c, m[b]);
    }
#if VIREO_X86_KERNELS
    bool FillTable(TRGBTriple c, const TRGBTriple* const* columns, int cols, int rows, std::uint64_t* table,
                   const TRGBTriple* end) const
    {
        if (!wide || WideCount<8>(columns[cols - 1], rows, end) < rows)
            return false;
        CzekanowskiTableWide(c, columns, cols, rows, table);
        return true;
    }
#endif
};

#if VIREO_X86_KERNELS
// The integer distances L1 and Lmax, four members at a time with AVX2.
template <bool Max>
__attribute__((target("avx2"))) void IntegerColumnWide(TRGBTriple c, const TRGBTriple* m, int wide,
                                                       std::int64_t* out)
{
    const __m128i cr = _mm_set1_epi32(c.rgbtRed), cg = _mm_set1_epi32(c.rgbtGreen), cb = _mm_set1_epi32(c.rgbtBlue);
    for (int b = 0; b < wide; b += 4) {
        const Lanes4 p = LoadLanes4(m + b);
        const __m128i dr = _mm_abs_epi32(_mm_sub_epi32(p.r, cr));
        const __m128i dg = _mm_abs_epi32(_mm_sub_epi32(p.g, cg));
        const __m128i db = _mm_abs_epi32(_mm_sub_epi32(p.b, cb));
        const __m128i d = Max ? _mm_max_epi32(_mm_max_epi32(dr, dg), db) : _mm_add_epi32(_mm_add_epi32(dr, dg), db);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b), _mm256_cvtepi32_epi64(d));
    }
}
#endif

template <class Metric>
struct Plain {
    static constexpr bool Exact = Metric::Exact;
    static constexpr bool HasWide = std::is_same_v<Metric, distances::L1> || std::is_same_v<Metric, distances::Lmax>;
    const bool wide = HasWide && simd::Avx2();
    auto Dist(TRGBTriple a, TRGBTriple b) const { return Metric::Dist(a, b); }
    void FillColumn(TRGBTriple c, const TRGBTriple* m, int count, std::int64_t* out, [[maybe_unused]] const TRGBTriple* end) const
    {
        int b = 0;
#if VIREO_X86_KERNELS
        if constexpr (HasWide)
            if (wide) {
                b = WideCount(m, count, end);
                IntegerColumnWide<std::is_same_v<Metric, distances::Lmax>>(c, m, b, out);
            }
#endif
        for (; b < count; ++b)
            out[b] = static_cast<std::int64_t>(Metric::Dist(c, m[b]));
    }
};

// What a window has seen of its candidates so far.
struct ExactChoice {
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    TRGBTriple pixel{};
};
// The floating choice holds the candidate with the least literal (double) sum so far, whose
// literal sum is worked out only when a rival comes within rounding distance of it.
struct FloatingChoice {
    static constexpr std::uint64_t None = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t least = None;   // least fixed-point sum seen
    std::uint64_t limit = None;   // Reach of least: sums beyond it never replace the holder
    std::uint64_t held = None;    // fixed-point sum of the holder
    double heldLiteral = 0;       // the holder's literal sum, when known
    bool literalKnown = false;
    TRGBTriple pixel{};
};

// Beyond Reach(e, slack) a fixed-point sum belongs to a candidate whose literal sum is greater
// than that of the candidate with fixed-point sum e: slack = k Truncations units below the
// sum of the fast distances, and a relative 2 k 2^-53 + 2 r < 2^-Shift of rounding between
// that sum and the literal one, where r is the fast distances' own (2^-50, Shift 40; for L2
// and Czekanowski 2^-24, Shift 22).
template <int Shift>
std::uint64_t Reach(std::uint64_t e, int slack)
{
    const std::uint64_t m = e + std::uint64_t(slack);
    return m + (m >> Shift) + 1;
}

// Columns of output a tile has: wide enough that the 2n columns of candidates it shares
// with the next tile cost little, narrow enough that its choices stay O(w²).
int TileColumns(int n) { return std::max(64, 8 * (2 * n + 1)); }

template <class Policy>
[[gnu::always_inline]] inline void PairTableBody(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd,
                                                 TRGBTripleDynamicArray& R)
{
    constexpr bool Exact = Policy::Exact;
    using Acc = std::conditional_t<Exact, std::int64_t, std::uint64_t>;  // unsigned: wraps harmlessly
    using Choice = std::conditional_t<Exact, ExactChoice, FloatingChoice>;
    const Policy policy{};
    const int n = src.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    const int L = 4 * n + 1;
    const int width = src.width;

    int slack = 0;
    if constexpr (!Exact)
        slack = k * Policy::Truncations;
    std::vector<Acc> table(std::size_t(L) * std::size_t(L) + 8);  // room for FillColumn's last writes
    const TRGBTriple* sourceEnd = src.S[src.S.Columns() - 1] + src.S.Rows();
    std::vector<Acc> across(std::size_t(w) * std::size_t(L));
    std::vector<Choice*> ringRows(static_cast<std::size_t>(w));  // the choices of row yLo + i, by column
    std::vector<const TRGBTriple*> columns(static_cast<std::size_t>(L));  // the members' columns from row yLo
    const int tile = std::min(width, TileColumns(n));
    std::vector<Choice> ring(std::size_t(w) * std::size_t(tile));

    for (int x0 = 0; x0 < width; x0 += tile) {
        const int xEnd = std::min(width, x0 + tile);
        auto choiceOf = [&](std::int32_t y, int x) -> Choice& {
            return ring[std::size_t((y - yBegin) % w) * std::size_t(tile) + std::size_t(x - x0)];
        };
        for (std::int32_t j = yBegin; j < yEnd + 2 * n; ++j) {
            if (j < yEnd)
                std::fill_n(&choiceOf(j, x0), xEnd - x0, Choice{});
            // Windows of the chunk holding row j, and the rows their members span.
            const std::int32_t yLo = std::max(yBegin, j - 2 * n);
            const std::int32_t yHi = std::min(yEnd - 1, j);
            const int rows = yHi - yLo + 1 + 2 * n;
            for (std::int32_t y = yLo; y <= yHi; ++y)
                ringRows[std::size_t(y - yLo)] = &choiceOf(y, x0) - x0;
            for (int i = x0; i < xEnd + 2 * n; ++i) {
                const TRGBTriple candidate = src.S[i][j];
                // Windows of the tile holding column i, and the columns their members span.
                const int xLo = std::max(x0, i - 2 * n);
                const int xHi = std::min(xEnd - 1, i);
                const int cols = xHi - xLo + 1 + 2 * n;
                // table[a * rows + b]: distance to member column xLo + a, row yLo + b.
                bool filled = false;
                if constexpr (requires { policy.FillTable(candidate, columns.data(), cols, rows, table.data(), sourceEnd); }) {
                    for (int a = 0; a < cols; ++a)
                        columns[std::size_t(a)] = src.S[xLo + a] + yLo;
                    filled = policy.FillTable(candidate, columns.data(), cols, rows, table.data(), sourceEnd);
                }
                for (int a = 0; a < cols && !filled; ++a) {
                    const TRGBTriple* member = src.S[xLo + a] + yLo;
                    Acc* t = table.data() + std::size_t(a) * std::size_t(rows);
                    policy.FillColumn(candidate, member, rows, t, sourceEnd);
                }
                // H[a0 * rows + b]: the distances to the members of row yLo + b in columns
                // xLo + a0 .. xLo + a0 + w - 1, one sliding sum across the columns.
                const int nX = xHi - xLo + 1;
                Acc* H = across.data();
                for (int b = 0; b < rows; ++b)
                    H[b] = table[std::size_t(b)];
                for (int a = 1; a < w; ++a) {
                    const Acc* t = table.data() + std::size_t(a) * std::size_t(rows);
                    for (int b = 0; b < rows; ++b)
                        H[b] += t[b];
                }
                for (int a0 = 1; a0 < nX; ++a0) {
                    const Acc* in = table.data() + std::size_t(a0 + w - 1) * std::size_t(rows);
                    const Acc* out = table.data() + std::size_t(a0 - 1) * std::size_t(rows);
                    const Acc* before = H + std::size_t(a0 - 1) * std::size_t(rows);
                    Acc* here = H + std::size_t(a0) * std::size_t(rows);
                    for (int b = 0; b < rows; ++b)
                        here[b] = before[b] + in[b] - out[b];
                }
                // Then each window's sum slides down its column of H.
                for (int a0 = 0; a0 < nX; ++a0) {
                    const int x = xLo + a0;
                    const Acc* h = H + std::size_t(a0) * std::size_t(rows);
                    Acc sum = 0;
                    for (int b = 0; b < w; ++b)
                        sum += h[b];
                    for (std::int32_t y = yLo; y <= yHi; ++y) {
                        if (y > yLo)
                            sum += h[y - yLo + w - 1] - h[y - yLo - 1];
                        Choice& c = ringRows[std::size_t(y - yLo)][x];
                        if constexpr (Exact) {
                            if (sum < c.least) {
                                c.least = sum;
                                c.pixel = candidate;
                            }
                        } else {
                            // The literal sum: exact distances to the members in scan order, rows first.
                            auto literalOf = [&](TRGBTriple pixel) {
                                double literal = 0;
                                for (int b = 0; b < w; ++b)
                                    for (int a = 0; a < w; ++a)
                                        literal += policy.Dist(pixel, src.S[x + a][y + b]);
                                return literal;
                            };
                            // Worse than the least seen, or the holder's own colour: never strictly less.
                            if (sum > c.limit)
                                continue;
                            if (c.held == FloatingChoice::None) {
                                c = FloatingChoice{sum, Reach<Policy::RelativeShift>(sum, slack), sum, 0, false,
                                                   candidate};
                                continue;
                            }
                            if (candidate == c.pixel)
                                continue;
                            if (sum < c.least) {
                                c.least = sum;
                                c.limit = Reach<Policy::RelativeShift>(sum, slack);
                            }
                            if (c.held > Reach<Policy::RelativeShift>(sum, slack)) {
                                c.held = sum;
                                c.literalKnown = false;
                                c.pixel = candidate;
                                continue;
                            }
                            // Within rounding distance of the holder: the literal sums decide.
                            if (!c.literalKnown) {
                                c.heldLiteral = literalOf(c.pixel);
                                c.literalKnown = true;
                            }
                            const double literal = literalOf(candidate);
                            if (literal < c.heldLiteral) {
                                c.held = sum;
                                c.heldLiteral = literal;
                                c.pixel = candidate;
                            }
                        }
                    }
                }
            }
            const std::int32_t done = j - 2 * n;
            if (done >= yBegin && done < yEnd)
                for (int x = x0; x < xEnd; ++x)
                    R[x][done] = choiceOf(done, x).pixel;
        }
    }
}

// The kernel, and the same compiled for AVX2, whose sliding sums take four at a time.
template <class Policy>
void PairTableRows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    PairTableBody<Policy>(src, yBegin, yEnd, R);
}

#if VIREO_X86_KERNELS
template <class Policy>
__attribute__((target("avx2"))) void PairTableRowsAvx2(const TWindowSource& src, std::int32_t yBegin,
                                                       std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    PairTableBody<Policy>(src, yBegin, yEnd, R);
}
#endif

template <class Policy>
TKernel PairTableFor()
{
#if VIREO_X86_KERNELS
    return simd::Avx2() ? &PairTableRowsAvx2<Policy> : &PairTableRows<Policy>;
#else
    return &PairTableRows<Policy>;
#endif
}

// The 3 x 3 window of a floating distance, the literal way with less work: along a row the
// 9 x 9 matrix of the measure's own distances slides (the entering column's 21 distances
// are new, the rest move over), and each candidate's sum adds its row of the matrix in scan
// order, in double precision, nine candidates side by side; the first least in scan order
// wins. Every sum is the literal one, so no rounding bound is needed. For L2 and
// Czekanowski, whose own distances are cheap enough.
template <class Policy>
void Window3x3Rows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    const Policy policy{};
    // Window positions numbered column by column (p = 3 column + row); the scan order.
    constexpr int Scan[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    constexpr int Pad = 12;  // whole vector registers for the sums; the padding stays 0
    TRGBTriple w[9];
    alignas(32) double D[9][Pad] = {};
    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        for (int x = 0; x < src.width; ++x) {
            int first = 6;  // the positions whose distances are new
            if (x == 0) {
                first = 0;
            } else {
                for (int i = 3; i < 9; ++i)
                    for (int j = 3; j < 9; ++j)
                        D[i - 3][j - 3] = D[i][j];
                for (int i = 0; i < 6; ++i)
                    w[i] = w[i + 3];
            }
            for (int p = first; p < 9; ++p) {
                w[p] = src.S[x + p / 3][y + p % 3];
                D[p][p] = 0;
                for (int q = 0; q < p; ++q)
                    D[p][q] = D[q][p] = policy.Dist(w[p], w[q]);
            }
            alignas(32) double sums[Pad] = {};
            for (int t = 0; t < 9; ++t)
                for (int i = 0; i < Pad; ++i)
                    sums[i] += D[Scan[t]][i];
            int chosen = Scan[0];
            for (int t = 1; t < 9; ++t)
                chosen = sums[Scan[t]] < sums[chosen] ? Scan[t] : chosen;
            R[x][y] = w[chosen];
        }
    }
}

} // namespace

const double* L2Distances()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(3 * 255 * 255 + 1);
        for (std::size_t s = 0; s < t.size(); ++s)
            t[s] = static_cast<double>(std::sqrt(static_cast<long double>(s)));
        return t;
    }();
    return table.data();
}

TKernel PairTableKernel(std::uint8_t norm)
{
    switch (norm) {
    case NormL1: return PairTableFor<Plain<distances::L1>>();
    case NormL2: return PairTableFor<L2ByRoot>();
    case NormLmax: return PairTableFor<Plain<distances::Lmax>>();
    case NormCanberra: return PairTableFor<ByTerms<&detail::CanberraTerms>>();
    case NormSquaredL2: return PairTableFor<Plain<distances::SquaredL2>>();
    case NormChiSquared: return PairTableFor<ByTerms<&detail::ChiSquaredTerms>>();
    case NormChord: return PairTableFor<ByTerms<&detail::ChordTerms>>();
    default: return PairTableFor<CzekanowskiNear>();
    }
}

std::int32_t PairTableMinChunk(int n) { return std::max(4, 4 * n); }

TKernel Window3x3Kernel(std::uint8_t norm)
{
    switch (norm) {
    // The channel-term measures' own distances cost more than the pair tables' fast ones.
    case NormL2: return &Window3x3Rows<L2ByRoot>;
    case NormCzekanowski: return &Window3x3Rows<CzekanowskiNear>;
    default: return nullptr;
    }
}

} // namespace vireo::vmf
