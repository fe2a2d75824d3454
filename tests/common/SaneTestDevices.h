// Points SANE at the repository's own configuration: only its `test` driver, with two
// virtual scanners. Call before the first SaneScanner is made; tests never reach hardware.
//
// The driver is also kept loaded for the rest of the process. SANE's loader unloads it at
// sane_exit, and the driver loses its reader thread's buffer when a scan ends or is cancelled
// (scripts/lsan.supp): unloaded, it would show in the leak checker's report as an unknown
// module that no suppression can name. Loaded, its frames are named and only they are
// suppressed; every leak of ours is still reported.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace vireo::test {

inline void UseSaneTestDevices()
{
    ::setenv("SANE_CONFIG_DIR", VIREO_SANE_CONFIG, 1);
    static void* const driver = dlopen(VIREO_SANE_TEST_DRIVER, RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "SANE's test driver could not be loaded: %s\n", dlerror());
        std::abort();
    }
}

// The same for every `vireo` the test starts from now on: they preload a small library of the
// tests' (PinSaneTestDriver.cpp) that keeps the driver loaded.
inline void UseSaneTestDevicesInVireo()
{
    UseSaneTestDevices();
    ::setenv("LD_PRELOAD", VIREO_SANE_TEST_DRIVER_PRELOAD, 1);
}

} // namespace vireo::test
