// Points SANE at the repository's own configuration: only its `test` driver, with two
// virtual scanners. Call before the first SaneScanner is made; tests never reach hardware.
#pragma once

#include <cstdlib>

namespace vireo::test {

inline void UseSaneTestDevices() { ::setenv("SANE_CONFIG_DIR", VIREO_SANE_CONFIG, 1); }

} // namespace vireo::test
