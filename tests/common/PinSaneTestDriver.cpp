// Preloaded (LD_PRELOAD) into the `vireo` that the scan tests start: keeps SANE's test driver
// loaded until the process ends, as UseSaneTestDevices does in the tests' own process (see
// SaneTestDevices.h for why).
#include <dlfcn.h>

#include <cstdio>

namespace {

[[gnu::constructor]] void KeepSaneTestDriverLoaded()
{
    if (!dlopen(VIREO_SANE_TEST_DRIVER, RTLD_NOW | RTLD_LOCAL))
        std::fprintf(stderr, "SANE's test driver could not be kept loaded: %s\n", dlerror());
}

} // namespace
