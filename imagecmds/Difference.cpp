/*
 * Builds the per-channel difference of two images of one size and amplifies it so that it can be
 * seen. A first pass writes |a - b| for each byte into the result and counts how often each
 * difference occurs. The factor is then either the caller's or is chosen from those counts. A
 * second pass maps every byte through a table of min(255, d * factor). The first pass reports 0 to
 * 50 percent and the second 50 to 100.
 */
#include "Difference.h"

#include "EngineHost.h"

#include <algorithm>
#include <array>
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
    // The product is taken in 64 bits so that share * row cannot overflow int. For example, row 10
    // of 40 in the second pass (base 50, share 50) reports 50 + 50 * 10 / 40 = 62.
    progress->Report(base + static_cast<int>(static_cast<long long>(share) * row / std::max(rows, 1)));
}

// The automatic factor: the smallest difference that all but AutoClippedShare of the values
// stay at or below is scaled to white.
int AutoScale(const std::array<std::uint64_t, 256>& counts, std::uint64_t values, int largest)
{
    const auto allowed = static_cast<std::uint64_t>(AutoClippedShare * double(values));
    std::uint64_t above = 0;
    int limit = 255;
    // Walks down from 255 while the values above still fit. With 4000 values at 40 and above and
    // 2000 at 39, it stops at 39 because 6000 exceeds the 5000 allowed for 1,000,000 values, and
    // the factor is 255 / 39 = 6.
    while (limit > 0 && above + counts[std::size_t(limit)] <= allowed)
        above += counts[std::size_t(limit--)];
    // Every nonzero difference fits in the allowed share, so the largest one becomes white
    // instead. Identical or empty images leave largest at 0 and give the factor 1.
    if (limit == 0)
        limit = largest;
    return limit > 0 ? std::clamp(255 / limit, 1, MaxDifferenceScale) : 1;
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
    // 1-bit images as 24-bit copies; 24-bit ones as they are.
    Bitmap convertedA, convertedB;
    // A 1-bit image is converted into the local copy, which must outlive the reference bound to
    // it.
    const Bitmap& a = reference.Format() == PixelFormat::Bgr24 ? reference : (convertedA = TrueColor(reference));
    const Bitmap& b = image.Format() == PixelFormat::Bgr24 ? image : (convertedB = TrueColor(image));
    DifferenceImage result{Bitmap(a.Width(), a.Height()), 1, 0, 0.0};
    const int rows = a.Height();
    const int bytes = a.Width() * 3;
    // First the plain differences and how often each occurs, then the amplification in place.
    std::array<std::uint64_t, 256> counts{};
    for (int y = 0; y < rows; ++y) {
        Step(progress, y, rows, 0, 50);
        const std::uint8_t* pa = a.ScanLine(y);
        const std::uint8_t* pb = b.ScanLine(y);
        std::uint8_t* out = result.image.ScanLine(y);
        for (int i = 0; i < bytes; ++i) {
            const int d = std::abs(int(pa[i]) - int(pb[i]));
            out[i] = std::uint8_t(d);
            ++counts[std::size_t(d)];
        }
    }
    const std::uint64_t values = std::uint64_t(bytes) * std::uint64_t(rows);
    for (int d = 255; d > 0 && result.largest == 0; --d)
        if (counts[std::size_t(d)] > 0)
            result.largest = d;
    result.scale = scale != AutoDifferenceScale ? scale : AutoScale(counts, values, result.largest);
    // A value is clipped when its product passes 255; at factor 6 that is every difference from 43
    // up.
    std::uint64_t clipped = 0;
    for (int d = 1; d < 256; ++d)
        if (d * result.scale > 255)
            clipped += counts[std::size_t(d)];
    result.clipped = values > 0 ? double(clipped) / double(values) : 0.0;
    // At factor 1 the table would be the identity, so the second pass is skipped.
    if (result.scale > 1) {
        std::array<std::uint8_t, 256> table{};
        for (int d = 0; d < 256; ++d)
            table[std::size_t(d)] = std::uint8_t(std::min(255, d * result.scale));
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
