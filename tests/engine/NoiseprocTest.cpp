/*
 * Checks the pixel-distance measures against exact values and their written-out formulas,
 * including symmetry and zero for equal pixels. It also checks the global seeded generator's first
 * values and its one-value-per-call chance test, the two branches of LabF, and the file-name
 * helpers that add a mask and pass number before the extension. Generator tests save and restore
 * the shared seed around each test.
 */
#include "noiseproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vireo {
namespace {

constexpr TRGBTriple Black = MakeRGB(0, 0, 0);
constexpr TRGBTriple White = MakeRGB(255, 255, 255);
constexpr TRGBTriple Red = MakeRGB(255, 0, 0);
constexpr TRGBTriple Cyan = MakeRGB(0, 255, 255);

// Maps an index 0..7 to a measure; any index past 6 falls to Czekanowski.
double Dist(int norm, TRGBTriple a, TRGBTriple b)
{
    switch (norm) {
    case 0: return DistL1(a, b);
    case 1: return DistL2(a, b);
    case 2: return DistLmax(a, b);
    case 3: return DistCanberra(a, b);
    case 4: return DistSquaredL2(a, b);
    case 5: return DistChiSquared(a, b);
    case 6: return DistChord(a, b);
    default: return DistCzekanowski(a, b);
    }
}

struct DistanceCase {
    const char* what;
    int norm;
    TRGBTriple a, b;
    double expected;
};

// Lets gtest print a case by its description rather than its raw bytes.
void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.what; }

class DistanceValues : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceValues, MatchExactly)
{
    const auto& c = GetParam();
    EXPECT_EQ(Dist(c.norm, c.a, c.b), c.expected) << c.what;
    // Swapping the pixels must give the same value, so every measure is checked for symmetry.
    EXPECT_EQ(Dist(c.norm, c.b, c.a), c.expected) << c.what << " (swapped)";
}

INSTANTIATE_TEST_SUITE_P(
    Measures, DistanceValues,
    ::testing::Values(DistanceCase{"L1 red/cyan", 0, Red, Cyan, 765},
                      DistanceCase{"Lmax red/cyan", 2, Red, Cyan, 255},
                      DistanceCase{"squared L2 red/cyan", 4, Red, Cyan, 195075},
                      DistanceCase{"L2 red/cyan is the double nearest sqrt(195075)", 1, Red, Cyan, 441.6729559300637},
                      DistanceCase{"Canberra black/white uses +1 denominators", 3, Black, White, 2.98828125},
                      DistanceCase{"Canberra red pair 200/100 is 100/301", 3, MakeRGB(200, 0, 0), MakeRGB(100, 0, 0),
                                   static_cast<double>(100.0L / 301.0L)},
                      DistanceCase{"chi-squared black/white", 5, Black, White, 762.01171875},
                      DistanceCase{"Czekanowski white/white", 7, White, White, 0},
                      DistanceCase{"Czekanowski white/black", 7, White, Black, 1},
                      DistanceCase{"Czekanowski black/black is 0 like any equal pair", 7, Black, Black, 0},
                      DistanceCase{"Czekanowski (10,20,30)/(30,20,10)", 7, MakeRGB(10, 20, 30), MakeRGB(30, 20, 10),
                                   static_cast<double>(1.0L - 80.0L / 120.0L)}));

TEST(Distances, ChordOfBlackAndWhiteIs765UpToRounding)
{
    // The result is 3 × (√255)², which equals 765 only up to rounding of the square root.
    EXPECT_NEAR(DistChord(Black, White), 765.0, 1e-9);
}

TEST(Distances, EveryMeasureIsZeroForEqualPixels)
{
    // A fixed seed makes the 200 random pixels the same on every run.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> c(0, 255);
    for (int i = 0; i < 200; ++i) {
        const TRGBTriple p = MakeRGB(c(gen), c(gen), c(gen));
        for (int norm = 0; norm < NormCount; ++norm)
            EXPECT_EQ(Dist(norm, p, p), 0.0) << "norm " << norm;
    }
}

TEST(Distances, FloatingMeasuresRoundOnceFromExtendedPrecision)
{
    // (5,7,11) against (6,9,14): each term is computed and summed in long double, rounded once.
    const TRGBTriple a = MakeRGB(5, 7, 11), b = MakeRGB(6, 9, 14);
    // Each term and the sum are kept in long double and rounded to double only at the end, so an
    // exact comparison is possible.
    const long double canberra = 1.0L / 12 + 2.0L / 17 + 3.0L / 26;
    EXPECT_EQ(DistCanberra(a, b), static_cast<double>(canberra));
    const long double chi = 1.0L / 12 + 4.0L / 17 + 9.0L / 26;
    EXPECT_EQ(DistChiSquared(a, b), static_cast<double>(chi));
    auto t = [](int u, int v) {
        const long double d = std::sqrt(static_cast<long double>(u)) - std::sqrt(static_cast<long double>(v));
        return d * d;
    };
    EXPECT_EQ(DistChord(a, b), static_cast<double>(t(5, 6) + t(7, 9) + t(11, 14)));
    // The squared differences 1 + 4 + 9 sum to 14.
    EXPECT_EQ(DistL2(a, b), static_cast<double>(std::sqrt(14.0L)));
}

TEST(Distances, FloatingMeasuresMatchTheirFormulaForEveryChannelPair)
{
    // Every channel pair, in each channel position, against the formula written out.
    auto canberra = [](int u, int v) { return static_cast<long double>(std::abs(u - v)) / (u + v + 1); };
    auto chi = [](int u, int v) { return static_cast<long double>((u - v) * (u - v)) / (u + v + 1); };
    auto chord = [](int u, int v) {
        const long double d = std::sqrt(static_cast<long double>(u)) - std::sqrt(static_cast<long double>(v));
        return d * d;
    };
    std::mt19937 gen(11);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            // The other channels get random values so each red pair is checked alongside varied
            // green and blue terms.
            const int g1 = int(gen() & 255), g2 = int(gen() & 255), b1 = int(gen() & 255), b2 = int(gen() & 255);
            const TRGBTriple a = MakeRGB(u, g1, b1), b = MakeRGB(v, g2, b2);
            ASSERT_EQ(DistCanberra(a, b), static_cast<double>(canberra(u, v) + canberra(g1, g2) + canberra(b1, b2)));
            ASSERT_EQ(DistChiSquared(a, b), static_cast<double>(chi(u, v) + chi(g1, g2) + chi(b1, b2)));
            ASSERT_EQ(DistChord(a, b), static_cast<double>(chord(u, v) + chord(g1, g2) + chord(b1, b2)));
        }
}

class RandomGenerator : public ::testing::Test {
protected:
    void SetUp() override { saved_ = RandomSeed(); SetRandomSeed(0); }
    void TearDown() override { SetRandomSeed(saved_); }
    std::uint32_t saved_ = 0;
};

TEST_F(RandomGenerator, FirstValuesFromSeedZero)
{
    // The value is the new seed divided by 2^32.
    EXPECT_EQ(RandomValue(), 1.0 / 4294967296.0);
    EXPECT_EQ(RandomSeed(), 1u);
    EXPECT_EQ(RandomValue(), 134775814.0 / 4294967296.0);
    EXPECT_EQ(RandomSeed(), 134775814u);
    // The third value: 134775814 x 134775813 + 1 modulo 2^32.
    EXPECT_EQ(RandomValue(), 3698175007.0 / 4294967296.0);
    EXPECT_EQ(RandomSeed(), 3698175007u);
}

TEST_F(RandomGenerator, RandomChanceConsumesOneValueEachCall)
{
    // RandomChance returns 255 when the drawn value lies below p and 0 otherwise, consuming one
    // value either way.
    EXPECT_EQ(RandomChance(0.001), 255);  // the first value is 2^-32
    EXPECT_EQ(RandomSeed(), 1u);
    EXPECT_EQ(RandomChance(0), 0);
    EXPECT_EQ(RandomSeed(), 134775814u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(RandomChance(0), 0);
        // Every value is below 1, so p = 1 always hits, while p = 0 or a negative p never does.
        EXPECT_EQ(RandomChance(1), 255);
        EXPECT_EQ(RandomChance(-3), 0);
    }
}

TEST(LabF, BranchesAndValues)
{
    // At 0.008856 the linear branch 7.787t + 16/116 is taken; just above that point the cube root
    // gives a value above 0.2.
    EXPECT_EQ(LabF(0.008856), static_cast<double>(7.787L * 0.008856 + 16.0L / 116.0L));
    EXPECT_NEAR(LabF(0.008856), 0.20689270648, 1e-11);
    EXPECT_EQ(LabF(0), 16.0 / 116.0);
    EXPECT_EQ(LabF(1), 1.0);
    // The cube root of 0.125 is exactly 0.5.
    EXPECT_EQ(LabF(0.125), 0.5);
    EXPECT_NEAR(LabF(0.5), std::cbrt(0.5), 1e-15);
    EXPECT_GT(LabF(std::nextafter(0.008856, 1.0)), 0.2);
}

struct NameCase {
    const char* given;
    int mask;
    int pass;
    const char* written;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.given; }

class PassFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PassFileNames, FollowTheNamingRule)
{
    const auto& c = GetParam();
    EXPECT_EQ(PassFileName(c.given, c.mask, c.pass), c.written);
}

// The suffix _A=mask_Iter=pass goes before the final extension. A dot in a directory name is not
// treated as an extension.
INSTANTIATE_TEST_SUITE_P(
    Naming, PassFileNames,
    ::testing::Values(NameCase{R"(C:\out\lena.bmp)", 2, 3, R"(C:\out\lena_A=2_Iter=3.bmp)"},
                      NameCase{R"(C:\out\lena.noisy.png)", 2, 3, R"(C:\out\lena.noisy_A=2_Iter=3.png)"},
                      NameCase{"Output", 2, 3, "Output_A=2_Iter=3"},
                      NameCase{R"(D:\a.b\img.jpg)", 2, 3, R"(D:\a.b\img_A=2_Iter=3.jpg)"},
                      NameCase{R"(D:\a.b\img)", 2, 3, R"(D:\a.b\img_A=2_Iter=3)"},
                      NameCase{R"(D:\x.bmp\y.bmp)", 1, 1, R"(D:\x.bmp\y_A=1_Iter=1.bmp)"},
                      NameCase{"/tmp/run.v2/out", 10, 100, "/tmp/run.v2/out_A=10_Iter=100"},
                      NameCase{"/tmp/out/x.tif", 0, 1, "/tmp/out/x_A=0_Iter=1.tif"}));

TEST(StripFileExt, RemovesOnlyTheFinalExtension)
{
    EXPECT_EQ(StripFileExt("a/b.c/d.e.f"), "a/b.c/d.e");
    EXPECT_EQ(StripFileExt("a/b.c/d"), "a/b.c/d");
    // A drive prefix with no slash still counts as part of the stem.
    EXPECT_EQ(StripFileExt("C:name.png"), "C:name");
    EXPECT_EQ(ExtractFileExt("a/b.c/d.e.f"), ".f");
    EXPECT_EQ(ExtractFileExt("a.b/c"), "");
}

TEST(CopyTriple, CopiesAllThreeChannels)
{
    EXPECT_EQ(CopyTriple(MakeRGB(1, 2, 3)), MakeRGB(1, 2, 3));
}

} // namespace
} // namespace vireo
