// The noise models: the order of the random draws from the generator's first values, the
// rounding of Gaussian noise, the salt-then-pepper order, clipping, and statistics over
// large images. The generator is deterministic, so the statistical bounds cannot flake.
#include "ImageEnProcColor.h"
#include "Noise.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireo {
namespace {

using test::TestHost;
using test::UniformImage;

// The generator's seed after `draws` values from seed 0.
std::uint32_t SeedAfter(long draws)
{
    // The seed advances as seed × 134775813 + 1, wrapping modulo 2^32 through unsigned overflow,
    // so one draw gives 1 and two draws give 134775814; comparing the global seed with this value
    // shows exactly how many values an operation consumed.
    std::uint32_t seed = 0;
    for (long i = 0; i < draws; ++i)
        seed = seed * 134775813u + 1u;
    return seed;
}

// Each test starts the shared generator at seed 0, so the expected pixels and draw counts are
// fixed, and then puts back whatever seed was there before so later tests see an unchanged
// generator.
class NoiseFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = RandomSeed();
        SetRandomSeed(0);
    }
    void TearDown() override { SetRandomSeed(saved_); }

private:
    std::uint32_t saved_ = 0;
};

struct DrawCase {
    const char* name;
    NoiseType model;
    std::int32_t mode;
    // The four numbers are read differently per model; unused slots stay 0.
    double a, b, c, d;  // P | Sigma | PWhite, PBlack | P, P1, P2, P3
    TRGBTriple expected[3];
    // The number of generator values the call must consume, checked against SeedAfter, so an extra
    // or missing draw fails even when the pixels happen to match.
    long draws;
};

class DrawOrder : public NoiseFixture, public ::testing::WithParamInterface<DrawCase> {};

// Three pixels (100, 150, 200) in a row, from seed 0. The first values are
// 0.00000000023, 0.0314, 0.8610, 0.2026, 0.2729, 0.6717, 0.3187, 0.1618, 0.3722, 0.4257, ...
TEST_P(DrawOrder, FromTheFirstValues)
{
    const auto& c = GetParam();
    TestHost host(UniformImage(3, 1, MakeRGB(100, 150, 200)));
    // An empty caption is pushed first so back() is always defined and an operation that pushes no
    // caption leaves it empty.
    host.undoCaptions.push_back("");
    TImageEnProcColor proc(host);
    const char* caption = "";
    switch (c.model) {
    // The comma operator runs the call and records the caption it should produce in one statement
    // per case.
    case NoiseUniform: proc.AddUniformNoise(c.mode, c.a), caption = "Uniform Noise"; break;
    case NoiseGaussian: proc.AddGaussianNoise(c.mode, c.a), caption = "Gaussian Noise"; break;
    case NoiseImpulsive: proc.AddImpulsiveNoise(c.mode, c.a, c.b), caption = "Impulsive Noise"; break;
    case NoiseImpulsive2: proc.AddImpulsiveNoise2(c.a, c.b, c.c, c.d), caption = "Impulsive Noise"; break;
    }
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(host.Picture().Pixel(x, 0), c.expected[x]) << "pixel " << x;
    // A count that is off by any number of draws leaves a seed that differs from
    // SeedAfter(c.draws), since the sequence does not repeat within these few values.
    EXPECT_EQ(RandomSeed(), SeedAfter(c.draws)) << "the number of values drawn";
    EXPECT_EQ(host.undoCaptions.back(), caption);
    EXPECT_EQ(host.imageChangedCount, 1);
}

// The image's own colour, expected wherever the noise misses a pixel.
constexpr TRGBTriple Base = MakeRGB(100, 150, 200);

// Worked trace for the first case: pixel 0 tests 0.00000000023 < 0.5, a hit, and takes 0.0314 ×
// 255 ≈ 8.0, giving 8 in all three channels; pixel 1 tests 0.8610, a miss; pixel 2 tests 0.2026, a
// hit, and takes 0.2729 × 255 ≈ 69.6, rounded to 70. That is five values drawn, as the case
// expects.
INSTANTIATE_TEST_SUITE_P(
    Noise, DrawOrder,
    ::testing::Values(
        // Uniform, P = 0.5. A hit channel gets nearest(U x 255) of the next value.
        DrawCase{"UniformAchromaticOneValueForAllThree", NoiseUniform, 0, 0.5, 0, 0, 0,
                 {MakeRGB(8, 8, 8), Base, MakeRGB(70, 70, 70)}, 5},
        DrawCase{"UniformColourDrawsThreeTestsBeforeAnyValue", NoiseUniform, 1, 0.5, 0, 0, 0,
                 {MakeRGB(52, 70, 200), MakeRGB(100, 95, 109), MakeRGB(214, 15, 75)}, 16},
        DrawCase{"UniformColour2OneTestThreeValues", NoiseUniform, 5, 0.5, 0, 0, 0,
                 {MakeRGB(8, 220, 52), MakeRGB(171, 81, 41), MakeRGB(109, 21, 121)}, 12},
        DrawCase{"UniformRedOnly", NoiseUniform, 2, 0.5, 0, 0, 0,
                 {MakeRGB(8, 150, 200), Base, MakeRGB(70, 150, 200)}, 5},
        DrawCase{"UniformGreenOnly", NoiseUniform, 3, 0.5, 0, 0, 0,
                 {MakeRGB(100, 8, 200), Base, MakeRGB(100, 70, 200)}, 5},
        DrawCase{"UniformBlueOnly", NoiseUniform, 4, 0.5, 0, 0, 0,
                 {MakeRGB(100, 150, 8), Base, MakeRGB(100, 150, 70)}, 5},
        DrawCase{"UniformZeroProbabilityStillTests", NoiseUniform, 0, 0.0, 0, 0, 0, {Base, Base, Base}, 3},
        // Gaussian. The first deviates for sigma 1 are 0.3984, -1.1975, -0.4861, -1.9084,
        // -0.8407, -0.3008, 0.6956, 1.1159, 0.4787; the first needs a second attempt, as
        // the first pair (-1.0, -0.937) lies outside the unit circle.
        DrawCase{"GaussianAchromaticOneDeviateForAllThree", NoiseGaussian, 0, 10, 0, 0, 0,
                 {MakeRGB(104, 154, 204), MakeRGB(88, 138, 188), MakeRGB(95, 145, 195)}, 8},
        DrawCase{"GaussianColourOneDeviatePerChannel", NoiseGaussian, 1, 10, 0, 0, 0,
                 {MakeRGB(104, 138, 195), MakeRGB(81, 142, 197), MakeRGB(107, 161, 205)}, 22},
        DrawCase{"GaussianRedOnly", NoiseGaussian, 2, 10, 0, 0, 0,
                 {MakeRGB(104, 150, 200), MakeRGB(88, 150, 200), MakeRGB(95, 150, 200)}, 8},
        DrawCase{"GaussianBlueOnly", NoiseGaussian, 4, 30, 0, 0, 0,
                 {MakeRGB(100, 150, 212), MakeRGB(100, 150, 164), MakeRGB(100, 150, 185)}, 8},
        DrawCase{"GaussianZeroSigmaStillDraws", NoiseGaussian, 0, 0.0, 0, 0, 0, {Base, Base, Base}, 8},
        // Impulsive: white below PWhite, black above 1 - PBlack.
        DrawCase{"ImpulsiveAchromatic", NoiseImpulsive, 0, 0.01, 0.2, 0, 0,
                 {MakeRGB(255, 255, 255), Base, MakeRGB(0, 0, 0)}, 3},
        DrawCase{"ImpulsiveColourOneTestPerChannel", NoiseImpulsive, 1, 0.25, 0.2, 0, 0,
                 {MakeRGB(255, 255, 0), MakeRGB(255, 150, 200), MakeRGB(100, 255, 200)}, 9},
        DrawCase{"ImpulsiveGreenOnly", NoiseImpulsive, 3, 0.1, 0.5, 0, 0,
                 {MakeRGB(100, 255, 200), MakeRGB(100, 255, 200), MakeRGB(100, 0, 200)}, 3},
        DrawCase{"ImpulsiveZeroProbabilitiesStillTest", NoiseImpulsive, 0, 0, 0, 0, 0, {Base, Base, Base}, 3},
        // Second model: bands red < P P1 <= green < P (P1 + P2) <= blue < P (P1 + P2 + P3)
        // <= whole pixel < P; each hit takes one more value for its extreme.
        DrawCase{"SecondModelRedWholeGreen", NoiseImpulsive2, 0, 1, 0.2, 0.3, 0.1,
                 {MakeRGB(255, 150, 200), MakeRGB(255, 255, 255), MakeRGB(100, 0, 200)}, 6},
        DrawCase{"SecondModelBlueBand", NoiseImpulsive2, 0, 1, 0.1, 0.1, 0.8,
                 {MakeRGB(255, 150, 200), MakeRGB(100, 150, 255), MakeRGB(100, 150, 0)}, 6},
        DrawCase{"SecondModelZeroProbabilityStillTests", NoiseImpulsive2, 0, 0, 0.3, 0.3, 0.3, {Base, Base, Base},
                 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The first deviate needs four values: the rejected pair and the accepted one.
TEST_F(NoiseFixture, FirstGaussianDeviateRejectsThePairOutsideTheCircle)
{
    EXPECT_NEAR(GaussianDeviate(1.0), 0.39843524921440865, 1e-13);
    EXPECT_EQ(RandomSeed(), SeedAfter(4));
    // The next deviate is -1.1975; a sigma of -2 scales it to +2.395.
    EXPECT_NEAR(GaussianDeviate(-2.0), 2 * 1.1974612106548923, 1e-12) << "a negative sigma mirrors the deviate";
}

struct DeviateCase {
    const char* name;
    int channel;
    double deviate;
    int expected;
};

class GaussianRounding : public ::testing::TestWithParam<DeviateCase> {};

// AddDeviate adds the deviate to the channel, rounds half to even and clamps to 0..255. For
// example, 101 + 0.5 = 101.5 rounds to 102, 100.5 rounds to 100, and 10 - 10.5 = -0.5 rounds to
// zero. A NaN deviate leaves the channel as it was.
TEST_P(GaussianRounding, NearestHalfToEvenThenClamped)
{
    const auto& c = GetParam();
    EXPECT_EQ(int(AddDeviate(std::uint8_t(c.channel), c.deviate)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Noise, GaussianRounding,
                         ::testing::Values(DeviateCase{"ClampedAbove", 250, 7.6, 255},
                                           DeviateCase{"ClampedBelow", 3, -4.6, 0},
                                           DeviateCase{"HalfDownToEven", 100, 0.5, 100},
                                           DeviateCase{"HalfUpToEven", 101, 0.5, 102},
                                           DeviateCase{"JustBelowAHalfIsNotAHalf", 101, 0.49999999999999994, 101},
                                           DeviateCase{"NegativeHalfToZero", 10, -10.5, 0},
                                           DeviateCase{"ZeroDeviateKeepsTheValue", 7, 0.0, 7},
                                           DeviateCase{"NotANumberKeepsTheValue", 200, std::nan(""), 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoiseFixture, SaltThenPepperWhenBothProbabilitiesOverlap)
{
    // PWhite 0.3, PBlack 0.8: every value is below 0.3 or above 0.2; those below 0.2 stay
    // white, the rest end black, including 0.2 <= t < 0.3, which turns white first.
    TestHost host(UniformImage(60, 50, MakeRGB(1, 2, 3)));
    // A temporary processor is enough because the result is read back through the host.
    TImageEnProcColor(host).AddImpulsiveNoise(0, 0.3, 0.8);
    std::uint32_t seed = 0;
    int white = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 60; ++x) {
            // One value is drawn per pixel, in row-major order, mirroring the generator step in
            // SeedAfter.
            seed = seed * 134775813u + 1u;
            // Multiplying by 2^-32 maps the 32-bit seed into [0, 1), the same scaling RandomValue
            // uses.
            const double t = seed * 0x1p-32;
            // With PBlack 0.8 the black threshold is 1 - 0.8 = 0.2, so only t < 0.2 survives as
            // white.
            const bool isWhite = t < 0.2;
            white += isWhite;
            ASSERT_EQ(host.Picture().Pixel(x, y), isWhite ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0))
                << "(" << x << ", " << y << ") t = " << t;
        }
    // Over 3000 pixels about 600 should be white.
    EXPECT_NEAR(white / 3000.0, 0.2, 0.02);
}

TEST_F(NoiseFixture, RectangleIsClippedToTheImage)
{
    TestHost host(UniformImage(7, 5, MakeRGB(1, 2, 3)));
    TImageEnProcColor proc(host);
    // The rectangle spans past all four edges of the 7 × 5 image. Probability 1 in achromatic mode
    // hits every pixel with one grey value.
    proc.AddUniformNoiseRect(-3, -2, 10, 6, 1.0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const TRGBTriple p = host.Picture().Pixel(x, y);
            EXPECT_TRUE(p.rgbtRed == p.rgbtGreen && p.rgbtGreen == p.rgbtBlue) << "every pixel is hit";
        }
    // Each of the 35 pixels costs two values, a test and a level, so 70 in all.
    EXPECT_EQ(RandomSeed(), SeedAfter(2 * 7 * 5)) << "no value is drawn for positions outside the image";

    const Bitmap before = host.Picture();
    // x starts at 7, one past the last column, so nothing lies inside.
    proc.AddGaussianNoiseRect(7, 0, 12, 4, 50.0, 1);
    // y runs from -4 to -1, wholly above the image.
    proc.AddImpulsiveNoise2Rect(0, -4, 6, -1, 1, 0, 0, 0);
    EXPECT_EQ(host.Picture(), before) << "rectangles wholly outside change nothing";
    EXPECT_EQ(RandomSeed(), SeedAfter(2 * 7 * 5));
}

TEST_F(NoiseFixture, WholeImageIsTheRectangleOverTheImage)
{
    // The second host starts from a copy of the first host's picture, so both runs begin from the
    // same pixels.
    TestHost whole(UniformImage(9, 4, MakeRGB(90, 60, 30))), rect(whole.Picture());
    TImageEnProcColor(whole).AddGaussianNoise(1, 20.0);
    // Restarting at seed 0 gives the rectangle run the same values the whole-image run used.
    SetRandomSeed(0);
    // Corners (0, 0) and (8, 3) cover a 9 × 4 image only if both corners are inclusive, which the
    // equality below depends on.
    TImageEnProcColor(rect).AddGaussianNoiseRect(0, 0, 8, 3, 20.0, 1);
    EXPECT_EQ(whole.Picture(), rect.Picture());
}

TEST_F(NoiseFixture, EmptyRectangleChangesNothingButIsCaptioned)
{
    TestHost host(UniformImage(5, 5, MakeRGB(4, 5, 6)));
    host.undoCaptions.push_back("");
    // A left edge of 3 beyond a right edge of 2 makes the rectangle empty.
    TImageEnProcColor(host).AddUniformNoiseRect(3, 0, 2, 4, 1.0, 0);
    EXPECT_EQ(host.Picture(), UniformImage(5, 5, MakeRGB(4, 5, 6)));
    // No value is drawn, yet the caption is still pushed and one change is reported.
    EXPECT_EQ(RandomSeed(), 0u);
    EXPECT_EQ(host.undoCaptions.back(), "Uniform Noise");
    EXPECT_EQ(host.imageChangedCount, 1);
}

TEST_F(NoiseFixture, RefusesImagesThatAreNot24BitWithoutDrawing)
{
    Bitmap mono(16, 3, PixelFormat::Mono1);
    // A non-zero byte ensures that any rewrite of the picture would show in the comparison.
    mono.ScanLine(1)[0] = 0x5A;
    TestHost host(mono);
    host.undoCaptions.push_back("");
    TImageEnProcColor proc(host);
    // Each of the four models must throw before drawing, captioning or notifying, as the checks
    // below confirm.
    EXPECT_THROW(proc.AddUniformNoise(0, 1.0), EEngineError);
    EXPECT_THROW(proc.AddGaussianNoise(0, 5.0), EEngineError);
    EXPECT_THROW(proc.AddImpulsiveNoise(0, 0.5, 0.5), EEngineError);
    EXPECT_THROW(proc.AddImpulsiveNoise2(1, 0, 0, 0), EEngineError);
    EXPECT_EQ(host.Picture(), mono);
    EXPECT_EQ(RandomSeed(), 0u);
    EXPECT_EQ(host.undoCaptions.back(), "");
    EXPECT_EQ(host.imageChangedCount, 0);
}

// Statistics over a 400 x 300 image of grey 128.
class NoiseStatistics : public NoiseFixture {
protected:
    static constexpr int W = 400, H = 300;
    // The image is a uniform mid-grey of 128, so any channel away from 128 was hit.
    TestHost host{UniformImage(W, H, MakeRGB(128, 128, 128))};
    TImageEnProcColor proc{host};

    template <class F>
    double Fraction(F&& test)
    {
        long count = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                count += test(host.Picture().Pixel(x, y)) ? 1 : 0;
        // The count of pixels passing the test is divided by W × H = 120000.
        return double(count) / (W * H);
    }
};

TEST_F(NoiseStatistics, UniformHitsTheGivenFraction)
{
    // Colour mode tests each channel with P = 0.1.
    proc.AddUniformNoise(1, 0.1);
    // A hit channel keeps 128 with chance 1/255 only.
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtRed != 128; }), 0.1 * 254 / 255, 0.004);
    // Expected 0.1 × 254/255 ≈ 0.0996.
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtBlue != 128; }), 0.1 * 254 / 255, 0.004);
    // Two channels both hit: 0.1 × 0.1 = 0.01.
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtRed != 128 && p.rgbtGreen != 128; }), 0.01, 0.002)
        << "channels are hit independently";
}

TEST_F(NoiseStatistics, ImpulsiveSaltAndPepperFractions)
{
    // Per channel, white needs a value below 0.05 and black a value at or above 1 - 0.1.
    proc.AddImpulsiveNoise(1, 0.05, 0.1);
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtGreen == 255; }), 0.05, 0.004);
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtGreen == 0; }), 0.1, 0.004);
    // Both red and blue black: 0.1 × 0.1.
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtRed == 0 && p.rgbtBlue == 0; }), 0.01, 0.002);
}

TEST_F(NoiseStatistics, GaussianHasTheGivenSigma)
{
    proc.AddGaussianNoise(1, 12.0);
    for (auto channel : {&TRGBTriple::rgbtRed, &TRGBTriple::rgbtGreen, &TRGBTriple::rgbtBlue}) {
        double sum = 0, squares = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // A pointer to member lets one loop measure each channel in turn.
                const double d = host.Picture().Pixel(x, y).*channel - 128.0;
                sum += d;
                squares += d * d;
            }
        const double mean = sum / (W * H);
        EXPECT_NEAR(mean, 0.0, 0.1);
        // Rounding to integers adds a variance of 1/12.
        EXPECT_NEAR(std::sqrt(squares / (W * H) - mean * mean), std::sqrt(144.0 + 1.0 / 12), 0.1);
    }
    // Independent deviates rarely round to three equal channels.
    EXPECT_LT(Fraction([](TRGBTriple p) { return p.rgbtRed == p.rgbtGreen && p.rgbtGreen == p.rgbtBlue; }), 0.01)
        << "colour noise gives each channel its own deviate";
}

TEST_F(NoiseStatistics, GaussianAchromaticMovesTheChannelsTogether)
{
    proc.AddGaussianNoise(0, 12.0);
    EXPECT_EQ(Fraction([](TRGBTriple p) { return p.rgbtRed == p.rgbtGreen && p.rgbtGreen == p.rgbtBlue; }), 1.0);
    // A level stays at 128 only when |12z| < 0.5, that is |z| < 0.042, which happens for about 3%
    // of pixels, so about 97% of them move.
    EXPECT_GT(Fraction([](TRGBTriple p) { return p.rgbtRed != 128; }), 0.9);
}

TEST_F(NoiseStatistics, SecondModelSharesTheHits)
{
    // With P = 0.2 and 0.25 per band, the red, green, blue and whole-pixel bands are each 0.05
    // wide.
    proc.AddImpulsiveNoise2(0.2, 0.25, 0.25, 0.25);
    auto extreme = [](int v) { return v == 0 || v == 255; };
    EXPECT_NEAR(Fraction([&](TRGBTriple p) { return extreme(p.rgbtRed) && p.rgbtGreen == 128; }), 0.05, 0.003);
    EXPECT_NEAR(Fraction([&](TRGBTriple p) { return extreme(p.rgbtGreen) && p.rgbtBlue == 128; }), 0.05, 0.003);
    EXPECT_NEAR(Fraction([&](TRGBTriple p) { return extreme(p.rgbtBlue) && p.rgbtRed == 128; }), 0.05, 0.003);
    // Both red and green extreme selects the whole-pixel band, since single-channel hits leave the
    // other channels at 128.
    EXPECT_NEAR(Fraction([&](TRGBTriple p) { return extreme(p.rgbtRed) && extreme(p.rgbtGreen); }), 0.05, 0.003);
    EXPECT_NEAR(Fraction([](TRGBTriple p) { return p.rgbtRed == 255 && p.rgbtGreen == 255; }), 0.025, 0.003)
        << "half of the whole-pixel hits are white";
}

} // namespace
} // namespace vireo
