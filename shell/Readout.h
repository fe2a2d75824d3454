// The pixel read-out of the status bar: the pixel under the mouse, its RGB and its hue,
// saturation and value on the read-out's own integer scale (H 0 to 359, S and V 0 to 99).
#pragma once

#include "noiseproc.h"

#include <QString>

#include <optional>

namespace vireo {

class Bitmap;

struct ReadoutHSV {
    int H = 0, S = 0, V = 0;
    friend bool operator==(const ReadoutHSV&, const ReadoutHSV&) = default;
};

[[nodiscard]] ReadoutHSV ReadoutHSVOf(TRGBTriple pixel);

// The pixel shown for an image position: right of or below the image both coordinates jump
// to the bottom-right pixel, left of or above it both go to the top-left one.
struct ReadoutPoint {
    int x = 0, y = 0;
};
[[nodiscard]] ReadoutPoint ReadoutClamp(int bx, int by, int width, int height);

// The pixel at an image position, when the position lies inside a 24-bit image.
[[nodiscard]] std::optional<TRGBTriple> ReadoutPixel(const Bitmap& image, ReadoutPoint at);

// " X,Y: (10, 20)     RGB: ( 255 , 128 , 0)  HSV: (30 , 99 , 99)"; without a pixel only the
// coordinates part.
[[nodiscard]] QString ReadoutText(ReadoutPoint at, std::optional<TRGBTriple> pixel);

} // namespace vireo
