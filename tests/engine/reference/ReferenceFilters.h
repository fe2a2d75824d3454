// The filters written literally, one distance call per candidate and member and one addition
// per window position, as the references every faster kernel must match pixel for pixel.
#pragma once

#include "Bitmap.h"

#include <cstdint>

namespace vireo::reference {

// Distance number `norm` (0 L1 ... 7 Czekanowski) between two pixels, by the engine's own
// distance functions.
double Distance(std::uint8_t norm, TRGBTriple a, TRGBTriple b);

// Rectangle form: window positions clamped to x1..x2, y1..y2 (inclusive).
Bitmap VectorMedianRect(const Bitmap& image, int x1, int y1, int x2, int y2, int passes, std::uint8_t norm,
                        int maskSize);
// Whole-image form over a black margin of maskSize pixels.
Bitmap VectorMedianWhole(const Bitmap& image, int passes, std::uint8_t norm, int maskSize);

// The 3 x 3 whole-image filters for norms 0 to 3: window pixels numbered column by column,
// the lowest number winning ties, sums kept in the norm's own type (L2 in single precision).
Bitmap VectorMedian3x3(const Bitmap& image, int passes, std::uint8_t norm);

// Arithmetic mean filter of a rectangle, window positions clamped to it.
Bitmap ArithmeticMeanRect(const Bitmap& image, int x1, int y1, int x2, int y2, int passes, int maskSize);

} // namespace vireo::reference
