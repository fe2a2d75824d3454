// The difference image's refusals and stop; its values are checked through the statistics
// dialog (tests/comparison_gui/DifferenceTest.cpp).
#include "Difference.h"

#include "EngineHost.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vireo;
using namespace vireo::imageops;

TEST(Difference, RefusesWhatMeansNothing)
{
    const Bitmap a(4, 3), b(3, 4);
    EXPECT_THROW((void)Difference(a, b, AutoDifferenceScale), std::invalid_argument);
    EXPECT_THROW((void)Difference(a, a, -1), std::invalid_argument);
    EXPECT_THROW((void)Difference(a, a, MaxDifferenceScale + 1), std::invalid_argument);
}

TEST(Difference, OneBitImagesAreBlackAndWhite)
{
    Bitmap mono(8, 1, PixelFormat::Mono1);
    mono.ScanLine(0)[0] = 0xF0;  // four white pixels, four black
    Bitmap colour(8, 1);
    colour.Fill(MakeRGB(255, 255, 255));
    const DifferenceImage d = Difference(mono, colour, 1);
    EXPECT_EQ(d.largest, 255);
    EXPECT_EQ(d.image.Pixel(0, 0), MakeRGB(0, 0, 0));
    EXPECT_EQ(d.image.Pixel(7, 0), MakeRGB(255, 255, 255));
}

TEST(Difference, AutomaticFactorLetsAFewOutliersClip)
{
    Bitmap a(100, 100), b(100, 100);
    a.Fill(MakeRGB(10, 10, 10));
    b.Fill(MakeRGB(14, 14, 14));
    b.SetPixel(0, 0, MakeRGB(210, 210, 210));  // one impulse left behind: 3 of 30000 values
    const DifferenceImage d = Difference(a, b, AutoDifferenceScale);
    EXPECT_EQ(d.largest, 200);
    EXPECT_EQ(d.scale, 63);  // 255 / 4
    EXPECT_EQ(d.image.Pixel(5, 5), MakeRGB(252, 252, 252));
    EXPECT_EQ(d.image.Pixel(0, 0), MakeRGB(255, 255, 255));
    EXPECT_DOUBLE_EQ(d.clipped, 3.0 / 30000.0);

    // Differences at fewer places than may clip: the largest one sets the factor.
    Bitmap c = a;
    c.SetPixel(7, 7, MakeRGB(10, 15, 60));
    const DifferenceImage few = Difference(a, c, AutoDifferenceScale);
    EXPECT_EQ(few.scale, 5);  // 255 / 50
    EXPECT_EQ(few.image.Pixel(7, 7), MakeRGB(0, 25, 250));
    EXPECT_EQ(few.clipped, 0.0);
}

TEST(Difference, StopsWhenAsked)
{
    Bitmap a(64, 64), b(64, 64);
    b.Fill(MakeRGB(1, 2, 3));
    Progress progress;
    progress.RequestStop();
    EXPECT_THROW((void)Difference(a, b, AutoDifferenceScale, &progress), EAbort);
}
