// Tests that run a computation on each level of vector kernels the processor offers.
#pragma once

#include "Simd.h"

namespace vireo::test {

// The kernels, from the widest (where the processor has AVX-512) to the baseline.
enum class Kernels { Avx512, Avx2, Baseline };
inline constexpr Kernels AllKernels[] = {Kernels::Avx512, Kernels::Avx2, Kernels::Baseline};

inline const char* KernelsName(Kernels k)
{
    return k == Kernels::Avx512 ? "AVX-512 if present" : k == Kernels::Avx2 ? "AVX2 if present" : "baseline";
}

// While it lives, the engine uses at most the given kernels.
class UseKernels {
public:
    explicit UseKernels(Kernels k)
    {
        simd::AllowAvx512(k == Kernels::Avx512);
        simd::AllowAvx2(k != Kernels::Baseline);
    }
    ~UseKernels()
    {
        simd::AllowAvx512(true);
        simd::AllowAvx2(true);
    }
    UseKernels(const UseKernels&) = delete;
    UseKernels& operator=(const UseKernels&) = delete;
};

} // namespace vireo::test
