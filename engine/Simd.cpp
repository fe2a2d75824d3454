/*
 * Decides at run time whether the wide kernels may run: each processor probe runs once and is
 * cached in a function-local static, then combined with atomic switches that tests may flip from
 * any thread.
 */
#include "Simd.h"

#include <atomic>

namespace vireo::simd {

namespace {
std::atomic<bool> g_allowed{true};
std::atomic<bool> g_allowed512{true};

#if VIREO_X86_KERNELS
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"); }
#else
bool HasAvx2() { return false; }
bool HasAvx512() { return false; }
#endif
} // namespace

bool Avx2()
{
    static const bool has = HasAvx2();
    return has && g_allowed.load();
}

void AllowAvx2(bool allow) { g_allowed.store(allow); }

bool Avx512()
{
    static const bool has = HasAvx512();
    // Going through Avx2() means that switching AVX2 off also turns AVX-512 off.
    return has && g_allowed512.load() && Avx2();
}

void AllowAvx512(bool allow) { g_allowed512.store(allow); }

} // namespace vireo::simd
