// What the processor offers beyond its baseline, found at run time. The engine is built for
// the baseline (x86-64 on x86-64); kernels compiled for AVX2 run only where this says so. Internal.
//
// The engine's sources, and those of the libraries that link it, see VIREO_X86_KERNELS from
// the build (engine/CMakeLists.txt): 1 where the x86-64 vector kernels are compiled (they are
// chosen at run time), 0 elsewhere; the baseline kernels give the same results.
#pragma once

// VIREO_TARGET_BEGIN("avx2,fma") ... VIREO_TARGET_END compiles the functions between them
// for those instruction sets, as the target attribute does for one function. Clang ignores
// GCC's target pragma and has its own that applies the attribute.
#define VIREO_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VIREO_TARGET_BEGIN(isa) VIREO_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define VIREO_TARGET_END VIREO_PRAGMA(clang attribute pop)
#else
#define VIREO_TARGET_BEGIN(isa) VIREO_PRAGMA(GCC push_options) VIREO_PRAGMA(GCC target(isa))
#define VIREO_TARGET_END VIREO_PRAGMA(GCC pop_options)
#endif

// Around AVX-512 intrinsics: GCC 12 sees the deliberately undefined first operand inside its
// own AVX-512 intrinsics as maybe uninitialised.
#if defined(__clang__)
#define VIREO_AVX512_WARNINGS_BEGIN VIREO_PRAGMA(GCC diagnostic push) VIREO_PRAGMA(GCC diagnostic ignored "-Wuninitialized")
#else
#define VIREO_AVX512_WARNINGS_BEGIN                                                                                    \
    VIREO_PRAGMA(GCC diagnostic push)                                                                                  \
    VIREO_PRAGMA(GCC diagnostic ignored "-Wmaybe-uninitialized")                                                       \
    VIREO_PRAGMA(GCC diagnostic ignored "-Wuninitialized")
#endif
#define VIREO_AVX512_WARNINGS_END VIREO_PRAGMA(GCC diagnostic pop)

namespace vireo::simd {

// True when the processor has AVX2 and it has not been switched off; never where the
// vector kernels are not built.
[[nodiscard]] bool Avx2();
// Tests switch the wide kernels off to check the baseline ones on the same machine.
void AllowAvx2(bool allow);
// True when AVX2 is allowed and the processor has AVX-512 (foundation and byte/word
// instructions) and it has not been switched off; tests switch it off to check the AVX2
// kernels where the processor has both.
[[nodiscard]] bool Avx512();
void AllowAvx512(bool allow);

} // namespace vireo::simd
