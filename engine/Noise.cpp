// The four noise models, each on a rectangle or on the whole image.
//
// Pixels are walked row by row and, within a row, column by column, and every random value
// is drawn in a fixed order per pixel, whether or not it changes the pixel: the same
// operations on the same images give the same noise in every run. The models report no
// progress and cannot be abandoned.
//
// A rectangle that reaches outside the image is clipped to it: positions outside the image
// are skipped without drawing. An empty rectangle changes nothing and draws nothing, but the
// operation still notifies the host and captions the undo entry. Images that are not 24-bit
// colour, channel modes the model does not read and parameters that are not numbers are
// refused before any value is drawn or any pixel is read.
#include "Noise.h"

#include "ImageEnProcColor.h"
#include "OperationFrame.h"
#include "Simd.h"

#if VIREO_X86_KERNELS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vireo {

namespace {

// The program's generator (RandomValue), run in a register for the length of one operation:
// the state is read before the first value and written back after the last.
class Generator {
public:
    Generator() : seed_(RandomSeed()) {}
    ~Generator() { SetRandomSeed(seed_); }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // The next state; the random value U is that over 2^32.
    std::uint32_t Next() { return seed_ = seed_ * 134775813u + 1u; }
    double NextValue() { return static_cast<double>(Next()) * 0x1p-32; }

private:
    std::uint32_t seed_;
};

// nearest(U x 255), halves to even, of the value of a state: U x 255 = state x 255 / 2^32
// is a half only for the state 2^31 (255 is odd), whose 127.5 goes to 128 either way.
std::uint8_t LevelOf(std::uint32_t state)
{
    return static_cast<std::uint8_t>((std::uint64_t(state) * 255u + 0x80000000u) >> 32);
}

// The pair (u, s) of the polar method that a deviate is made of, in extended precision.
struct PolarPair {
    long double u, s;
};

PolarPair NextPair(Generator& g)
{
    long double u;
    long double s;
    do {
        u = 2.0L * g.NextValue() - 1.0L;
        const long double v = 2.0L * g.NextValue() - 1.0L;
        s = v * v + u * u;
        // s = 0 would need two successive values of exactly 0.5, which the generator never
        // gives; it is refused all the same, as the deviate is undefined there.
    } while (s >= 1.0L || s == 0.0L);
    return {u, s};
}

// The deviate of the pair, as GaussianDeviate defines it.
double ExactDeviate(double sigma, PolarPair p)
{
    return static_cast<double>(sigma * p.u * std::sqrt(-2.0L * std::log(p.s) / p.s));
}

// The same deviate in double precision, within |deviate| x 2^-49 of it, from the pair
// (i, n) with u = i / 2^31 and s = n / 2^62. s is rounded to the double d and ln s taken as
// ln d + (s - d) / d, s - d being exact in integers: ln d to a few units in the last place,
// the neglected (s - d)^2 / 2d^2 below 2^-107, and |ln s| at least half of |ln d| unless d
// is 1 (when ln s is the correction alone), so the logarithm is within a few units of
// ln s even near 1; then a handful of roundings, each of at most 2^-53. Finite sigmas give
// a finite or infinite value of the deviate's sign; infinite ones may give NaN, as the
// exact deviate does.
double ApproximateDeviate(double sigma, std::int32_t i, std::uint64_t n)
{
    const auto m = static_cast<std::int64_t>(n);
    const double d = static_cast<double>(m);
    const double s = d * 0x1p-62;
    const double inverse = 1.0 / s;
    const double lnS = std::log(s) + static_cast<double>(m - static_cast<std::int64_t>(d)) * 0x1p-62 * inverse;
    return sigma * (static_cast<double>(i) * 0x1p-31) * std::sqrt(-2.0 * lnS * inverse);
}

// AddDeviate(c, n) from the approximation a of n, or -1 when c + a lies too near a half
// for the approximation to tell which way c + n rounds. Beyond 1000 every channel clamps
// the same way; a NaN is left to the exact deviate.
int LevelFromApproximation(std::uint8_t c, double a)
{
    if (!(std::fabs(a) <= 1000.0))
        return std::isnan(a) ? -1 : a > 0 ? 255 : 0;
    // y = c + a + 1024.5 > 0 up to a rounding of 2^-42, so its integer part is
    // floor(c + a + 0.5) + 1024 and its fraction is c + a's distance above the half below.
    const double y = (static_cast<double>(c) + a) + 1024.5;
    const auto k = static_cast<std::int64_t>(y);
    const double fraction = y - static_cast<double>(k);
    // The approximation's error (below |a| x 2^-49) and the two roundings, with room to spare.
    const double margin = std::fabs(a) * 0x1p-40 + 0x1p-36;
    if (fraction < margin || fraction > 1.0 - margin)
        return -1;
    return static_cast<int>(std::clamp<std::int64_t>(k - 1024, 0, 255));
}

// Each channel c[k], k from `from` to count - 1, becomes LevelFromApproximation(c[k], a[k]);
// the positions where that is -1 keep their value and are listed in `waiting` after the left
// already there, in order. Returns how many are listed in all.
int LevelsFrom(std::uint8_t* c, const double* a, int from, int count, int* waiting, int left)
{
    for (int k = from; k < count; ++k) {
        const int level = LevelFromApproximation(c[k], a[k]);
        if (level < 0)
            waiting[left++] = k;
        else
            c[k] = static_cast<std::uint8_t>(level);
    }
    return left;
}

// out[3k + m] = a[3k + 2 - m] for the triples from `from` to triples - 1: the colour mode's
// deviates, drawn red, green, blue, in the order of the bytes, blue, green, red.
void ReverseTriplesFrom(const double* a, int from, int triples, double* out)
{
    for (int k = from; k < triples; ++k)
        for (int m = 0; m < 3; ++m)
            out[3 * k + m] = a[3 * k + 2 - m];
}

#if VIREO_X86_KERNELS
VIREO_TARGET_BEGIN("avx2")
// glibc's vector logarithm (libmvec), four lanes: within a few units in the last place like
// the scalar one, far inside the margin that LevelFromApproximation leaves.
extern "C" __m256d _ZGVdN4v_log(__m256d);

// ApproximateDeviate over count pairs, four lanes at a time; the arrays hold whole vectors.
void ApproximateDeviatesAvx2(double sigma, const std::int32_t* i, const std::uint64_t* n, int count, double* out)
{
    const __m256d two52 = _mm256_set1_pd(0x1p52);
    const __m256i two52Bits = _mm256_castpd_si256(two52);
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF);
    // An unsigned 32-bit lane as a double, exactly.
    auto toDouble = [&](__m256i v) { return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, two52Bits)), two52); };
    for (int k = 0; k < count; k += 4) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(n + k));
        // d = high x 2^32 + low rounded once, and n - d exactly (high x 2^32 >= low or 0).
        const __m256d high = _mm256_mul_pd(toDouble(_mm256_srli_epi64(m, 32)), _mm256_set1_pd(0x1p32));
        const __m256d low = toDouble(_mm256_and_si256(m, low32));
        const __m256d d = _mm256_add_pd(high, low);
        const __m256d rest = _mm256_add_pd(_mm256_sub_pd(high, d), low);
        const __m256d s = _mm256_mul_pd(d, _mm256_set1_pd(0x1p-62));
        const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), s);
        const __m256d lnS = _mm256_add_pd(
            _ZGVdN4v_log(s), _mm256_mul_pd(_mm256_mul_pd(rest, _mm256_set1_pd(0x1p-62)), inverse));
        const __m256d u = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(i + k))),
                                        _mm256_set1_pd(0x1p-31));
        const __m256d root = _mm256_sqrt_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(-2.0), lnS), inverse));
        _mm256_storeu_pd(out + k, _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(sigma), u), root));
    }
}

// Where the pairs accepted among four go when packed to the front: for each mask of four
// lanes, the 32-bit lanes of the four i (then the four second states) of a vector
// [i0 b0 i1 b1 i2 b2 i3 b3], and of the four 64-bit sums.
struct PackingTables {
    alignas(32) std::int32_t halves[16][8];
    alignas(32) std::int32_t sums[16][8];
};

const PackingTables& Packing()
{
    static const PackingTables t = [] {
        PackingTables p{};
        for (int mask = 0; mask < 16; ++mask) {
            int lanes[4] = {0, 0, 0, 0}, kept = 0;
            for (int l = 0; l < 4; ++l)
                if (mask >> l & 1)
                    lanes[kept++] = l;
            for (int k = 0; k < 4; ++k) {
                p.halves[mask][k] = 2 * lanes[k];
                p.halves[mask][4 + k] = 2 * lanes[k] + 1;
                p.sums[mask][2 * k] = 2 * lanes[k];
                p.sums[mask][2 * k + 1] = 2 * lanes[k] + 1;
            }
        }
        return p;
    }();
    return t;
}

// The pairs of one block of draws after the state next, the kept ones packed into i, n
// (i^2 + j^2) and second (the pair's second state); returns how many were kept. Whole
// vectors of four are written, the lanes beyond those kept to be ignored.
int DrawBlockAvx2(std::uint32_t next, const std::uint32_t* multiplier, const std::uint32_t* increment, int draws,
                  std::int32_t* i, std::uint64_t* n, std::uint32_t* second)
{
    const PackingTables& packing = Packing();
    const __m256i state = _mm256_set1_epi32(static_cast<int>(next));
    const __m256i half = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i minusOne = _mm256_set1_epi64x(-1);
    const __m256i limit = _mm256_set1_epi64x((std::int64_t(1) << 62) - 1);
    int kept = 0;
    for (int k = 0; k < draws; k += 8) {
        const __m256i states = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(multiplier + k)), state),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(increment + k)));
        const __m256i centred = _mm256_xor_si256(states, half);  // [i0 j0 i1 j1 ...] as signed lanes
        const __m256i sums = _mm256_add_epi64(_mm256_mul_epi32(centred, centred),
                                              _mm256_mul_epi32(_mm256_srli_epi64(centred, 32),
                                                               _mm256_srli_epi64(centred, 32)));
        // 0 < s < 1: 0 <= sum - 1 < 2^62 - 1, the sum at most 2^63 (negative as a signed lane).
        const __m256i less = _mm256_sub_epi64(sums, one);
        const __m256i accepted = _mm256_and_si256(_mm256_cmpgt_epi64(less, minusOne), _mm256_cmpgt_epi64(limit, less));
        const int mask = _mm256_movemask_pd(_mm256_castsi256_pd(accepted));
        // The second states back as they were drawn (the i stay centred).
        const __m256i drawn = _mm256_xor_si256(centred, _mm256_slli_epi64(half, 32));
        const __m256i halves = _mm256_permutevar8x32_epi32(
            drawn, _mm256_load_si256(reinterpret_cast<const __m256i*>(packing.halves[mask])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(i + kept), _mm256_castsi256_si128(halves));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(second + kept), _mm256_extracti128_si256(halves, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(n + kept),
                            _mm256_permutevar8x32_epi32(sums, _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                                  packing.sums[mask]))));
        kept += __builtin_popcount(static_cast<unsigned>(mask));
    }
    return kept;
}

// LevelsFrom(c, a, 0, count, waiting, 0), four channels at a time with the same operations
// on each.
int LevelsAvx2(std::uint8_t* c, const double* a, int count, int* waiting)
{
    const __m256d zero = _mm256_setzero_pd();
    int left = 0;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        std::int32_t bytes;
        std::memcpy(&bytes, c + k, 4);
        const __m256d channel = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
        const __m256d deviate = _mm256_loadu_pd(a + k);
        const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), deviate);
        const __m256d y = _mm256_add_pd(_mm256_add_pd(channel, deviate), _mm256_set1_pd(1024.5));
        const __m256d whole = _mm256_floor_pd(y);  // y > 0 where it is used
        const __m256d fraction = _mm256_sub_pd(y, whole);
        const __m256d margin = _mm256_add_pd(_mm256_mul_pd(size, _mm256_set1_pd(0x1p-40)), _mm256_set1_pd(0x1p-36));
        const __m256d near = _mm256_or_pd(_mm256_cmp_pd(fraction, margin, _CMP_LT_OQ),
                                          _mm256_cmp_pd(fraction, _mm256_sub_pd(_mm256_set1_pd(1.0), margin), _CMP_GT_OQ));
        const __m256d inRange = _mm256_cmp_pd(size, _mm256_set1_pd(1000.0), _CMP_LE_OQ);
        const __m256d wait = _mm256_or_pd(_mm256_and_pd(inRange, near), _mm256_cmp_pd(deviate, deviate, _CMP_UNORD_Q));
        const __m256d clamped =
            _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(whole, _mm256_set1_pd(1024.0)), zero), _mm256_set1_pd(255.0));
        const __m256d beyond = _mm256_and_pd(_mm256_cmp_pd(deviate, zero, _CMP_GT_OQ), _mm256_set1_pd(255.0));
        const __m256d level = _mm256_blendv_pd(_mm256_blendv_pd(beyond, clamped, inRange), channel, wait);
        const __m128i words = _mm256_cvttpd_epi32(level);
        bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(words, words), words));
        std::memcpy(c + k, &bytes, 4);
        for (int mask = _mm256_movemask_pd(wait); mask != 0; mask &= mask - 1)
            waiting[left++] = k + __builtin_ctz(static_cast<unsigned>(mask));
    }
    return LevelsFrom(c, a, k, count, waiting, left);
}
VIREO_TARGET_END

VIREO_TARGET_BEGIN("avx2,fma,avx512f,avx512bw")
VIREO_AVX512_WARNINGS_BEGIN
// The eight-lane logarithm of libmvec, as close to ln as the four-lane one.
extern "C" __m512d _ZGVeN8v_log(__m512d);

// ApproximateDeviatesAvx2 eight lanes at a time, with the same operations but for the
// logarithm.
void ApproximateDeviatesAvx512(double sigma, const std::int32_t* i, const std::uint64_t* n, int count, double* out)
{
    const __m512d two52 = _mm512_set1_pd(0x1p52);
    const __m512i two52Bits = _mm512_castpd_si512(two52);
    auto toDouble = [&](__m512i v) { return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(v, two52Bits)), two52); };
    for (int k = 0; k < count; k += 8) {
        const __m512i m = _mm512_loadu_si512(n + k);
        const __m512d high = _mm512_mul_pd(toDouble(_mm512_srli_epi64(m, 32)), _mm512_set1_pd(0x1p32));
        const __m512d low = toDouble(_mm512_and_si512(m, _mm512_set1_epi64(0xFFFFFFFF)));
        const __m512d d = _mm512_add_pd(high, low);
        const __m512d rest = _mm512_add_pd(_mm512_sub_pd(high, d), low);
        const __m512d s = _mm512_mul_pd(d, _mm512_set1_pd(0x1p-62));
        const __m512d inverse = _mm512_div_pd(_mm512_set1_pd(1.0), s);
        const __m512d lnS = _mm512_add_pd(_ZGVeN8v_log(s),
                                          _mm512_mul_pd(_mm512_mul_pd(rest, _mm512_set1_pd(0x1p-62)), inverse));
        const __m512d u = _mm512_mul_pd(_mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(i + k))),
                                        _mm512_set1_pd(0x1p-31));
        const __m512d root = _mm512_sqrt_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(-2.0), lnS), inverse));
        _mm512_storeu_pd(out + k, _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(sigma), u), root));
    }
}

// DrawBlockAvx2 eight pairs at a time, packing the kept ones by compression; whole vectors
// of eight are written.
int DrawBlockAvx512(std::uint32_t next, const std::uint32_t* multiplier, const std::uint32_t* increment, int draws,
                    std::int32_t* i, std::uint64_t* n, std::uint32_t* second)
{
    const __m512i state = _mm512_set1_epi32(static_cast<int>(next));
    const __m512i half = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    const __m512i limit = _mm512_set1_epi64((std::int64_t(1) << 62) - 1);
    int kept = 0;
    for (int k = 0; k < draws; k += 16) {
        const __m512i states = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_loadu_si512(multiplier + k), state),
                                                _mm512_loadu_si512(increment + k));
        const __m512i centred = _mm512_xor_si512(states, half);  // [i0 j0 i1 j1 ...] as signed lanes
        const __m512i sums = _mm512_add_epi64(
            _mm512_mul_epi32(centred, centred),
            _mm512_mul_epi32(_mm512_srli_epi64(centred, 32), _mm512_srli_epi64(centred, 32)));
        // 0 < s < 1: sum - 1 < 2^62 - 1 as unsigned numbers.
        const unsigned mask = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(sums, _mm512_set1_epi64(1)), limit);
        // The kept pairs packed as 64-bit lanes, i low (centred) and the second state high
        // (back as it was drawn).
        const __m512i pairs =
            _mm512_maskz_compress_epi64(__mmask8(mask), _mm512_xor_si512(centred, _mm512_slli_epi64(half, 32)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(i + kept), _mm512_cvtepi64_epi32(pairs));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second + kept),
                            _mm512_cvtepi64_epi32(_mm512_srli_epi64(pairs, 32)));
        _mm512_storeu_si512(n + kept, _mm512_maskz_compress_epi64(__mmask8(mask), sums));
        kept += __builtin_popcount(mask);
    }
    return kept;
}

// LevelsAvx2 eight channels at a time, with the same operations.
int LevelsAvx512(std::uint8_t* c, const double* a, int count, int* waiting)
{
    const __m512d zero = _mm512_setzero_pd();
    int left = 0;
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512d channel =
            _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k))));
        const __m512d deviate = _mm512_loadu_pd(a + k);
        const __m512d size = _mm512_abs_pd(deviate);
        const __m512d y = _mm512_add_pd(_mm512_add_pd(channel, deviate), _mm512_set1_pd(1024.5));
        const __m512d whole = _mm512_roundscale_pd(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512d fraction = _mm512_sub_pd(y, whole);
        const __m512d margin = _mm512_add_pd(_mm512_mul_pd(size, _mm512_set1_pd(0x1p-40)), _mm512_set1_pd(0x1p-36));
        const __mmask8 near =
            _mm512_cmp_pd_mask(fraction, margin, _CMP_LT_OQ) |
            _mm512_cmp_pd_mask(fraction, _mm512_sub_pd(_mm512_set1_pd(1.0), margin), _CMP_GT_OQ);
        const __mmask8 inRange = _mm512_cmp_pd_mask(size, _mm512_set1_pd(1000.0), _CMP_LE_OQ);
        const __mmask8 wait = (inRange & near) | _mm512_cmp_pd_mask(deviate, deviate, _CMP_UNORD_Q);
        const __m512d clamped =
            _mm512_min_pd(_mm512_max_pd(_mm512_sub_pd(whole, _mm512_set1_pd(1024.0)), zero), _mm512_set1_pd(255.0));
        const __m512d beyond = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(deviate, zero, _CMP_GT_OQ), _mm512_set1_pd(255.0));
        const __m512d level = _mm512_mask_blend_pd(wait, _mm512_mask_blend_pd(inRange, beyond, clamped), channel);
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_zextsi256_si512(_mm512_cvttpd_epi32(level)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + k), bytes);
        for (unsigned mask = wait; mask != 0; mask &= mask - 1)
            waiting[left++] = k + __builtin_ctz(mask);
    }
    return LevelsFrom(c, a, k, count, waiting, left);
}
// ReverseTriplesFrom(a, 0, triples, out) eight triples at a time: a permutation of three
// vectors of a, each taken from two of them (the middle one also from a third).
void ReverseTriplesAvx512(const double* a, int triples, double* out)
{
    const __m512i first = _mm512_setr_epi64(2, 1, 0, 5, 4, 3, 8, 7);
    const __m512i middle = _mm512_setr_epi64(0, 3, 2, 1, 6, 5, 4, 9);  // lane 0 is a[6], below
    const __m512i last = _mm512_setr_epi64(8, 7, 12, 11, 10, 15, 14, 13);
    int k = 0;
    for (; k + 8 <= triples; k += 8) {
        const double* from = a + 3 * k;
        const __m512d a0 = _mm512_loadu_pd(from), a1 = _mm512_loadu_pd(from + 8), a2 = _mm512_loadu_pd(from + 16);
        _mm512_storeu_pd(out + 3 * k, _mm512_permutex2var_pd(a0, first, a1));
        _mm512_storeu_pd(out + 3 * k + 8,
                         _mm512_mask_permutexvar_pd(_mm512_permutex2var_pd(a1, middle, a2), 1, _mm512_set1_epi64(6), a0));
        _mm512_storeu_pd(out + 3 * k + 16, _mm512_permutex2var_pd(a1, last, a2));
    }
    ReverseTriplesFrom(a, k, triples, out);
}
VIREO_AVX512_WARNINGS_END
VIREO_TARGET_END
#endif // VIREO_X86_KERNELS

void ApproximateDeviates(double sigma, const std::int32_t* i, const std::uint64_t* n, int count, double* out)
{
#if VIREO_X86_KERNELS
    if (simd::Avx512())
        return ApproximateDeviatesAvx512(sigma, i, n, count, out);
    if (simd::Avx2())
        return ApproximateDeviatesAvx2(sigma, i, n, count, out);
#endif
    for (int k = 0; k < count; ++k)
        out[k] = ApproximateDeviate(sigma, i[k], n[k]);
}

void ReverseTriples(const double* a, int triples, double* out)
{
#if VIREO_X86_KERNELS
    if (simd::Avx512())
        return ReverseTriplesAvx512(a, triples, out);
#endif
    ReverseTriplesFrom(a, 0, triples, out);
}

int Levels(std::uint8_t* c, const double* a, int count, int* waiting)
{
#if VIREO_X86_KERNELS
    if (simd::Avx512())
        return LevelsAvx512(c, a, count, waiting);
    if (simd::Avx2())
        return LevelsAvx2(c, a, count, waiting);
#endif
    return LevelsFrom(c, a, 0, count, waiting, 0);
}

// The deviates of an operation, drawn in blocks: a block's states come from the state before
// it by jump-ahead (state k of the block is A_k x state + C_k), its pairs are tested in
// integers, and the deviates of the pairs kept are approximated four or eight at a time. A pair
// (u, v) of the polar method is (i, j) / 2^31 with i, j the states less 2^31, so that
// s = (i^2 + j^2) / 2^62 is exact in extended precision, and s < 1, s != 0 are tests of
// the integer i^2 + j^2. Pairs drawn beyond the last deviate used are not taken: the
// program's generator is left at the second state of the last pair used.
class DeviateStream {
public:
    // The most deviates one Take hands out.
    static constexpr int MaxTake = 768;

    explicit DeviateStream(double sigma)
        : sigma_(sigma), next_(RandomSeed()), used_(next_), pairs_(std::make_unique<PairBuffers>())
    {
    }
    ~DeviateStream() { SetRandomSeed(used_); }
    DeviateStream(const DeviateStream&) = delete;
    DeviateStream& operator=(const DeviateStream&) = delete;

    // The approximations of the next count deviates, in order; they count as used.
    const double* Take(int count)
    {
        while (count_ - taken_ < count)
            Draw();
        base_ = taken_;
        taken_ += count;
        if (count > 0)
            used_ = pairs_->state[std::size_t(taken_ - 1)];
        return pairs_->approximation.data() + base_;
    }

    // The channel's value plus deviate k of the last Take, by AddDeviate on the exact deviate.
    std::uint8_t AddExact(std::uint8_t c, int k) const
    {
        const std::size_t at = std::size_t(base_ + k);
        const PolarPair pair{static_cast<long double>(pairs_->i[at]) * 0x1p-31L,
                             static_cast<long double>(pairs_->n[at]) * 0x1p-62L};
        return AddDeviate(c, ExactDeviate(sigma_, pair));
    }

private:
    static constexpr int Draws = 256;  // a block: Draws / 2 pairs
    static constexpr int Pairs = Draws / 2;
    // Fewer than MaxTake pairs waiting, a block's more, and a vector's lanes beyond them.
    static constexpr std::size_t Capacity = MaxTake + Pairs + 8;

    struct Jumps {
        std::array<std::uint32_t, Draws> multiplier, increment;
    };
    static const Jumps& JumpTable()
    {
        static const Jumps j = [] {
            Jumps t;
            std::uint32_t m = 1, c = 0;
            for (int k = 0; k < Draws; ++k) {
                m *= 134775813u;
                c = c * 134775813u + 1u;
                t.multiplier[std::size_t(k)] = m;
                t.increment[std::size_t(k)] = c;
            }
            return t;
        }();
        return j;
    }

    // The pairs kept and not yet taken, from taken_ to count_: i, n = i^2 + j^2, the
    // pair's second state and the approximate deviate.
    struct PairBuffers {
        std::array<std::int32_t, Capacity> i{};
        std::array<std::uint64_t, Capacity> n{};
        std::array<std::uint32_t, Capacity> state{};
        std::array<double, Capacity> approximation{};
    };

    // Moves the pairs not taken to the front and adds a block's pairs after them.
    void Draw()
    {
        PairBuffers& p = *pairs_;
        if (taken_ > 0) {
            const std::size_t from = std::size_t(taken_), left = std::size_t(count_ - taken_);
            std::memmove(p.i.data(), p.i.data() + from, left * sizeof p.i[0]);
            std::memmove(p.n.data(), p.n.data() + from, left * sizeof p.n[0]);
            std::memmove(p.state.data(), p.state.data() + from, left * sizeof p.state[0]);
            std::memmove(p.approximation.data(), p.approximation.data() + from, left * sizeof p.approximation[0]);
            count_ -= taken_;
            taken_ = 0;
        }
        const std::size_t at = std::size_t(count_);
        const int kept = DrawBlock(p.i.data() + at, p.n.data() + at, p.state.data() + at);
        ApproximateDeviates(sigma_, p.i.data() + at, p.n.data() + at, kept, p.approximation.data() + at);
        count_ += kept;
    }

    // One block's pairs after next_, the kept ones written from i, n and state on.
    int DrawBlock(std::int32_t* i, std::uint64_t* n, std::uint32_t* state)
    {
        const Jumps& jumps = JumpTable();
#if VIREO_X86_KERNELS
        if (simd::Avx2()) {
            const int kept =
                simd::Avx512()
                    ? DrawBlockAvx512(next_, jumps.multiplier.data(), jumps.increment.data(), Draws, i, n, state)
                    : DrawBlockAvx2(next_, jumps.multiplier.data(), jumps.increment.data(), Draws, i, n, state);
            next_ = jumps.multiplier[Draws - 1] * next_ + jumps.increment[Draws - 1];
            return kept;
        }
#endif
        std::array<std::uint32_t, Draws> states;
        for (int k = 0; k < Draws; ++k)
            states[std::size_t(k)] = jumps.multiplier[std::size_t(k)] * next_ + jumps.increment[std::size_t(k)];
        next_ = states[Draws - 1];
        int kept = 0;
        for (int p = 0; p < Pairs; ++p) {
            const auto centred = [&](int k) {
                return static_cast<std::int64_t>(static_cast<std::int32_t>(states[std::size_t(k)] ^ 0x80000000u));
            };
            const std::int64_t ci = centred(2 * p);
            const std::int64_t cj = centred(2 * p + 1);
            const auto sum = static_cast<std::uint64_t>(ci * ci + cj * cj);
            i[kept] = static_cast<std::int32_t>(ci);
            n[kept] = sum;
            state[kept] = states[std::size_t(2 * p + 1)];
            kept += sum - 1 < (std::uint64_t(1) << 62) - 1;  // 0 < s < 1
        }
        return kept;
    }

    double sigma_;
    std::uint32_t next_;  // the state after the block drawn last
    std::uint32_t used_;  // the state after the pair of the last deviate used
    int count_ = 0, taken_ = 0, base_ = 0;
    std::unique_ptr<PairBuffers> pairs_;
};

} // namespace

double GaussianDeviate(double sigma)
{
    Generator g;
    return ExactDeviate(sigma, NextPair(g));
}

std::uint8_t AddDeviate(std::uint8_t c, double n)
{
    // round(c + n), halves to even, clamped; the sum is a real number, not a rounded double:
    // with k = floor(n), n lies in [k, k + 1), and k + 0.5 is exact.
    if (std::isnan(n))
        return c;  // a NaN sigma: the channel keeps its value
    if (!(std::fabs(n) < 1024.0))
        return n > 0 ? 255 : 0;
    const double k = std::floor(n);
    auto v = static_cast<std::int64_t>(c) + static_cast<std::int64_t>(k);
    if (n > k + 0.5 || (n == k + 0.5 && (v & 1) != 0))
        ++v;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

std::uint8_t RandomLevel()
{
    Generator g;
    return LevelOf(g.Next());
}

namespace {

constexpr TChannelMode kUniformModes[] = {ChannelAchromatic, ChannelColor, ChannelRed,
                                          ChannelGreen,      ChannelBlue,  ChannelColor2};
// Gaussian and impulsive noise have no use for a second colour mode.
constexpr TChannelMode kOtherModes[] = {ChannelAchromatic, ChannelColor, ChannelRed, ChannelGreen, ChannelBlue};

} // namespace

std::span<const TChannelMode> ChannelModesOf(int model)
{
    switch (model) {
    case NoiseUniform: return kUniformModes;
    case NoiseGaussian:
    case NoiseImpulsive: return kOtherModes;
    default: return {};
    }
}

bool ChannelModeApplies(int model, std::int32_t mode)
{
    const auto modes = ChannelModesOf(model);
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

const char* NoiseModelName(int model)
{
    switch (model) {
    case NoiseUniform: return "Uniform noise";
    case NoiseGaussian: return "Gaussian noise";
    case NoiseImpulsive: return "Impulsive noise";
    case NoiseImpulsive2: return "Second impulsive noise";
    default: return "Unknown noise";
    }
}

const char* ChannelModeName(std::int32_t mode)
{
    switch (mode) {
    case ChannelAchromatic: return "achromatic";
    case ChannelColor: return "colour";
    case ChannelRed: return "red";
    case ChannelGreen: return "green";
    case ChannelBlue: return "blue";
    case ChannelColor2: return "colour, three values";
    default: return "unknown mode";
    }
}

namespace {

// Refuses what the model cannot use, before anything is drawn.
void RequireNoiseInputs(const TImageRows& image, int model, std::int32_t mode)
{
    RequireColourImage(image, NoiseModelName(model));
    if (model != NoiseImpulsive2 && !ChannelModeApplies(model, mode)) {
        const auto modes = ChannelModesOf(model);
        throw EEngineError(std::string(NoiseModelName(model)) + " has no channel mode " + std::to_string(mode) +
                           ": its modes are " + std::to_string(modes.front()) + " to " +
                           std::to_string(modes.back()) + ".");
    }
}

using Channel = std::uint8_t TRGBTriple::*;

// The one channel of the single-channel modes.
Channel ChannelOfMode(std::int32_t mode)
{
    return mode == ChannelRed     ? &TRGBTriple::rgbtRed
           : mode == ChannelGreen ? &TRGBTriple::rgbtGreen
                                  : &TRGBTriple::rgbtBlue;
}

void SetAll(TRGBTriple& p, std::uint8_t v) { p.rgbtRed = p.rgbtGreen = p.rgbtBlue = v; }

// Runs perPixel on every pixel of the rectangle clipped to the image, rows top to bottom.
template <class PerPixel>
void ForEachPixel(TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  PerPixel perPixel)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image.Width() - 1);
    y2 = std::min(y2, image.Height() - 1);
    for (std::int32_t y = y1; y <= y2; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        for (std::int32_t x = x1; x <= x2; ++x)
            perPixel(row[x]);
    }
}

// Runs perRun on the rectangle clipped to the image, rows top to bottom, each row in runs of
// at most runPixels pixels from left to right: perRun(first pixel, pixels).
template <class PerRun>
void ForEachRun(TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                int runPixels, PerRun perRun)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image.Width() - 1);
    y2 = std::min(y2, image.Height() - 1);
    for (std::int32_t y = y1; y <= y2; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        for (std::int32_t x = x1; x <= x2; x += runPixels)
            perRun(row + x, static_cast<int>(std::min<std::int64_t>(runPixels, std::int64_t(x2) - x + 1)));
    }
}

// The tests of the models on a value U = state / 2^32 as tests on the state, which scaling
// by 2^32 (exact in extended precision) turns into integer comparisons: U < x exactly when
// state < StatesBelow(x), U > x exactly when state >= StatesAbove(x). A NaN bound passes
// no state, as the comparison with it fails.
std::int64_t StatesBelow(long double x)
{
    if (std::isnan(x))
        return 0;
    return static_cast<std::int64_t>(std::ceil(std::clamp(x * 0x1p32L, 0.0L, 0x1p32L)));
}

std::int64_t StatesAbove(long double x)
{
    if (std::isnan(x))
        return std::int64_t(1) << 32;
    return static_cast<std::int64_t>(std::floor(std::clamp(x * 0x1p32L, -1.0L, 0x1p32L))) + 1;
}

} // namespace

void TImageEnProcColor::AddUniformNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                            double P, std::int32_t Mode)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseUniform, Mode);
    RequireNumber(P, "The probability P");
    Generator g;
    const std::int64_t hitBelow = StatesBelow(P);
    auto hit = [&] { return g.Next() < hitBelow; };
    auto level = [&] { return LevelOf(g.Next()); };
    switch (Mode) {
    case ChannelAchromatic:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            if (hit())
                SetAll(p, level());
        });
        break;
    case ChannelColor:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const bool red = hit();
            const bool green = hit();
            const bool blue = hit();
            if (red)
                p.rgbtRed = level();
            if (green)
                p.rgbtGreen = level();
            if (blue)
                p.rgbtBlue = level();
        });
        break;
    case ChannelRed:
    case ChannelGreen:
    case ChannelBlue: {
        const Channel channel = ChannelOfMode(Mode);
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            if (hit())
                p.*channel = level();
        });
        break;
    }
    case ChannelColor2:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            if (hit()) {
                p.rgbtRed = level();
                p.rgbtGreen = level();
                p.rgbtBlue = level();
            }
        });
        break;
    default: break;  // refused above
    }
    CompleteOperation(host_, "Uniform Noise");
}

void TImageEnProcColor::AddUniformNoise(std::int32_t Mode, double P)
{
    AddUniformNoiseRect(0, 0, LastColumn(), LastRow(), P, Mode);
}

void TImageEnProcColor::AddGaussianNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                             double Sigma, std::int32_t Mode)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseGaussian, Mode);
    RequireNumber(Sigma, "Sigma");
    DeviateStream deviates(Sigma);
    // A run's approximate deviates in the order of its bytes (or channels), and the positions
    // that wait for the exact deviate.
    constexpr int RunPixels = DeviateStream::MaxTake / 3;
    std::vector<double> spread(DeviateStream::MaxTake);
    std::vector<int> waiting(DeviateStream::MaxTake);
    std::array<std::uint8_t, RunPixels> values;
    ForEachRun(image, x1, y1, x2, y2, RunPixels, [&](TRGBTriple* pixels, int count) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(pixels);
        switch (Mode) {
        case ChannelAchromatic: {
            // One deviate a pixel, for its three channels.
            const double* a = deviates.Take(count);
            for (int x = 0; x < count; ++x)
                spread[std::size_t(3 * x)] = spread[std::size_t(3 * x + 1)] = spread[std::size_t(3 * x + 2)] = a[x];
            const int left = Levels(bytes, spread.data(), 3 * count, waiting.data());
            for (int k = 0; k < left; ++k) {
                const int at = waiting[std::size_t(k)];
                bytes[at] = deviates.AddExact(bytes[at], at / 3);
            }
            break;
        }
        case ChannelColor: {
            // Red, green and blue draw in that order; the bytes are blue, green, red.
            ReverseTriples(deviates.Take(3 * count), count, spread.data());
            const int left = Levels(bytes, spread.data(), 3 * count, waiting.data());
            for (int k = 0; k < left; ++k) {
                const int at = waiting[std::size_t(k)];
                bytes[at] = deviates.AddExact(bytes[at], at - at % 3 + 2 - at % 3);
            }
            break;
        }
        case ChannelRed:
        case ChannelGreen:
        case ChannelBlue: {
            const Channel channel = ChannelOfMode(Mode);
            const double* a = deviates.Take(count);
            for (int x = 0; x < count; ++x)
                values[std::size_t(x)] = pixels[x].*channel;
            const int left = Levels(values.data(), a, count, waiting.data());
            for (int k = 0; k < left; ++k) {
                const int at = waiting[std::size_t(k)];
                values[std::size_t(at)] = deviates.AddExact(values[std::size_t(at)], at);
            }
            for (int x = 0; x < count; ++x)
                pixels[x].*channel = values[std::size_t(x)];
            break;
        }
        default: break;  // refused above
        }
    });
    CompleteOperation(host_, "Gaussian Noise");
}

void TImageEnProcColor::AddGaussianNoise(std::int32_t Mode, double Sigma)
{
    AddGaussianNoiseRect(0, 0, LastColumn(), LastRow(), Sigma, Mode);
}

void TImageEnProcColor::AddImpulsiveNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                              double PWhite, double PBlack, std::int32_t Mode)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseImpulsive, Mode);
    RequireNumber(PWhite, "The probability of white");
    RequireNumber(PBlack, "The probability of black");
    // White is tested first and black second, so with PWhite + PBlack > 1 a value that
    // passes both ends black.
    const long double blackAbove = 1.0L - PBlack;
    const std::int64_t whiteBelow = StatesBelow(PWhite);
    const std::int64_t blackFrom = StatesAbove(blackAbove);
    Generator g;
    auto impulse = [&](std::uint8_t& c, std::uint32_t state) {
        c = state < whiteBelow ? 255 : c;
        c = state >= blackFrom ? 0 : c;
    };
    switch (Mode) {
    case ChannelAchromatic:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const std::uint32_t t = g.Next();
            impulse(p.rgbtRed, t);
            impulse(p.rgbtGreen, t);
            impulse(p.rgbtBlue, t);
        });
        break;
    case ChannelColor:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const std::uint32_t tRed = g.Next();
            const std::uint32_t tGreen = g.Next();
            const std::uint32_t tBlue = g.Next();
            impulse(p.rgbtRed, tRed);
            impulse(p.rgbtGreen, tGreen);
            impulse(p.rgbtBlue, tBlue);
        });
        break;
    case ChannelRed:
    case ChannelGreen:
    case ChannelBlue: {
        const Channel channel = ChannelOfMode(Mode);
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) { impulse(p.*channel, g.Next()); });
        break;
    }
    default: break;  // refused above
    }
    CompleteOperation(host_, "Impulsive Noise");
}

void TImageEnProcColor::AddImpulsiveNoise(std::int32_t Mode, double PWhite, double PBlack)
{
    AddImpulsiveNoiseRect(0, 0, LastColumn(), LastRow(), PWhite, PBlack, Mode);
}

void TImageEnProcColor::AddImpulsiveNoise2Rect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                               double P, double P1, double P2, double P3)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseImpulsive2, ChannelAchromatic);
    for (const auto& [value, name] : {std::pair{P, "The probability P"}, std::pair{P1, "The share P1"},
                                      std::pair{P2, "The share P2"}, std::pair{P3, "The share P3"}})
        RequireNumber(value, name);
    // Bands of the one draw per pixel: red alone, green alone, blue alone, then the whole
    // pixel up to P. P1 + P2 + P3 is not required to stay at or below 1.
    const long double redBelow = static_cast<long double>(P) * P1;
    const long double greenBelow = static_cast<long double>(P) * (static_cast<long double>(P1) + P2);
    const long double blueBelow = static_cast<long double>(P) * (static_cast<long double>(P1) + P2 + P3);
    const std::int64_t red = StatesBelow(redBelow);
    const std::int64_t green = StatesBelow(greenBelow);
    const std::int64_t blue = StatesBelow(blueBelow);
    const std::int64_t any = StatesBelow(P);
    Generator g;
    // One fresh draw: 255 below 0.5, else 0 (RandomChance(0.5)).
    auto extreme = [&]() -> std::uint8_t { return g.Next() < 0x80000000u ? 255 : 0; };
    ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
        const std::uint32_t t = g.Next();
        if (t < red)
            p.rgbtRed = extreme();
        else if (t < green)
            p.rgbtGreen = extreme();
        else if (t < blue)
            p.rgbtBlue = extreme();
        else if (t < any)
            SetAll(p, extreme());
    });
    CompleteOperation(host_, "Impulsive Noise");
}

void TImageEnProcColor::AddImpulsiveNoise2(double P, double P1, double P2, double P3)
{
    AddImpulsiveNoise2Rect(0, 0, LastColumn(), LastRow(), P, P1, P2, P3);
}

} // namespace vireo
