#include "Difference.h"

#include "EngineHost.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vireo::imageops {

namespace {

// Reports rows done of a pass that counts for `share` percent after `base`, and stops on request.
void Step(Progress* progress, int row, int rows, int base, int share)
{
    if (!progress)
        return;
    if (progress->StopRequested())
        throw EAbort();
    progress->Report(base + static_cast<int>(static_cast<long long>(share) * row / std::max(rows, 1)));
}

} // namespace

DifferenceImage Difference(const Bitmap& reference, const Bitmap& image, int scale, Progress* progress)
{
    if (reference.Width() != image.Width() || reference.Height() != image.Height())
        throw std::invalid_argument("The images differ in size (" + std::to_string(reference.Width()) + " x " +
                                    std::to_string(reference.Height()) + " and " + std::to_string(image.Width()) +
                                    " x " + std::to_string(image.Height()) + "); a difference image needs two "
                                    "images of one size.");
    if (scale < AutoDifferenceScale || scale > MaxDifferenceScale)
        throw std::invalid_argument("The amplification of a difference image is 1 to " +
                                    std::to_string(MaxDifferenceScale) + ", or automatic.");
    const Bitmap a = TrueColor(reference);
    const Bitmap b = TrueColor(image);
    DifferenceImage result{Bitmap(a.Width(), a.Height()), 1, 0};
    const int rows = a.Height();
    const int bytes = a.Width() * 3;
    // First the plain differences and the largest of them, then the amplification in place.
    for (int y = 0; y < rows; ++y) {
        Step(progress, y, rows, 0, 50);
        const std::uint8_t* pa = a.ScanLine(y);
        const std::uint8_t* pb = b.ScanLine(y);
        std::uint8_t* out = result.image.ScanLine(y);
        int largest = result.largest;
        for (int i = 0; i < bytes; ++i) {
            const int d = std::abs(int(pa[i]) - int(pb[i]));
            out[i] = std::uint8_t(d);
            largest = std::max(largest, d);
        }
        result.largest = largest;
    }
    result.scale = scale != AutoDifferenceScale ? scale : result.largest > 0 ? 255 / result.largest : 1;
    if (result.scale > 1) {
        std::uint8_t table[256];
        for (int d = 0; d < 256; ++d)
            table[d] = std::uint8_t(std::min(255, d * result.scale));
        for (int y = 0; y < rows; ++y) {
            Step(progress, y, rows, 50, 50);
            std::uint8_t* out = result.image.ScanLine(y);
            for (int i = 0; i < bytes; ++i)
                out[i] = table[out[i]];
        }
    }
    if (progress)
        progress->Report(100);
    return result;
}

} // namespace vireo::imageops
