// Every public entry of the engine refuses what it cannot run on, before it draws a random
// value or changes a pixel, and names the value at fault.
#include "EngineCommands.h"
#include "ImageEnProcColor.h"
#include "TestHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;

constexpr int W = 8, H = 250;  // 250 rows: a progress step of 2 rows per pass
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Pass counts near the top of int32 make the progress step overflow: 2 rows times 2147483647
// passes does not fit, and MaxInt / 2 + 1 = 1073741824 is the first count whose doubled step
// leaves int32.
constexpr std::int32_t MaxInt = std::numeric_limits<std::int32_t>::max();

// One refused call: what names the case, call makes it on a fresh processor, and mentions is text
// the error message must contain.
struct RefusedCase {
    const char* what;
    std::function<void(TImageEnProcColor&)> call;
    const char* mentions;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, BeforeAnythingChanges)
{
    const auto& c = GetParam();
    TestHost host(RandomImage(W, H, 3));
    // Gives the host an empty undo entry, so a caption written before the refusal would show as
    // the newest entry.
    host.RecordUndo();
    const Bitmap original = host.Picture();
    TImageEnProcColor proc(host);
    // The generator's seed before the call; drawing any value would move it.
    const std::uint32_t seed = RandomSeed();
    try {
        c.call(proc);
        FAIL() << "accepted";
    } catch (const EEngineError& e) {
        EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
    EXPECT_EQ(host.Picture(), original);
    EXPECT_EQ(host.imageChangedCount, 0);
    EXPECT_EQ(host.undoCaptions.back(), "");
    EXPECT_TRUE(host.savedFiles.empty());
    EXPECT_EQ(RandomSeed(), seed) << "no value was drawn";
}

// Rectangles are quoted as x1,y1,x2,y2 in the message; x2 = W is one column past the image and y2
// = H one row below it. Mode 5 is accepted by uniform noise only, and each real-valued parameter
// is checked for NaN.
INSTANTIATE_TEST_SUITE_P(
    Engine, Refused,
    ::testing::Values(
        RefusedCase{"vmf rectangle past the right edge",
                    [](auto& e) { e.VectorMedianFilterRect(0, 0, W, H - 1, 1, 0, 1, true, "x.png"); }, "0,0,8,249"},
        RefusedCase{"vmf rectangle left of the image",
                    [](auto& e) { e.VectorMedianFilterRect(-1, 0, 3, 3, 1, 0, 1, false, ""); }, "-1,0,3,3"},
        RefusedCase{"vmf rectangle below the image",
                    [](auto& e) { e.VectorMedianFilterRect(0, 10, 3, H, 1, 0, 1, false, ""); }, "0,10,3,250"},
        RefusedCase{"vmf rectangle turned inside out",
                    [](auto& e) { e.VectorMedianFilterRect(5, 0, 2, 3, 1, 0, 1, false, ""); }, "5,0,2,3"},
        RefusedCase{"amf rectangle past the right edge",
                    [](auto& e) { e.ArithmeticMeanFilterRect(2, 2, W + 5, 4, 1, 1, false, ""); }, "2,2,13,4"},
        RefusedCase{"vmf mask 11", [](auto& e) { e.VectorMedianFilter(1, 0, 11, false, ""); }, "Mask size 11"},
        RefusedCase{"vmf rectangle mask 255",
                    [](auto& e) { e.VectorMedianFilterRect(0, 0, 3, 3, 1, 0, 255, false, ""); }, "Mask size 255"},
        RefusedCase{"amf mask 11", [](auto& e) { e.ArithmeticMeanFilter(1, 11, false, ""); }, "Mask size 11"},
        RefusedCase{"fast 3x3 norm 8", [](auto& e) { e.VectorMedianFilter3x3(1, 8, false, ""); }, "norm 8"},
        RefusedCase{"vmf passes whose step overflows",
                    [](auto& e) { e.VectorMedianFilter(MaxInt, 0, 1, false, ""); }, "Passes 2147483647"},
        RefusedCase{"fast 3x3 passes whose step overflows",
                    [](auto& e) { e.VectorMedianFilter3x3(MaxInt / 2 + 1, 0, false, ""); }, "Passes 1073741824"},
        RefusedCase{"amf passes whose step overflows",
                    [](auto& e) { e.ArithmeticMeanFilterRect(0, 0, 3, H - 1, MaxInt, 1, false, ""); },
                    "Passes 2147483647"},
        RefusedCase{"uniform mode 6", [](auto& e) { e.AddUniformNoise(6, 1.0); }, "channel mode 6"},
        RefusedCase{"uniform mode -1", [](auto& e) { e.AddUniformNoiseRect(0, 0, 3, 3, 1.0, -1); }, "channel mode -1"},
        RefusedCase{"gaussian mode 5, which only uniform noise reads",
                    [](auto& e) { e.AddGaussianNoise(ChannelColor2, 10); }, "channel mode 5"},
        RefusedCase{"impulsive mode 5", [](auto& e) { e.AddImpulsiveNoise(ChannelColor2, 0.5, 0.5); },
                    "channel mode 5"},
        RefusedCase{"uniform P not a number", [](auto& e) { e.AddUniformNoise(0, NaN); }, "NaN"},
        RefusedCase{"gaussian sigma not a number", [](auto& e) { e.AddGaussianNoiseRect(0, 0, 1, 1, NaN, 0); },
                    "Sigma"},
        RefusedCase{"impulsive black not a number", [](auto& e) { e.AddImpulsiveNoise(0, 0.1, NaN); }, "black"},
        RefusedCase{"second impulsive share not a number", [](auto& e) { e.AddImpulsiveNoise2(0.5, 0.1, 0.1, NaN); },
                    "P3"},
        RefusedCase{"noise model 4",
                    [](auto& e) {
                        // Type 4 is none of the noise models, and RunNoise must refuse it by its
                        // number.
                        NoiseSettings s;
                        s.type = 4;
                        RunNoise(e, s, std::nullopt);
                    },
                    "noise model 4"}),
    test::CaseName());

// Boundary calls that must all be accepted, each counting as one change.
TEST(Accepted, RectanglesAtTheEdgesAndEmptyOnes)
{
    TestHost host(RandomImage(W, 6, 4));
    TImageEnProcColor proc(host);
    proc.VectorMedianFilterRect(0, 0, W - 1, 5, 1, 0, 1, false, "");  // the whole image
    // x1 = W - 1 against x2 = W - 2: empty, yet x1 itself is the last valid column.
    proc.VectorMedianFilterRect(W - 1, 0, W - 2, 5, 1, 0, 1, false, "");  // empty, at the last column
    proc.ArithmeticMeanFilterRect(0, 5, W - 1, 4, 1, 10, false, "");      // empty, at the last row
    proc.VectorMedianFilter(1, 0, 0, false, "");                      // mask size 0: the 1 x 1 window
    // Each of the four runs notifies once, the empty ones included.
    EXPECT_EQ(host.imageChangedCount, 4);
}

TEST(Accepted, EveryModelReadsItsOwnModes)
{
    // Uniform noise reads six channel modes, Gaussian and impulsive five, the second impulsive
    // model none.
    EXPECT_EQ(ChannelModesOf(NoiseUniform).size(), 6u);
    EXPECT_EQ(ChannelModesOf(NoiseGaussian).size(), 5u);
    EXPECT_EQ(ChannelModesOf(NoiseImpulsive).size(), 5u);
    EXPECT_TRUE(ChannelModesOf(NoiseImpulsive2).empty());
    EXPECT_TRUE(ChannelModeApplies(NoiseUniform, ChannelColor2));
    EXPECT_FALSE(ChannelModeApplies(NoiseGaussian, ChannelColor2));
    // Every mode a model lists must run on a fresh image and notify exactly once.
    for (int model : {NoiseUniform, NoiseGaussian, NoiseImpulsive})
        for (TChannelMode mode : ChannelModesOf(model)) {
            TestHost host(RandomImage(4, 4, 5));
            TImageEnProcColor proc(host);
            NoiseSettings s;
            s.type = model;
            s.mode = mode;
            s.p = 0.5;
            s.sigma = 5;
            RunNoise(proc, s, std::nullopt);
            EXPECT_EQ(host.imageChangedCount, 1) << model << " " << mode;
        }
}

} // namespace
} // namespace vireo
