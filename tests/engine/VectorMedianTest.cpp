// The general vector median filter against its literal reference, and the border and
// tie-break cases worked out by hand.
#include "EngineCommands.h"
#include "ImageEnProcColor.h"
#include "Photograph.h"
#include "Simd.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "VmfKernels.h"
#include "noiseproc.h"
#include "reference/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;
using test::UniformImage;

constexpr TRGBTriple Black = MakeRGB(0, 0, 0);
constexpr TRGBTriple White = MakeRGB(255, 255, 255);

// norm, mask size, passes
class AgreesWithReference : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(AgreesWithReference, WholeImageAndRectangle)
{
    const auto [norm, mask, passes] = GetParam();
    // Few levels per channel make equal sums, and so the tie-break, common.
    for (int levels : {3, 256}) {
        const Bitmap image = RandomImage(9, 8, unsigned(norm * 100 + mask * 10 + passes + levels), levels);
        const Bitmap wholeExpected = reference::VectorMedianWhole(image, passes, std::uint8_t(norm), mask);
        const Bitmap rectExpected = reference::VectorMedianRect(image, 1, 2, 7, 6, passes, std::uint8_t(norm), mask);
        // The wide kernels where the processor has them, and the baseline ones.
        for (bool wide : {true, false})
            for (int threads : {1, 3}) {
                simd::AllowAvx2(wide);
                const test::EngineThreads use(threads);
                TestHost whole(image);
                TImageEnProcColor(whole).VectorMedianFilter(passes, std::uint8_t(norm), std::uint8_t(mask), false, "");
                EXPECT_EQ(whole.Picture(), wholeExpected)
                    << "whole image, levels " << levels << ", threads " << threads << (wide ? ", wide" : "");
                TestHost rect(image);
                TImageEnProcColor(rect).VectorMedianFilterRect(1, 2, 7, 6, passes, std::uint8_t(norm),
                                                               std::uint8_t(mask), false, "");
                EXPECT_EQ(rect.Picture(), rectExpected)
                    << "rectangle, levels " << levels << ", threads " << threads << (wide ? ", wide" : "");
            }
        simd::AllowAvx2(true);
    }
}

INSTANTIATE_TEST_SUITE_P(AllNormsMasksPasses, AgreesWithReference,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Range(0, 5), ::testing::Range(1, 4)),
                         [](const auto& info) {
                             return "norm" + std::to_string(std::get<0>(info.param)) + "_mask" +
                                    std::to_string(std::get<1>(info.param)) + "_passes" +
                                    std::to_string(std::get<2>(info.param));
                         });

struct KernelCase {
    const char* what;
    Bitmap image;
    int mask, passes, threads;
    std::vector<EngineRect> rects;  // besides the whole image
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.what; }

class KernelsAgreeWithReference : public ::testing::TestWithParam<KernelCase> {};

// Every kernel (pair tables, histograms, channel sums) for every norm, on the shapes and
// contents where a fast path could slip: ties, large masks on thin images, rectangles on
// every border, several chunks on several threads.
TEST_P(KernelsAgreeWithReference, EveryNormPixelForPixel)
{
    const KernelCase& c = GetParam();
    const test::EngineThreads use(c.threads);
    for (int norm = 0; norm < NormCount; ++norm) {
        TestHost whole(c.image);
        TImageEnProcColor(whole).VectorMedianFilter(c.passes, std::uint8_t(norm), std::uint8_t(c.mask), false, "");
        EXPECT_EQ(whole.Picture(), reference::VectorMedianWhole(c.image, c.passes, std::uint8_t(norm), c.mask))
            << c.what << ", whole image, norm " << norm;
        for (const EngineRect& r : c.rects) {
            TestHost rect(c.image);
            TImageEnProcColor(rect).VectorMedianFilterRect(r.x1, r.y1, r.x2, r.y2, c.passes, std::uint8_t(norm),
                                                           std::uint8_t(c.mask), false, "");
            EXPECT_EQ(rect.Picture(), reference::VectorMedianRect(c.image, r.x1, r.y1, r.x2, r.y2, c.passes,
                                                              std::uint8_t(norm), c.mask))
                << c.what << ", rectangle " << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << ", norm "
                << norm;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelsAgreeWithReference,
    ::testing::Values(
        KernelCase{"three levels, mask 5", RandomImage(16, 14, 31, 3), 5, 1, 1, {{0, 0, 9, 8}, {6, 5, 15, 13}}},
        KernelCase{"two levels, mask 7, two passes", RandomImage(17, 15, 32, 2), 7, 2, 2, {{0, 2, 16, 12}}},
        KernelCase{"photograph, mask 5", Photograph(200, 120, 20, 16), 5, 1, 1, {{3, 0, 12, 15}, {0, 4, 19, 9}}},
        KernelCase{"photograph, mask 3, two passes, three threads", Photograph(150, 100, 21, 40), 3, 2, 3,
                   {{0, 0, 20, 39}, {2, 1, 18, 37}}},
        KernelCase{"photograph, mask 1, 40 rows", Photograph(300, 30, 11, 40), 1, 2, 2, {{0, 3, 10, 39}}},
        KernelCase{"photograph, mask 2, three passes, two threads: copies shared out beside each border",
                   Photograph(240, 60, 45, 50), 2, 3, 2, {{0, 6, 30, 41}, {7, 0, 38, 33}, {14, 9, 44, 40}, {3, 18, 36, 49}}},
        KernelCase{"photograph, mask 10", Photograph(60, 200, 10, 9), 10, 1, 1, {{2, 1, 7, 6}}},
        KernelCase{"photograph, 170 columns, mask 2: the pair tables' tiles of columns", Photograph(20, 150, 170, 9),
                   2, 1, 2, {{1, 0, 166, 8}}},
        KernelCase{"photograph, 150 rows, mask 1: the wide kernels' blocks of rows and their last partial block",
                   Photograph(200, 100, 14, 150), 1, 1, 1, {{1, 3, 12, 141}}},
        KernelCase{"photograph, 150 rows, mask 2: the wide kernels' blocks of rows and their last partial block",
                   Photograph(200, 100, 14, 150), 2, 1, 1, {{1, 3, 12, 141}}},
        KernelCase{"one column, mask 10", Photograph(100, 50, 1, 30), 10, 1, 2, {{0, 4, 0, 25}}},
        KernelCase{"one row, mask 10, four levels", RandomImage(30, 1, 33, 4), 10, 2, 2, {{3, 0, 27, 0}}},
        KernelCase{"mask larger than the image", RandomImage(4, 3, 34, 3), 6, 1, 1, {{1, 1, 2, 2}}}),
    test::CaseName());

// Few colours on an uneven base give floating sums of different colours that differ only
// in their last bits, where the fast kernels must fall back on the literal sums.
TEST(VectorMedian, NearTiesOfFloatingSumsOnManySmallImages)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::mt19937 gen(seed);
        const int w = 3 + int(gen() % 9), h = 3 + int(gen() % 9), levels = 2 + int(gen() % 5);
        const int n = 1 + int(gen() % 3);
        const auto norm = static_cast<std::uint8_t>(gen() % 8);
        const test::EngineThreads use(1 + int(gen() % 3));
        std::uniform_int_distribution<int> level(0, levels - 1);
        const int scale = 255 / (levels - 1), base = int(gen() % 60);
        auto channel = [&] { return std::min(255, base + level(gen) * scale); };
        Bitmap image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int r = channel(), g = channel(), b = channel();
                image.SetPixel(x, y, MakeRGB(r, g, b));
            }
        TestHost whole(image), rect(image);
        TImageEnProcColor(whole).VectorMedianFilter(1, norm, std::uint8_t(n), false, "");
        TImageEnProcColor(rect).VectorMedianFilterRect(0, 0, w - 1, h - 1, 1, norm, std::uint8_t(n), false, "");
        ASSERT_EQ(whole.Picture(), reference::VectorMedianWhole(image, 1, norm, n)) << "seed " << seed;
        ASSERT_EQ(rect.Picture(), reference::VectorMedianRect(image, 0, 0, w - 1, h - 1, 1, norm, n)) << "seed " << seed;
    }
}

TEST(VectorMedian, WholeImageWhiteCornersTurnBlackWithMaskTwo)
{
    // Czekanowski (7) puts two black pixels at distance 0 too, so it agrees with the others.
    for (int norm = 0; norm < NormCount; ++norm) {
        TestHost host(UniformImage(10, 12, White));
        TImageEnProcColor(host).VectorMedianFilter(1, std::uint8_t(norm), 2, false, "");
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 10; ++x) {
                const int dx = std::min(x, 9 - x), dy = std::min(y, 11 - y);
                const bool corner = dx + dy <= 1;
                EXPECT_EQ(host.Picture().Pixel(x, y), corner ? Black : White)
                    << "norm " << norm << " at (" << x << ", " << y << ")";
            }
    }
}

TEST(VectorMedian, UniformImageSurvivesTheRectangleForm)
{
    for (int norm = 0; norm < NormCount; ++norm)
        for (int mask : {1, 2, 4}) {
            TestHost host(UniformImage(10, 10, MakeRGB(200, 30, 90)));
            const Bitmap original = host.Picture();
            TImageEnProcColor(host).VectorMedianFilterRect(0, 0, 9, 9, 2, std::uint8_t(norm), std::uint8_t(mask),
                                                           false, "");
            EXPECT_EQ(host.Picture(), original) << "norm " << norm << " mask " << mask;
        }
}

TEST(VectorMedian, TieGoesToTheTopmostCandidate)
{
    // Around (2, 2) the top-row pixel (0,0,0) and the centre (0,50,50) both have the least
    // L1 sum, 800; the top-row one comes first in scan order.
    const TRGBTriple window[3][3] = {
        {MakeRGB(0, 100, 0), MakeRGB(0, 0, 0), MakeRGB(0, 0, 100)},
        {MakeRGB(0, 100, 0), MakeRGB(0, 50, 50), MakeRGB(50, 50, 0)},
        {MakeRGB(0, 0, 100), MakeRGB(50, 50, 0), MakeRGB(0, 0, 100)},
    };
    Bitmap image = UniformImage(5, 5, White);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            image.SetPixel(1 + k, 1 + j, window[j][k]);
    TestHost host(image);
    TImageEnProcColor(host).VectorMedianFilterRect(1, 1, 3, 3, 1, 0, 1, false, "");
    EXPECT_EQ(host.Picture().Pixel(2, 2), MakeRGB(0, 0, 0));
}

TEST(VectorMedian, RectangleCornerCountsTheCornerPixelFourTimes)
{
    // At the rectangle's top-left corner the window holds A four times, B and C twice and D
    // once. Grey levels A 0, B 30, C 15, D 30 give the L1 sums A 120, B 150, C 105, D 150
    // (in grey units), so C wins; had each pixel counted once, B would.
    Bitmap image = UniformImage(6, 6, MakeRGB(7, 7, 7));
    image.SetPixel(1, 1, MakeRGB(0, 0, 0));     // A
    image.SetPixel(2, 1, MakeRGB(30, 30, 30));  // B
    image.SetPixel(1, 2, MakeRGB(15, 15, 15));  // C
    image.SetPixel(2, 2, MakeRGB(30, 30, 30));  // D
    TestHost host(image);
    TImageEnProcColor(host).VectorMedianFilterRect(1, 1, 2, 2, 1, 0, 1, false, "");
    EXPECT_EQ(host.Picture().Pixel(1, 1), MakeRGB(15, 15, 15));
    EXPECT_EQ(host.Picture().Pixel(0, 0), MakeRGB(7, 7, 7)) << "pixels outside the rectangle are untouched";
    EXPECT_EQ(host.Picture().Pixel(3, 3), MakeRGB(7, 7, 7));
}

TEST(VectorMedian, SingleImpulseDisappears)
{
    for (auto [background, impulse] : {std::pair{Black, White}, std::pair{White, Black}}) {
        Bitmap image = UniformImage(7, 7, background);
        image.SetPixel(3, 3, impulse);
        TestHost host(image);
        TImageEnProcColor(host).VectorMedianFilterRect(0, 0, 6, 6, 1, 0, 1, false, "");
        EXPECT_EQ(host.Picture(), UniformImage(7, 7, background));
    }
}

TEST(VectorMedian, OneColumnRectangleIsAMedianAlongTheColumn)
{
    Bitmap image = UniformImage(3, 6, MakeRGB(1, 1, 1));
    const int column[6] = {10, 200, 30, 40, 250, 60};
    for (int y = 0; y < 6; ++y)
        image.SetPixel(1, y, MakeRGB(column[y], column[y], column[y]));
    TestHost host(image);
    TImageEnProcColor(host).VectorMedianFilterRect(1, 0, 1, 5, 1, 0, 1, false, "");
    // Each 3 x 3 window holds its column's three pixels three times each: a 1-D median of 3,
    // with the end pixels repeated.
    const int expected[6] = {10, 30, 40, 40, 60, 60};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(host.Picture().Pixel(1, y), MakeRGB(expected[y], expected[y], expected[y])) << "row " << y;
    EXPECT_EQ(host.Picture().Pixel(0, 0), MakeRGB(1, 1, 1));
}

TEST(VectorMedian, MaskZeroLeavesTheImage)
{
    TestHost host(RandomImage(6, 6, 2));
    const Bitmap original = host.Picture();
    TImageEnProcColor(host).VectorMedianFilter(3, 5, 0, false, "");
    EXPECT_EQ(host.Picture(), original);
}

TEST(VectorMedian, PerPassFilesHoldEachPass)
{
    TestHost host(RandomImage(8, 8, 3));
    host.undoCaptions.push_back("");
    const Bitmap original = host.Picture();
    TImageEnProcColor(host).VectorMedianFilter(2, 1, 3, true, "C:\\r\\x.png");
    ASSERT_EQ(host.savedFiles, (std::vector<std::string>{"C:\\r\\x_A=3_Iter=1.png", "C:\\r\\x_A=3_Iter=2.png"}));
    EXPECT_EQ(host.files["C:\\r\\x_A=3_Iter=1.png"], reference::VectorMedianWhole(original, 1, 1, 3));
    EXPECT_EQ(host.files["C:\\r\\x_A=3_Iter=2.png"], host.Picture());
    EXPECT_EQ(host.undoCaptions.back(), "VMF");
    EXPECT_EQ(host.imageChangedCount, 1);
    EXPECT_EQ(host.refreshCount, 2);
}

TEST(VectorMedian, L2AndSquaredL2CanDisagree)
{
    // Sums of square roots and sums of squares order candidates differently.
    bool differ = false;
    for (unsigned seed = 0; seed < 20 && !differ; ++seed) {
        const Bitmap image = RandomImage(6, 6, seed);
        TestHost a(image), b(image);
        TImageEnProcColor(a).VectorMedianFilter(1, NormL2, 1, false, "");
        TImageEnProcColor(b).VectorMedianFilter(1, NormSquaredL2, 1, false, "");
        differ = !(a.Picture() == b.Picture());
    }
    EXPECT_TRUE(differ);
}

// The wide kernels of L2 and Czekanowski take the packed root and division and mend the
// lanes where the measures' extended-precision rounding could differ: every value a pixel
// pair can give must come out bit for bit as the measure's own.
TEST(VectorMedian, WideExactDistancesAreTheMeasuresForEveryPair)
{
    if (vmf::DistancePlaneKernel(NormL2, 1) == nullptr)
        GTEST_SKIP() << "the processor has no AVX2 and FMA";
    // L2: every sum of squares, from channel differences r <= g <= b.
    std::vector<TRGBTriple> p, q;
    for (int r = 0; r < 256; ++r)
        for (int g = r; g < 256; ++g)
            for (int b = g; b < 256; ++b) {
                p.push_back(MakeRGB(0, 0, 0));
                q.push_back(MakeRGB(r, g, b));
            }
    std::vector<double> wide(p.size());
    vmf::ExactDistancesWide(NormL2, p.data(), q.data(), int(p.size()), wide.data());
    for (std::size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(wide[i], DistL2(p[i], q[i])) << "L2 of " << int(q[i].rgbtRed) << "," << int(q[i].rgbtGreen) << ","
                                               << int(q[i].rgbtBlue);
    // Czekanowski: every channel total t and sum of minima m, as the channel-wise lesser
    // pixel a (sum m) and greater b (sum t - m).
    p.clear();
    q.clear();
    auto spread = [](int sum, TRGBTriple base) {
        int c[3] = {base.rgbtRed, base.rgbtGreen, base.rgbtBlue};
        for (int& v : c) {
            const int add = std::min(sum, 255 - v);
            v += add;
            sum -= add;
        }
        return MakeRGB(c[0], c[1], c[2]);
    };
    for (int t = 0; t <= 1530; ++t)
        for (int m = 0; 2 * m <= t && t - m <= 765; ++m) {
            const TRGBTriple a = spread(m, MakeRGB(0, 0, 0));
            p.push_back(a);
            q.push_back(spread(t - 2 * m, a));
        }
    wide.resize(p.size());
    vmf::ExactDistancesWide(NormCzekanowski, p.data(), q.data(), int(p.size()), wide.data());
    for (std::size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(wide[i], DistCzekanowski(p[i], q[i])) << "Czekanowski, pair " << i;
}

TEST(VectorMedian, EveryOutputPixelComesFromItsWindow)
{
    const Bitmap image = RandomImage(12, 10, 21);
    for (int norm = 0; norm < NormCount; ++norm) {
        TestHost host(image);
        TImageEnProcColor(host).VectorMedianFilterRect(0, 0, 11, 9, 1, std::uint8_t(norm), 2, false, "");
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                bool found = false;
                for (int j = -2; j <= 2 && !found; ++j)
                    for (int k = -2; k <= 2 && !found; ++k)
                        found = image.Pixel(std::clamp(x + k, 0, 11), std::clamp(y + j, 0, 9)) == host.Picture().Pixel(x, y);
                EXPECT_TRUE(found) << "norm " << norm << " (" << x << ", " << y << ")";
            }
    }
}

} // namespace
} // namespace vireo
