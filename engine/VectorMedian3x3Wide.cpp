// The fast 3 x 3 filters for L1, L2, Lmax and Canberra on AVX2 (and, in
// VectorMedian3x3Wide512.cpp, AVX-512), along the image rows.
//
// A window's nine pixels are numbered column by column (w0..w2 the left column top to
// bottom); its sums s_i = D(w_i, w_0) + .. + D(w_i, w_8), the least wins, the lowest number
// among equal least sums. Any two pixels of a window lie within two columns and two rows of
// each other, and every such pair is one of twelve offsets seen from its upper (or, within a
// row, its left) pixel:
//   (1, 0) (2, 0), (-2..2, 1), (-2..2, 2).
// So each pixel's distances to its twelve neighbours at those offsets are worked out once, as
// twelve distance planes of its row, and every window takes the 72 terms of its nine sums from
// the planes of its three rows: 12 distances a pixel instead of 36 a window.
//
// A thread takes a run of rows in blocks of columns. Each source row of the block is turned
// once into planes (16-bit or single-precision red, green and blue, with the black margin and
// some zeros beyond it); its distance planes follow as soon as the two rows below it are
// there. Five rows of planes and three rows of distances are kept in rings. Each output row is
// then worked out 16 (integer norms) or 8 (floating norms) pixels at a time, twice as many
// with AVX-512: the nine sums (each distance loaded once for both sums that take it), the
// least in a tree of compare and blend (the lower window number wins a tie), the chosen
// pixels blended from the planes and stored back as 24-bit pixels with byte shuffles.
//
// Each norm gives the baseline rows' choice (VectorMedianFilter3x3.cpp) bit for bit:
//   L1, Lmax   16-bit lanes; the sums are exact (at most 8 x 765).
//   L2         single precision like the baseline: the squared distance is an exact integer
//              below 2^24, its single-precision square root equals the baseline's single
//              value of DistL2 for every possible integer (checked once: Avx2L2Exact), and
//              each sum adds its eight terms in the order j = 0..8, rounding to single at every
//              step, as the baseline does.
//   Canberra   the baseline's sums are doubles of distances worked out in extended precision,
//              which no vector unit has. The lanes rank near sums instead. The planes hold each
//              channel value + 1/2, so that a term |u - v| / (u + v + 1) is |n| / t with n and
//              t a difference and a sum of two planes, both exact. A distance puts its three
//              terms over one denominator and divides once: t_r t_g, t_r t_b and t_g t_b are
//              exact (below 2^18), the numerator |n_r| t_g t_b + |n_g| t_r t_b + |n_b| t_r t_g
//              is rounded three times, the denominator t_r t_g t_b once and the quotient once,
//              so a distance lies within 5 x 2^-24 of its value, and a near sum (eight distances
//              added in pairs) within 8 x 2^-24 of the baseline's double sum: two near sums keep
//              the baseline's order unless they lie within 16 x 2^-24 (2^-20) of each other.
//              The least near sum then belongs to the baseline's choice unless another window
//              pixel of another colour has a near sum within 2^-19 of it (pixels of the same
//              colour have equal sums in the baseline, and the lowest number wins among them in
//              both); such a pixel (one in two thousand to one in twenty thousand on
//              photographs, noisy or not) is worked out again with the baseline's own distances
//              and sums. Three divisions a distance, or an approximate reciprocal and a Newton
//              step a term with a bound of 2^-15, cost more here.
//
// The rows are written once (VectorMedian3x3Lanes.h) over a small set of vector operations,
// struct Isa, which this file gives for AVX2.
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"

#if VIREO_X86_KERNELS
#include <immintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vireo {

std::uint8_t* ThreadScratch3x3(std::size_t bytes)
{
    // Kept by the thread from one run of rows to the next; 64-byte aligned, so that planes
    // whose rows are whole vectors apart start on cache lines (a vector load across two lines
    // costs two).
    constexpr std::size_t Line = 64;
    thread_local std::vector<std::uint8_t> scratch;
    if (scratch.size() < bytes + Line)
        scratch.resize(bytes + Line);
    const auto address = reinterpret_cast<std::uintptr_t>(scratch.data());
    return scratch.data() + (Line - address % Line) % Line;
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

} // namespace vireo

#if VIREO_X86_KERNELS
VIREO_TARGET_BEGIN("avx2,fma")

namespace vireo {

namespace {

// 16 pixels of three channels into 24-bit pixels (VectorMedian3x3Lanes.h).
inline void Join(const __m128i ch[3], std::uint8_t* p);

struct Isa {
    // Neighbours are read from one element on: a shift across the two halves of a vector
    // costs two instructions here.
    static constexpr bool ShiftAcrossVector = false;

    // 16-bit lanes.
    using I = __m256i;
    static constexpr int IntLanes = 16;
    static I LoadI(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void StoreI(std::int16_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static I SubI(I a, I b) { return _mm256_sub_epi16(a, b); }
    // Not here (see ShiftAcrossVector).
    template <int shift>
    static I ShiftI(I lo, I hi) = delete;
    static I AbsI(I a) { return _mm256_abs_epi16(a); }
    static I AddI(I a, I b) { return _mm256_add_epi16(a, b); }
    static I MaxI(I a, I b) { return _mm256_max_epi16(a, b); }
    static I MinI(I a, I b) { return _mm256_min_epi16(a, b); }
    static I GreaterI(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
    // b in the lanes of m, a elsewhere.
    static I SelectI(I m, I a, I b) { return _mm256_blendv_epi8(a, b, m); }
    // `count` (at most 16) pixels of channels ch (blue, green, red) as 24-bit pixels at p.
    static void StorePixels(const I ch[3], std::uint8_t* p, int count)
    {
        __m128i bytes[3];
        for (int c = 0; c < 3; ++c)
            bytes[c] = _mm_packus_epi16(_mm256_castsi256_si128(ch[c]), _mm256_extracti128_si256(ch[c], 1));
        if (count == 16)
            return Join(bytes, p);
        alignas(16) std::uint8_t tail[48];
        Join(bytes, tail);
        std::memcpy(p, tail, std::size_t(3 * count));
    }

    // Single-precision lanes, and the same lanes as 32-bit pixels.
    using F = __m256;
    using B = __m256i;
    using M = __m256i;
    static constexpr int FloatLanes = 8;
    static F LoadF(const float* p) { return _mm256_loadu_ps(p); }
    static void StoreF(float* p, F v) { _mm256_storeu_ps(p, v); }
    static F SetF(float v) { return _mm256_set1_ps(v); }
    static F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    static F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    template <int shift>
    static F ShiftF(F lo, F hi) = delete;
    static F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static F FmaddF(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    static F SqrtF(F a) { return _mm256_sqrt_ps(a); }
    static F AbsF(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    // a where a < b, else b.
    static F MinF(F a, F b) { return _mm256_min_ps(a, b); }
    static B LoadB(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static void StoreB(void* p, B v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    static M LessF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static M LessEqualF(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LE_OQ)); }
    // The lanes of m where a and b differ.
    static M DifferWhere(M m, B a, B b) { return _mm256_andnot_si256(_mm256_cmpeq_epi32(a, b), m); }
    static M OrLanes(M a, M b) { return _mm256_or_si256(a, b); }
    static unsigned LaneBits(M m) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    static B SelectB(M m, B a, B b) { return _mm256_blendv_epi8(a, b, m); }
    // `count` (at most 8) pixels of 24 bits (the low three bytes of each lane) at p.
    static void StorePixels24(B pixels, std::uint8_t* p, int count)
    {
        const __m256i squeezed = _mm256_shuffle_epi8(
            pixels, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                     10, 12, 13, 14, -1, -1, -1, -1));
        const __m256i together = _mm256_permutevar8x32_epi32(squeezed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        alignas(32) std::uint8_t tail[32];
        std::uint8_t* to = count == 8 ? p : tail;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(together));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(together, 1));
        if (count < 8)
            std::memcpy(p, tail, std::size_t(3 * count));
    }
};

#include "VectorMedian3x3Lanes.h"

} // namespace

void Avx2Fast3x3Rows(std::uint8_t norm, const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    NormRows(norm, pass, yBegin, yEnd);
}

} // namespace vireo

VIREO_TARGET_END
#endif // VIREO_X86_KERNELS
