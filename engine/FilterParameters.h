// The parameters of the filters and their ranges, declared once: the command line and the
// dialogs read them from here.
#pragma once

#include "NormNames.h"

#include <cstdint>

namespace vireo::params {

struct IntRange {
    int min;
    int max;
    int initial;
    [[nodiscard]] constexpr bool Contains(int v) const { return v >= min && v <= max; }
};

// Mask size n gives a (2n + 1) x (2n + 1) window. The dialog starts at 1; scripts may also
// ask for 0, the 1 x 1 window that leaves the image as it is.
inline constexpr IntRange MaskSize{1, 10, 1};
inline constexpr IntRange ScriptMaskSize{0, 10, 1};
inline constexpr IntRange Norm{0, int(std::size(NormNameTable)) - 1, 0};
inline constexpr IntRange Passes{1, 100, 1};

// The norms by number, as the command line's help lists them (made from NormNames.h).
using vireo::NormHelp;

// The side of the square window a mask size gives: 3 for 1, 21 for 10.
[[nodiscard]] constexpr int WindowSide(int maskSize) { return 2 * maskSize + 1; }

// Mask size 1 on the whole image has its own fast 3 x 3 filters.
inline constexpr int FastMaskSize = 1;

// The file name the filter dialog offers for per-pass files, and the format (by extension)
// a name without one is written in.
inline constexpr const char* DefaultPassFileName = "Output";
inline constexpr const char* DefaultPassFileExtension = "bmp";

} // namespace vireo::params
