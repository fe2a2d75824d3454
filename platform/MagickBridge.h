// The image library behind our Bitmap: for the units that hand pixels to Magick++ (file
// input and output, the generic image operations).
#pragma once

#include "Bitmap.h"
#include "ImageEnProcColor.h"
#include "Progress.h"

#include <Magick++.h>

namespace vireo {

// Makes the image library ready once per process: our coder policy and resource limits.
void InitMagick();

// The image library runs its operations on threads of its own (OpenMP). Before an operation,
// this lets it use as many as the engine does (SetEngineThreadCount: `vireo --threads`,
// vireo.set_thread_count), never more than it found processors; its results do not depend on
// the count.
inline void FollowEngineThreadCount()
{
    MagickCore::SetMagickResourceLimit(MagickCore::ThreadResource,
                                       static_cast<MagickCore::MagickSizeType>(EngineThreadCount()));
}

// What ToBitmap reports along the way: progress over its rows from `from` to `to` percent,
// and whether any pixel was not opaque (and so was laid over white).
struct ConversionTrace {
    Progress* progress = nullptr;
    int from = 0;
    int to = 100;
    bool transparent = false;
};

// A 24-bit copy of a Magick image; alpha is laid over white. Refuses images beyond the
// resource limits.
[[nodiscard]] Bitmap ToBitmap(Magick::Image& image, ConversionTrace* trace = nullptr);
// A Magick image of the bitmap's pixels (1-bit images become black and white 24-bit).
[[nodiscard]] Magick::Image FromBitmap(const Bitmap& bitmap);

} // namespace vireo
