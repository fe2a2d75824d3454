// The vector median filter's extra memory: two copies of the region (the source with its
// margin of MaskSize pixels, and the result) and per thread only what one window needs,
// O(MaskSize²), however wide the image. Its own program, for its counting operator new.
#include "HeapPeak.h"
#include "ImageEnProcColor.h"
#include "TestHost.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

TEST(VectorMedianMemory, TwoCopiesOfTheImageAndPerThreadTablesOfTheWindowsSize)
{
    // Wide and short: a working store of whole rows per thread would be many times the image.
    const int width = 2400, height = 24, threads = 2;
    const Bitmap image = test::RandomImage(width, height, 5);
    const test::EngineThreads use(threads);
    for (int norm = 0; norm < NormCount; ++norm)
        for (int mask : {1, 2, 10}) {
            // The distances' own tables are made once per program, on first use.
            test::TestHost warmUp(test::RandomImage(8, 8, 6));
            TImageEnProcColor(warmUp).VectorMedianFilter(1, std::uint8_t(norm), std::uint8_t(mask), false, "");

            test::TestHost host(image);
            const test::HeapPeak peak;
            TImageEnProcColor(host).VectorMedianFilter(1, std::uint8_t(norm), std::uint8_t(mask), false, "");
            const std::size_t extra = peak.Extra();

            const std::size_t w = 2 * std::size_t(mask) + 1;
            const std::size_t region = std::size_t(width) * height * 3;
            const std::size_t extended = (width + 2 * w - 2) * (height + 2 * w - 2) * 3;
            const std::size_t perThread = 1024 * w * w + 16384;
            EXPECT_LE(extra, region + extended + threads * perThread)
                << "norm " << norm << ", mask " << mask << ": " << extra << " bytes beyond the image of " << region;
        }
}

} // namespace
} // namespace vireo
