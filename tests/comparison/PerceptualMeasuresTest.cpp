// SSIM and DE2000: the colour difference formula against published pairs, the index on images
// whose value follows from the definition, and the edges (no window, no interior, other sizes).
// The agreement with scikit-image on photographs is in tests/python/test_measures.py.
#include "PerceptualMeasures.h"

#include "Bitmap.h"
#include "EnginePool.h"
#include "ImageEnProcColor.h"
#include "ResultText.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace vireo {
namespace {

// One published pair: two L*a*b* colours and their CIEDE2000 difference, rounded to four decimals,
// which is why the test allows 5e-5, half a unit of the fourth decimal.
struct LabPair {
    TLab first, second;
    double difference;  // to four decimals
};

// gtest calls this overload to name a failing parameter, so a failure shows both colours rather
// than the raw bytes of the struct.
void PrintTo(const LabPair& p, std::ostream* os)
{
    *os << "(" << p.first.L << ", " << p.first.a << ", " << p.first.b << ") and (" << p.second.L << ", "
        << p.second.a << ", " << p.second.b << ")";
}

class Ciede2000Pairs : public ::testing::TestWithParam<LabPair> {};

TEST_P(Ciede2000Pairs, MatchPublishedDifferences)
{
    const LabPair& p = GetParam();
    // The computed difference must round to the published four decimals; the second check swaps
    // the arguments, so the formula must give the same value in both orders.
    EXPECT_NEAR(Ciede2000(p.first, p.second), p.difference, 5e-5);
    EXPECT_NEAR(Ciede2000(p.second, p.first), p.difference, 5e-5) << "the difference is symmetric";
}

// Pairs of Sharma, Wu and Dalal's test data (2005), chosen for the formula's branches: hue
// differences across 0 and pi, one colour on the neutral axis, the rotation term near 275
// degrees, dark and light colours.
INSTANTIATE_TEST_SUITE_P(
    Sharma, Ciede2000Pairs,
    ::testing::Values(LabPair{{50, 2.6772, -79.7751}, {50, 0, -82.7485}, 2.0425},
                      LabPair{{50, -1.3802, -84.2814}, {50, 0, -82.7485}, 1.0000},
                      LabPair{{50, 0, 0}, {50, -1, 2}, 2.3669},
                      LabPair{{50, 2.49, -0.001}, {50, -2.49, 0.0009}, 7.1792},
                      LabPair{{50, 2.49, -0.001}, {50, -2.49, 0.0011}, 7.2195},
                      LabPair{{50, -0.001, 2.49}, {50, 0.0009, -2.49}, 4.8045},
                      LabPair{{50, -0.001, 2.49}, {50, 0.0011, -2.49}, 4.7461},
                      LabPair{{50, 2.5, 0}, {50, 0, -2.5}, 4.3065},
                      LabPair{{50, 2.5, 0}, {73, 25, -18}, 27.1492},
                      LabPair{{50, 2.5, 0}, {56, -27, -3}, 31.9030},
                      LabPair{{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
                      LabPair{{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
                      LabPair{{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
                      LabPair{{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082}));

TEST(SrgbToLab, WhiteBlackAndPrimariesUnderD65)
{
    // L* of white must be 100 within 1e-4, while a* and b* get a looser 1e-2.
    const TLab white = SrgbToLab(MakeRGB(255, 255, 255));
    EXPECT_NEAR(white.L, 100, 1e-4);
    EXPECT_NEAR(white.a, 0, 1e-2);
    EXPECT_NEAR(white.b, 0, 1e-2);
    const TLab black = SrgbToLab(MakeRGB(0, 0, 0));
    // Black is compared exactly: zero input must come out as exactly zero in all three
    // coordinates, with no rounding residue.
    EXPECT_EQ(black.L, 0);
    EXPECT_EQ(black.a, 0);
    EXPECT_EQ(black.b, 0);
    // sRGB red in L*a*b* (D65): about (53.24, 80.09, 67.20).
    const TLab red = SrgbToLab(MakeRGB(255, 0, 0));
    EXPECT_NEAR(red.L, 53.24, 0.01);
    EXPECT_NEAR(red.a, 80.09, 0.02);
    EXPECT_NEAR(red.b, 67.20, 0.02);
}

// A bitmap of the given size filled with one colour, the input whose SSIM and mean difference
// follow directly from the definitions.
Bitmap Flat(int width, int height, TRGBTriple colour)
{
    Bitmap b(width, height);
    b.Fill(colour);
    return b;
}

using test::RandomBytes;

// With no variation in either window, SSIM is the luminance term alone in every channel.
double FlatSsim(const int first[3], const int second[3])
{
    // C1 = (0.01 × 255)² = 6.5025. Without variance the contrast and structure terms reduce to C2
    // / C2 = 1, so each channel contributes only (2·x·y + C1) / (x² + y² + C1), and the three are
    // averaged. For black against white each channel gives 6.5025 / 65031.5025, about 1.0e-4.
    const double C1 = (0.01 * 255) * (0.01 * 255);
    double sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += (2.0 * first[c] * second[c] + C1) / (double(first[c]) * first[c] + double(second[c]) * second[c] + C1);
    return sum / 3;
}

TEST(StructuralSimilarity, FlatImagesGiveTheLuminanceTerm)
{
    const int a[3] = {90, 120, 200};
    const int b[3] = {100, 110, 255};
    const int black[3] = {0, 0, 0};
    const int white[3] = {255, 255, 255};
    EXPECT_NEAR(StructuralSimilarity(Flat(16, 12, MakeRGB(90, 120, 200)), Flat(16, 12, MakeRGB(100, 110, 255))),
                FlatSsim(a, b), 1e-12);
    EXPECT_NEAR(StructuralSimilarity(Flat(11, 11, MakeRGB(0, 0, 0)), Flat(11, 11, MakeRGB(255, 255, 255))),
                FlatSsim(black, white), 1e-12);
}

TEST(StructuralSimilarity, AnImageAgainstItselfIsExactlyOne)
{
    const Bitmap image = RandomBytes(40, 23, 1);
    // Exact equality: an image compared with itself must give exactly 1 and 0, not merely values
    // close to them.
    EXPECT_EQ(StructuralSimilarity(image, image), 1.0);
    EXPECT_EQ(MeanCiede2000(image, image), 0.0);
}

TEST(StructuralSimilarity, NaNWhereNoWindowFits)
{
    // Each size lacks at least 11 pixels in one direction, and the final check shows that 11 × 11
    // already gives a number, so no window fits any of these.
    for (const auto& [w, h] : {std::pair{10, 30}, {30, 10}, {7, 7}, {1, 1}}) {
        const Bitmap a = RandomBytes(w, h, 3);
        const Bitmap b = RandomBytes(w, h, 4);
        EXPECT_TRUE(std::isnan(StructuralSimilarity(a, b))) << w << " x " << h;
    }
    EXPECT_FALSE(std::isnan(StructuralSimilarity(RandomBytes(11, 11, 3), RandomBytes(11, 11, 4))));
}

TEST(MeanCiede2000, NaNWithoutInteriorAndFlatImagesGiveTheirPairsDifference)
{
    // A width of 2 leaves no interior pixel once the border is set aside, so there is nothing to
    // average.
    EXPECT_TRUE(std::isnan(MeanCiede2000(RandomBytes(2, 9, 5), RandomBytes(2, 9, 6))));
    const TRGBTriple a = MakeRGB(90, 120, 200);
    const TRGBTriple b = MakeRGB(100, 110, 255);
    // Every interior pixel has the same difference; the border's colours take no part.
    Bitmap second = Flat(9, 5, b);
    // Only a byte of the corner pixel changes; the mean must still equal the flat pair's
    // difference, which it can only do if border pixels are left out.
    second.ScanLine(0)[0] = 0;
    EXPECT_NEAR(MeanCiede2000(Flat(9, 5, a), second), Ciede2000(SrgbToLab(a), SrgbToLab(b)), 1e-12);
}

TEST(PerceptualMeasures, ThreadCountChangesNoDouble)
{
    const Bitmap a = RandomBytes(300, 257, 7);
    const Bitmap b = RandomBytes(300, 257, 8);
    // The threshold is lowered to 0 so the work is shared out even for this image; both settings
    // are restored before the checks, so later tests see the defaults.
    SetSharedWorkThreshold(0);
    SetEngineThreadCount(1);
    TMeasures one;
    MeasurePerceptual(a, b, one);
    SetEngineThreadCount(3);
    TMeasures three;
    MeasurePerceptual(a, b, three);
    SetEngineThreadCount(0);
    SetSharedWorkThreshold(DefaultSharedWorkThreshold);
    // Exact equality: one and three threads must give bit-identical results, not merely close
    // ones.
    EXPECT_EQ(one.SSIM, three.SSIM);
    EXPECT_EQ(one.DE2000, three.DE2000);
}

TEST(PerceptualMeasures, RefuseOtherSizesAndFormats)
{
    // The sizes differ by one column here and by one row in the next check; the (void) discards
    // the value, so only the exception is tested.
    EXPECT_THROW((void)StructuralSimilarity(RandomBytes(20, 20, 1), RandomBytes(21, 20, 1)), std::invalid_argument);
    EXPECT_THROW((void)MeanCiede2000(RandomBytes(20, 20, 1), RandomBytes(20, 21, 1)), std::invalid_argument);
    // A one-bit image is refused even when both sides are the same.
    const Bitmap mono(20, 20, PixelFormat::Mono1);
    EXPECT_THROW((void)StructuralSimilarity(mono, mono), std::invalid_argument);
}

} // namespace
} // namespace vireo
