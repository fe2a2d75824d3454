// What the processor offers beyond baseline x86-64, found at run time. The engine is built
// for baseline x86-64; kernels compiled for AVX2 run only where this says so. Internal.
#pragma once

namespace vireo::simd {

// True when the processor has AVX2 and it has not been switched off.
[[nodiscard]] bool Avx2();
// Tests switch the wide kernels off to check the baseline ones on the same machine.
void AllowAvx2(bool allow);
// True when AVX2 is allowed and the processor has AVX-512 (foundation and byte/word
// instructions) and it has not been switched off; tests switch it off to check the AVX2
// kernels where the processor has both.
[[nodiscard]] bool Avx512();
void AllowAvx512(bool allow);

} // namespace vireo::simd
