// The vector median filter written literally, one distance call per candidate and member,
// as the reference every faster kernel must match pixel for pixel.
#pragma once

#include "Bitmap.h"

#include <cstdint>

namespace vireo::reference {

// Rectangle form: window positions clamped to x1..x2, y1..y2 (inclusive).
Bitmap VectorMedianRect(const Bitmap& image, int x1, int y1, int x2, int y2, int passes, std::uint8_t norm,
                        int maskSize);
// Whole-image form over a black margin of maskSize pixels.
Bitmap VectorMedianWhole(const Bitmap& image, int passes, std::uint8_t norm, int maskSize);

} // namespace vireo::reference
