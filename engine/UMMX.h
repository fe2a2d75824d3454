// Packed sum of absolute differences of four bytes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vireo {

// The sum in plain C++; also the fallback where the processor has no packed instruction.
constexpr std::uint32_t SumAbsDiff4Portable(std::uint32_t u, std::uint32_t v)
{
    std::uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((u >> shift) & 0xFFu);
        const int b = static_cast<int>((v >> shift) & 0xFFu);
        r += static_cast<std::uint32_t>(a > b ? a - b : b - a);
    }
    return r;
}

// r = sum over the four bytes of u and v of |u_i - v_i| (0 to 1020), with the processor's
// packed sum-of-absolute-differences instruction where it has one.
inline void SumAbsDiff4(std::uint32_t u, std::uint32_t v, std::uint32_t& r)
{
#if defined(__SSE2__)
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>(u));
    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(v));
    r = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(a, b)));
#else
    r = SumAbsDiff4Portable(u, v);
#endif
}

constexpr bool SumAbsDiff4IsPacked()
{
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

// Leaves the SIMD state clean for floating-point work after a batch of SumAbsDiff4 calls.
// The packed instruction runs on SSE registers here, which never alias the x87 stack, so
// there is nothing to clear; kernels still call it where a batch ends.
inline void ClearSimdState() {}

} // namespace vireo
