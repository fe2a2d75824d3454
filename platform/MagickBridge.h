// The image library behind our Bitmap: for the units that hand pixels to Magick++ (file
// input and output, the generic image operations).
#pragma once

#include "Bitmap.h"

#include <Magick++.h>

namespace vireo {

// Makes the image library ready once per process: our coder policy and resource limits.
void InitMagick();

// A 24-bit copy of a Magick image; alpha is laid over white. Refuses images beyond the
// resource limits.
[[nodiscard]] Bitmap ToBitmap(Magick::Image& image);
// A Magick image of the bitmap's pixels (1-bit images become black and white 24-bit).
[[nodiscard]] Magick::Image FromBitmap(const Bitmap& bitmap);

} // namespace vireo
