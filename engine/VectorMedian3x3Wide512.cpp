// The fast 3 x 3 filters on AVX-512 (foundation and byte/word instructions): the rows of
// VectorMedian3x3Lanes.h over 32 (integer norms) or 16 (floating norms) lanes, with the AVX2
// rows' results; how they work is written at the top of VectorMedian3x3Wide.cpp.
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"

#if VIREO_X86_KERNELS

#include <immintrin.h>

#include <cstring>

VIREO_TARGET_BEGIN("avx2,fma,avx512f,avx512bw")
VIREO_AVX512_WARNINGS_BEGIN

namespace vireo {

namespace {

// 16 pixels of three channels into 24-bit pixels (VectorMedian3x3Lanes.h).
inline void Join(const __m128i ch[3], std::uint8_t* p);

struct Isa {
    // Neighbours are shifted out of whole vectors (Neighbours in VectorMedian3x3Lanes.h).
    static constexpr bool ShiftAcrossVector = true;

    // 16-bit lanes.
    using I = __m512i;
    static constexpr int IntLanes = 32;
    static I LoadI(const std::int16_t* p) { return _mm512_loadu_si512(p); }
    static void StoreI(std::int16_t* p, I v) { _mm512_storeu_si512(p, v); }
    static I SubI(I a, I b) { return _mm512_sub_epi16(a, b); }
    // Lanes shift..shift + 31 of lo followed by hi.
    template <int shift>
    static I ShiftI(I lo, I hi)
    {
        static constexpr struct Index {
            alignas(64) std::int16_t lane[32];
            constexpr Index() : lane{}
            {
                for (int i = 0; i < 32; ++i)
                    lane[i] = std::int16_t(i + shift);
            }
        } index;
        return _mm512_permutex2var_epi16(lo, _mm512_load_si512(index.lane), hi);
    }
    static I AbsI(I a) { return _mm512_abs_epi16(a); }
    static I AddI(I a, I b) { return _mm512_add_epi16(a, b); }
    static I MaxI(I a, I b) { return _mm512_max_epi16(a, b); }
    static I MinI(I a, I b) { return _mm512_min_epi16(a, b); }
    static __mmask32 GreaterI(I a, I b) { return _mm512_cmpgt_epi16_mask(a, b); }
    // b in the lanes of m, a elsewhere.
    static I SelectI(__mmask32 m, I a, I b) { return _mm512_mask_mov_epi16(a, m, b); }
    // `count` (at most 32) pixels of channels ch (blue, green, red) as 24-bit pixels at p.
    static void StorePixels(const I ch[3], std::uint8_t* p, int count)
    {
        __m256i bytes[3];
        for (int c = 0; c < 3; ++c)
            bytes[c] = _mm512_cvtepi16_epi8(ch[c]);
        for (int half = 0; half < 2 && count > 16 * half; ++half) {
            const __m128i part[3] = {half ? _mm256_extracti128_si256(bytes[0], 1) : _mm256_castsi256_si128(bytes[0]),
                                     half ? _mm256_extracti128_si256(bytes[1], 1) : _mm256_castsi256_si128(bytes[1]),
                                     half ? _mm256_extracti128_si256(bytes[2], 1) : _mm256_castsi256_si128(bytes[2])};
            const int n = count - 16 * half;
            std::uint8_t* to = p + 48 * half;
            if (n >= 16) {
                Join(part, to);
            } else {
                alignas(16) std::uint8_t tail[48];
                Join(part, tail);
                std::memcpy(to, tail, std::size_t(3 * n));
            }
        }
    }

    // Single-precision lanes, and the same lanes as 32-bit pixels.
    using F = __m512;
    using B = __m512i;
    using M = __mmask16;
    static constexpr int FloatLanes = 16;
    static F LoadF(const float* p) { return _mm512_loadu_ps(p); }
    static void StoreF(float* p, F v) { _mm512_storeu_ps(p, v); }
    static F SetF(float v) { return _mm512_set1_ps(v); }
    static F AddF(F a, F b) { return _mm512_add_ps(a, b); }
    static F DivF(F a, F b) { return _mm512_div_ps(a, b); }
    static F SubF(F a, F b) { return _mm512_sub_ps(a, b); }
    // Lanes shift..shift + 15 of lo followed by hi.
    template <int shift>
    static F ShiftF(F lo, F hi)
    {
        return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(hi), _mm512_castps_si512(lo), shift));
    }
    static F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    static F FmaddF(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
    static F SqrtF(F a) { return _mm512_sqrt_ps(a); }
    static F AbsF(F a) { return _mm512_abs_ps(a); }
    // a where a < b, else b.
    static F MinF(F a, F b) { return _mm512_min_ps(a, b); }
    static B LoadB(const void* p) { return _mm512_loadu_si512(p); }
    static void StoreB(void* p, B v) { _mm512_storeu_si512(p, v); }
    static M LessF(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
    static M LessEqualF(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
    // The lanes of m where a and b differ.
    static M DifferWhere(M m, B a, B b) { return _mm512_mask_cmpneq_epi32_mask(m, a, b); }
    static M OrLanes(M a, M b) { return M(a | b); }
    static unsigned LaneBits(M m) { return m; }
    static B SelectB(M m, B a, B b) { return _mm512_mask_mov_epi32(a, m, b); }
    // `count` (at most 16) pixels of 24 bits (the low three bytes of each lane) at p.
    static void StorePixels24(B pixels, std::uint8_t* p, int count)
    {
        const __m512i squeeze = _mm512_set4_epi32(-1, 0x0e0d0c0a, 0x09080605, 0x04020100);
        const __m512i squeezed = _mm512_shuffle_epi8(pixels, squeeze);
        const __m512i together =
            _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15), squeezed);
        _mm512_mask_storeu_epi8(p, (__mmask64(1) << (3 * count)) - 1, together);
    }
};

#include "VectorMedian3x3Lanes.h"

} // namespace

void Avx512Fast3x3Rows(std::uint8_t norm, const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    NormRows(norm, pass, yBegin, yEnd);
}

} // namespace vireo

VIREO_AVX512_WARNINGS_END
VIREO_TARGET_END

#endif // VIREO_X86_KERNELS
