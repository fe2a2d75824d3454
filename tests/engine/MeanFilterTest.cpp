// The arithmetic mean filter: hand-worked windows, clamping at the rectangle's edges, the
// literal reference, per-pass files and Escape.
#include "ImageEnProcColor.h"
#include "TestHost.h"
#include "reference/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;
using test::UniformImage;

// An RGB triple with all three channels at v.
TRGBTriple Grey(int v) { return MakeRGB(v, v, v); }

// A pixel expected at (x, y) after one pass.
struct Expect {
    int x, y;
    TRGBTriple pixel;
};

// One hand-worked case: name becomes the gtest instance name, what goes in the failure message,
// then the rectangle, the mask and the pixels to check.
struct WindowCase {
    const char* name;
    const char* what;
    Bitmap image;
    int x1, y1, x2, y2, mask;
    std::vector<Expect> expected;
};

// Takes the image by value and returns the changed copy, so a case can be built in one expression.
Bitmap WithPixel(Bitmap image, int x, int y, TRGBTriple p)
{
    image.SetPixel(x, y, p);
    return image;
}

Bitmap CornerImage()
{
    // The rectangle is (1, 1)-(3, 3); its corner A = (1, 1) counts four times in its own window,
    // B = (2, 1) and C = (1, 2) twice, D = (2, 2) once. A carries red, B green, D blue. The
    // white frame lies outside the rectangle and must not be read.
    Bitmap image = UniformImage(5, 5, Grey(255));
    // Blacks out the rectangle so only the three coloured pixels add to the sums.
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            image.SetPixel(x, y, Grey(0));
    image.SetPixel(1, 1, MakeRGB(90, 0, 0));
    image.SetPixel(2, 1, MakeRGB(0, 90, 0));
    image.SetPixel(2, 2, MakeRGB(0, 0, 90));
    return image;
}

class MeanWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(MeanWindows, OnePass)
{
    const auto& c = GetParam();
    TestHost host(c.image);
    // The processor is a temporary that lives until the end of the statement; only the listed
    // pixels are checked.
    TImageEnProcColor(host).ArithmeticMeanFilterRect(c.x1, c.y1, c.x2, c.y2, 1, std::uint8_t(c.mask), false, "");
    for (const auto& e : c.expected)
        EXPECT_EQ(host.Picture().Pixel(e.x, e.y), e.pixel) << c.what << " at (" << e.x << ", " << e.y << ")";
}

// Mask m averages a (2m + 1) x (2m + 1) window, 9 pixels for mask 1 and 25 for mask 2, rounded to
// nearest: 28.33 gives 28, 4.89 gives 5. With mask 1, (1, 3) is two columns from the impulse and
// stays 0. In the corner case the window of (1, 1) clamps to the rectangle, so red is 4 x 90 / 9 =
// 40.
INSTANTIATE_TEST_SUITE_P(
    Mean, MeanWindows,
    ::testing::Values(
        WindowCase{"ImpulseMask1", "white impulse, mask 1: 255 / 9 = 28.33 gives 28",
                   WithPixel(UniformImage(7, 7, Grey(0)), 3, 3, Grey(255)),
                   0, 0, 6, 6, 1,
                   {{2, 2, Grey(28)}, {3, 3, Grey(28)}, {4, 4, Grey(28)}, {4, 2, Grey(28)}, {1, 3, Grey(0)}}},
        WindowCase{"ImpulseMask2", "white impulse, mask 2: 255 / 25 = 10.2 gives 10",
                   WithPixel(UniformImage(7, 7, Grey(0)), 3, 3, Grey(255)),
                   0, 0, 6, 6, 2,
                   {{1, 1, Grey(10)}, {5, 5, Grey(10)}, {3, 1, Grey(10)}, {0, 3, Grey(0)}, {6, 6, Grey(0)}}},
        WindowCase{"FourAmongFives", "a 4 among eight 5s: 44 / 9 = 4.89 gives 5",
                   WithPixel(UniformImage(5, 5, MakeRGB(5, 0, 0)), 2, 2, MakeRGB(4, 0, 0)),
                   0, 0, 4, 4, 1, {{2, 2, MakeRGB(5, 0, 0)}}},
        WindowCase{"ZeroAmongOnes", "a 0 among eight 1s: 8 / 9 = 0.89 gives 1",
                   WithPixel(UniformImage(5, 5, MakeRGB(0, 1, 0)), 2, 2, MakeRGB(0, 0, 0)),
                   0, 0, 4, 4, 1, {{2, 2, MakeRGB(0, 1, 0)}}},
        WindowCase{"RectangleCornerWeights", "rectangle corner weighs 4, 2, 2, 1: 360/9, 180/9, 90/9",
                   CornerImage(), 1, 1, 3, 3, 1,
                   {{1, 1, MakeRGB(40, 20, 10)}, {0, 0, Grey(255)}, {4, 4, Grey(255)}, {0, 1, Grey(255)}}},
        WindowCase{"MaskZero", "mask 0 keeps every pixel",
                   WithPixel(UniformImage(4, 4, Grey(0)), 1, 1, MakeRGB(1, 2, 3)),
                   0, 0, 3, 3, 0, {{1, 1, MakeRGB(1, 2, 3)}, {2, 2, Grey(0)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// mask size, passes
class MeanAgreesWithReference : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MeanAgreesWithReference, RectangleAndWholeImage)
{
    const auto [mask, passes] = GetParam();
    // The seed mask x 10 + passes, 31 for mask 3 and one pass, gives each combination its own
    // image.
    const Bitmap image = RandomImage(23, 17, unsigned(mask * 10 + passes));
    const Bitmap rectExpected = reference::ArithmeticMeanRect(image, 2, 3, 19, 15, passes, mask);
    const Bitmap wholeExpected = reference::ArithmeticMeanRect(image, 0, 0, 22, 16, passes, mask);
    // A one-column rectangle: every horizontal neighbour clamps back onto column 4.
    const Bitmap columnExpected = reference::ArithmeticMeanRect(image, 4, 0, 4, 16, passes, mask);
    // Each region is checked on one and on three threads against the same reference.
    for (int threads : {1, 3}) {
        const test::EngineThreads use(threads);
        TestHost rect(image), whole(image), column(image);
        TImageEnProcColor(rect).ArithmeticMeanFilterRect(2, 3, 19, 15, passes, std::uint8_t(mask), false, "");
        TImageEnProcColor(whole).ArithmeticMeanFilter(passes, std::uint8_t(mask), false, "");
        TImageEnProcColor(column).ArithmeticMeanFilterRect(4, 0, 4, 16, passes, std::uint8_t(mask), false, "");
        EXPECT_EQ(rect.Picture(), rectExpected) << threads << " threads";
        EXPECT_EQ(whole.Picture(), wholeExpected) << threads << " threads";
        EXPECT_EQ(column.Picture(), columnExpected) << threads << " threads";
    }
}

// Masks 1, 2, 3 and 10 times 1 and 3 passes, eight instances named like mask10_passes3.
INSTANTIATE_TEST_SUITE_P(MasksAndPasses, MeanAgreesWithReference,
                         ::testing::Combine(::testing::Values(1, 2, 3, 10), ::testing::Values(1, 3)),
                         [](const auto& info) {
                             return "mask" + std::to_string(std::get<0>(info.param)) + "_passes" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(Mean, UniformImageStaysUniformCornersIncluded)
{
    // Clamping instead of a black margin: a white image keeps its corners.
    for (TRGBTriple colour : {Grey(255), MakeRGB(200, 30, 90)})
        for (int mask : {1, 4, 10}) {
            // Mask 10 on a 9 x 6 image reaches past every edge from every pixel, so all of its
            // window is clamped.
            TestHost host(UniformImage(9, 6, colour));
            TImageEnProcColor(host).ArithmeticMeanFilter(3, std::uint8_t(mask), false, "");
            EXPECT_EQ(host.Picture(), UniformImage(9, 6, colour)) << "mask " << mask;
        }
}

TEST(Mean, PerPassFilesCaptionAndNotification)
{
    TestHost host(RandomImage(8, 7, 5));
    host.undoCaptions.push_back("");
    const Bitmap original = host.Picture();
    // Two passes, mask 2, per-pass files: names take _A=2_Iter=n before .tif; the first file holds
    // one pass over the original, the last the final image.
    TImageEnProcColor(host).ArithmeticMeanFilter(2, 2, true, "D:\\f\\a.tif");
    ASSERT_EQ(host.savedFiles, (std::vector<std::string>{"D:\\f\\a_A=2_Iter=1.tif", "D:\\f\\a_A=2_Iter=2.tif"}));
    EXPECT_EQ(host.files["D:\\f\\a_A=2_Iter=1.tif"], reference::ArithmeticMeanRect(original, 0, 0, 7, 6, 1, 2));
    EXPECT_EQ(host.files["D:\\f\\a_A=2_Iter=2.tif"], host.Picture());
    EXPECT_EQ(host.undoCaptions.back(), "AMF");
    EXPECT_EQ(host.imageChangedCount, 1);
    // Two refreshes for the two passes, but one notification for the whole run.
    EXPECT_EQ(host.refreshCount, 2);
}

TEST(Mean, EscapeInTheSecondPassKeepsTheFirst)
{
    TestHost host(RandomImage(6, 40, 6));
    host.undoCaptions.push_back("");
    const Bitmap original = host.Picture();
    TImageEnProcColor proc(host);
    std::vector<int> reports;
    proc.OnProgressColor = [&](TImageEnProcColor&, std::int32_t per) { reports.push_back(per); };
    // Rows 0..39: 39 div 100 = 0, so the step is the 2 passes and pass 1 reports on rows 0, 2,
    // ..., 38, 20 times; the 25th report is in pass 2.
    host.onProcessMessages = [&] {
        if (reports.size() == 25)
            proc.EscFlag = true;
    };
    EXPECT_THROW(proc.ArithmeticMeanFilterRect(0, 0, 5, 39, 2, 1, false, ""), EAbort);
    // The image holds exactly one pass, as the reference computes it.
    EXPECT_EQ(host.Picture(), reference::ArithmeticMeanRect(original, 0, 0, 5, 39, 1, 1));
    EXPECT_EQ(host.messages, std::vector<std::string>{"Esc pressed"});
    EXPECT_EQ(host.undoCaptions.back(), "");
    EXPECT_EQ(host.imageChangedCount, 0);
    EXPECT_EQ(reports.back(), 0);
}

TEST(Mean, EmptyRectangleAndNoPassesChangeNothingButComplete)
{
    const Bitmap image = RandomImage(6, 6, 7);
    TestHost host(image);
    host.undoCaptions.push_back("");
    TImageEnProcColor proc(host);
    // 3 > 2 makes the rectangle empty, yet both passes save their files.
    proc.ArithmeticMeanFilterRect(3, 0, 2, 5, 2, 1, true, "e.png");
    EXPECT_EQ(host.savedFiles, (std::vector<std::string>{"e_A=1_Iter=1.png", "e_A=1_Iter=2.png"}));
    // Zero passes also completes: caption AMF and a second notification, with the image never
    // changed.
    proc.ArithmeticMeanFilter(0, 3, false, "");
    EXPECT_EQ(host.Picture(), image);
    EXPECT_EQ(host.undoCaptions.back(), "AMF");
    EXPECT_EQ(host.imageChangedCount, 2);
}

TEST(Mean, RefusesImagesThatAreNot24Bit)
{
    const Bitmap mono(16, 4, PixelFormat::Mono1);
    TestHost host(mono);
    // A one-bit image is refused with EEngineError, before any pixel or notification changes.
    EXPECT_THROW(TImageEnProcColor(host).ArithmeticMeanFilter(1, 1, false, ""), EEngineError);
    EXPECT_EQ(host.Picture(), mono);
    EXPECT_EQ(host.imageChangedCount, 0);
}

} // namespace
} // namespace vireo
