// Writes a large photograph-like test picture (a smooth colour field with fine grain) for
// checking by hand how the workbench and `vireo` open, show progress for and save big files:
//   make_large_image OUT.jpg [MEGAPIXELS]   (100 by default, 4:3)
// The picture is made here rather than kept in the repository: 100 megapixels are some
// 30 MB as JPEG and 300 MB of pixels.
#include "ImageFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using namespace vireo;
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: make_large_image OUT.jpg [MEGAPIXELS]\n";
        return 2;
    }
    const double megapixels = argc == 3 ? std::atof(argv[2]) : 100.0;
    if (!(megapixels > 0 && megapixels <= 400)) {
        std::cerr << "make_large_image: MEGAPIXELS must be above 0 and at most 400\n";
        return 2;
    }
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
    const int height = int(std::lround(megapixels * 1e6 / width));
    try {
        Bitmap image(width, height);
        std::uint32_t grain = 12345;
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
            for (int x = 0; x < width; ++x) {
                grain = grain * 1664525u + 1013904223u;
                const int g = int(grain >> 28) - 8;
                const auto channel = [g](double v) { return std::uint8_t(std::clamp(int(v) + g, 0, 255)); };
                row[x] = TRGBTriple{channel(255.0 * x / width), channel(255.0 * y / height),
                                    channel(128 + 100 * std::sin(x * 0.002) * std::cos(y * 0.003))};
            }
        }
        Progress progress;
        int shown = -10;
        progress.onReport = [&](int percent) {
            if (percent >= shown + 10) {
                shown = percent;
                std::cerr << "\rwriting " << argv[1] << ": " << percent << " %" << std::flush;
            }
        };
        ImageFile::Save(image, argv[1], {}, &progress);
        std::cerr << "\n" << argv[1] << ": " << width << " x " << height << " pixels\n";
    } catch (const std::exception& e) {
        std::cerr << "make_large_image: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
