/*
 * Feeds one fuzzer input to the image decoder. The first byte picks a readable format, and the
 * remaining bytes are decoded as a file of that format. Decode errors are caught and dropped, so
 * only crashes and sanitizer findings end a run.
 */
#include "LoadOneInput.h"

#include "ImageFile.h"

#include <string_view>
#include <vector>

namespace vireo::fuzz {

void LoadOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process from the formats that can be read and have a coder.
    static const std::vector<const ImageFormat*> readable = [] {
        std::vector<const ImageFormat*> formats;
        for (const auto& f : ImageFile::Formats())
            if (f.canRead && !f.coder.empty())
                formats.push_back(&f);
        return formats;
    }();
    if (size < 2)
        return;
    // Example: with 5 readable formats, a first byte of 12 picks index 2.
    const ImageFormat& format = *readable[data[0] % readable.size()];
    try {
        const Bitmap image = ImageFile::Decode(
            std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), format, "fuzz input");
        // Touch every row, so that a row shorter than announced shows.
        volatile std::uint8_t sink = 0;
        // Reads the last pixel's first byte in each row; the volatile sink keeps the reads from
        // being optimised away.
        for (int y = 0; y < image.Height(); ++y)
            sink = sink ^ image.ScanLine(y)[3 * (image.Width() - 1)];
    } catch (const EImageFileError&) {
    }
}

} // namespace vireo::fuzz
