/*
 * Computes the pieces of the status-bar read-out: the clamped position, the pixel of a 24-bit
 * image, its integer HSV and the formatted text.
 */
#include "Readout.h"

#include "Bitmap.h"

#include <algorithm>
#include <cmath>

namespace vireo {

ReadoutHSV ReadoutHSVOf(TRGBTriple pixel)
{
    // Channels are first rescaled to 0 to 99, so 255 becomes 99 and 128 becomes 50, and V and S
    // share that scale.
    const auto scale = [](int c) { return static_cast<int>(std::lround(c / 255.0 * 99.0)); };
    const int r = scale(pixel.rgbtRed), g = scale(pixel.rgbtGreen), b = scale(pixel.rgbtBlue);
    ReadoutHSV hsv;
    hsv.V = std::max({r, g, b});
    const int m = std::min({r, g, b});
    const int d = hsv.V - m;
    hsv.S = hsv.V == 0 ? 0 : d * 99 / hsv.V;
    if (hsv.S == 0) {
        hsv.H = 0;
    } else {
        // For (255,128,0) the scaled channels are 99, 50 and 0, d is 99, and H = 50·60/99 = 30 in
        // integer division.
        if (r == hsv.V)
            hsv.H = (g - b) * 60 / d;
        else if (g == hsv.V)
            hsv.H = (b - r) * 60 / d + 120;
        else
            hsv.H = (r - g) * 60 / d + 240;
        if (hsv.H < 0)
            hsv.H += 360;
    }
    return hsv;
}

ReadoutPoint ReadoutClamp(int bx, int by, int width, int height)
{
    // This is checked before the negative case, so (-1, 500) in a 100×100 image becomes (99, 99),
    // not (0, 0).
    if (bx > width - 1 || by > height - 1) {
        bx = width - 1;
        by = height - 1;
    }
    if (bx < 0 || by < 0) {
        bx = 0;
        by = 0;
    }
    return {bx, by};
}

std::optional<TRGBTriple> ReadoutPixel(const Bitmap& image, ReadoutPoint at)
{
    if (image.Format() != PixelFormat::Bgr24 || at.x < 0 || at.y < 0 || at.x >= image.Width() ||
        at.y >= image.Height())
        return std::nullopt;
    return image.Pixel(at.x, at.y);
}

QString ReadoutText(ReadoutPoint at, std::optional<TRGBTriple> pixel)
{
    QString text = QStringLiteral(" X,Y: (%1, %2)     RGB:").arg(at.x).arg(at.y);
    if (pixel) {
        const ReadoutHSV hsv = ReadoutHSVOf(*pixel);
        text += QStringLiteral(" ( %1 , %2 , %3)  HSV: (%4 , %5 , %6)")
                    .arg(pixel->rgbtRed)
                    .arg(pixel->rgbtGreen)
                    .arg(pixel->rgbtBlue)
                    .arg(hsv.H)
                    .arg(hsv.S)
                    .arg(hsv.V);
    }
    return text;
}

} // namespace vireo
