// The generic image operations on small images whose answers can be worked out by hand.
#include "ImageOps.h"

#include "EngineHost.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vireo;
using namespace vireo::imageops;

namespace {

// Pixel number k (1 to 9) as a distinct colour.
TRGBTriple Id(int k) { return MakeRGB(10 * k, 20 * k, 25 * k); }

// An image from rows of pixel numbers.
Bitmap Ids(const std::vector<std::vector<int>>& rows)
{
    // Width comes from the first row and height from the row count, so `rows` must hold at least
    // one row, and every row must be at least as long as the first.
    Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.SetPixel(x, y, Id(rows[std::size_t(y)][std::size_t(x)]));
    return b;
}

// Used both to make inputs and to spell out expected results in which every pixel has the same
// colour.
Bitmap Uniform(int w, int h, TRGBTriple c)
{
    Bitmap b(w, h);
    b.Fill(c);
    return b;
}

TRGBTriple Gray(int v) { return MakeRGB(v, v, v); }

// Reads one pixel of a 1-bit row. Each byte holds eight pixels, leftmost in the top bit, so pixel
// x is bit 7 - (x & 7) of byte x >> 3, and a set bit counts as white. For example, pixel 8 is the
// top bit (0x80) of byte 1.
bool White(const Bitmap& mono, int x, int y) { return (mono.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; }

// The background for rotations, the colour a nearest rotation may add beside the source's own, and
// what the bilinear check reads beyond the source.
const TRGBTriple kWhite = MakeRGB(255, 255, 255);

// A B C
// D E F
const Bitmap k3x2 = Ids({{1, 2, 3}, {4, 5, 6}});

} // namespace

// Each case either flips or rotates k3x2. `flip` is cast to FlipDirection only when `angle` is
// NaN: 0 is the horizontal case and 1 the vertical one.
struct GeometryCase {
    const char* what;
    double angle;  // NAN: a flip
    int flip;
    std::vector<std::vector<int>> expected;
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, MovesEveryPixelWhereItBelongs)
{
    const GeometryCase& c = GetParam();
    // Starts as a copy because Flip changes its argument in place, while Rotate returns a new
    // image that replaces it.
    Bitmap out = k3x2;
    // std::isnan is needed here because NaN compares unequal to everything, NaN included.
    if (std::isnan(c.angle))
        Flip(out, static_cast<FlipDirection>(c.flip));
    else
        out = Rotate(k3x2, c.angle, false, kWhite);
    EXPECT_EQ(out, Ids(c.expected));
    if (!std::isnan(c.angle)) {  // antialiasing changes nothing on quarter turns
        EXPECT_EQ(Rotate(k3x2, c.angle, true, kWhite), Ids(c.expected));
    }
}

// The lambda turns each case's `what` into the test name, so names must stay letters, digits and
// underscores. Check +90 by hand: the right column (3 over 6) becomes the top row, so the
// top-right pixel moves to the top left, which is a counter-clockwise turn.
INSTANTIATE_TEST_SUITE_P(
    ImageOps, Geometry,
    testing::Values(GeometryCase{"horizontal_flip", NAN, 0, {{3, 2, 1}, {6, 5, 4}}},
                    GeometryCase{"vertical_flip", NAN, 1, {{4, 5, 6}, {1, 2, 3}}},
                    GeometryCase{"plus_90_is_counter_clockwise", 90, 0, {{3, 6}, {2, 5}, {1, 4}}},
                    GeometryCase{"minus_90_is_clockwise", -90, 0, {{4, 1}, {5, 2}, {6, 3}}},
                    GeometryCase{"half_turn", 180, 0, {{6, 5, 4}, {3, 2, 1}}},
                    GeometryCase{"minus_270_is_plus_90", -270, 0, {{3, 6}, {2, 5}, {1, 4}}},
                    GeometryCase{"full_turn_changes_nothing", 360, 0, {{1, 2, 3}, {4, 5, 6}}},
                    GeometryCase{"zero_changes_nothing", 0, 0, {{1, 2, 3}, {4, 5, 6}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Quarter turns move blocks of pixels at a time: on an image of several blocks, and not a whole
// number of them either way, every pixel still lands where the small cases above put it.
TEST(ImageOps, QuarterTurnsMoveEveryPixelOfALargerImage)
{
    const Bitmap image = test::RandomImage(75, 41, 3);
    const int w = image.Width(), h = image.Height();
    // Odd sizes: 75 by 41 becomes 41 by 75 either way.
    const Bitmap left = Rotate(image, 90, false, kWhite), right = Rotate(image, -90, false, kWhite);
    ASSERT_EQ(left.Width(), h);
    ASSERT_EQ(left.Height(), w);
    ASSERT_EQ(right.Width(), h);
    ASSERT_EQ(right.Height(), w);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x) {
            // For the turn to the left, output (x, y) takes source (w - 1 - y, x); for the turn to
            // the right, it takes (y, h - 1 - x). On k3x2 (w 3, h 2), left(0, 0) is source (2, 0),
            // which is pixel 3, and right(0, 0) is source (0, 1), which is pixel 4, matching the
            // parameterised cases. ASSERT stops at the first wrong pixel and prints where it is.
            ASSERT_EQ(left.Pixel(x, y), image.Pixel(w - 1 - y, x)) << x << ", " << y;
            ASSERT_EQ(right.Pixel(x, y), image.Pixel(y, h - 1 - x)) << x << ", " << y;
        }
}

TEST(ImageOps, NearestRotationAgreesWithTheExactQuarterTurnAndNeverInventsColours)
{
    // Just off a quarter turn, the general path must land on the same pixels.
    EXPECT_EQ(Rotate(k3x2, 90 + 1e-9, false, kWhite), Ids({{3, 6}, {2, 5}, {1, 4}}));

    // 30 degrees: a larger canvas, white corners, every other pixel one of the source's.
    const Bitmap big = Uniform(40, 20, MakeRGB(200, 10, 10));
    // The canvas is the rotated rectangle's bounding box, rounded up. For 40 by 20 at 30 degrees,
    // the width is 34.64 + 10 = 44.64, which becomes 45, and the height is 20 + 17.32 = 37.32,
    // which becomes 38.
    const Bitmap out = Rotate(big, 30, false, kWhite);
    EXPECT_EQ(out.Width(), static_cast<int>(std::ceil(40 * std::cos(M_PI / 6) + 20 * 0.5)));
    EXPECT_EQ(out.Height(), static_cast<int>(std::ceil(40 * 0.5 + 20 * std::cos(M_PI / 6))));
    // The bounding box's corners lie outside the turned rectangle, so they show the background.
    EXPECT_EQ(out.Pixel(0, 0), kWhite);
    EXPECT_EQ(out.Pixel(out.Width() - 1, out.Height() - 1), kWhite);
    // The canvas centre maps back to the source centre, so it keeps the source colour.
    EXPECT_EQ(out.Pixel(out.Width() / 2, out.Height() / 2), MakeRGB(200, 10, 10));
    // Nearest sampling copies whole pixels, so only the source colour or the background may
    // appear.
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
            ASSERT_TRUE(out.Pixel(x, y) == kWhite || out.Pixel(x, y) == MakeRGB(200, 10, 10));
}

// Whole turns are dropped exactly, however large the angle: 1e19 degrees is 280 degrees
// (1e19 = 280 modulo 360), and 1e17 + 90 is not exactly representable but 1e17 is.
TEST(ImageOps, AnyFiniteAngleTurnsByItsRemainderOfAWholeTurn)
{
    const Bitmap image = Uniform(40, 20, MakeRGB(200, 10, 10));
    for (const bool antialias : {false, true}) {
        // 1e19 and 1e17 are exact doubles, because 5^19 and 5^17 fit in 53 bits. Both are 280
        // modulo 360: each is 0 modulo 8 and 10 modulo 45. Negative angles keep their sign, so
        // -1e19 matches -280.
        EXPECT_EQ(Rotate(image, 1e19, antialias, kWhite), Rotate(image, 280, antialias, kWhite));
        EXPECT_EQ(Rotate(image, -1e19, antialias, kWhite), Rotate(image, -280, antialias, kWhite));
        EXPECT_EQ(Rotate(image, 1e17, antialias, kWhite), Rotate(image, 280, antialias, kWhite));
        // 360 * 2^52 is 45 * 2^55, which is exact and a whole number of turns, so the image must
        // come back unchanged.
        EXPECT_EQ(Rotate(image, 360.0 * (1LL << 52), antialias, kWhite), image);
        EXPECT_EQ(Rotate(image, 450, antialias, kWhite), Rotate(image, 90, antialias, kWhite));
    }
}

// A result beyond the image limits is refused before its memory is taken, with its size.
TEST(ImageOps, ARotationBeyondTheImageLimitsIsRefusedBeforeTheWork)
{
    // At 30 degrees the result would be ceil(65535 * 0.866 + 0.5) = 56756 wide and ceil(32767.5 +
    // 0.866) = 32769 high, about 1.86 billion pixels. That is well over the 400 million the
    // message names.
    const Bitmap wide = Uniform(65535, 1, MakeRGB(1, 2, 3));
    try {
        (void)Rotate(wide, 30, true, kWhite);
        // Reached only if Rotate returned instead of throwing.
        FAIL() << "a 56756 x 32769 result was made";
    } catch (const std::length_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("56756 x 32769 pixels"), std::string::npos) << what;
        EXPECT_NE(what.find("400 million pixels in all"), std::string::npos) << what;
    }
    // A quarter turn of the same image is only 1 by 65535, so it is allowed.
    EXPECT_EQ(Rotate(wide, 90, false, kWhite).Height(), 65535);  // a quarter turn stays within
}

TEST(ImageOps, BothRotationsTurnCounterClockwiseForPositiveAngles)
{
    // A dark mark at the middle of the right edge goes up when turned by +30 degrees.
    Bitmap image = Uniform(41, 41, MakeRGB(128, 128, 128));
    // A 7 by 5 black block covering columns 34 to 40 and rows 18 to 22, centred on the middle row
    // of the 41-pixel-high image.
    for (int y = 18; y <= 22; ++y)
        for (int x = 34; x <= 40; ++x)
            image.SetPixel(x, y, MakeRGB(0, 0, 0));
    for (bool antialias : {false, true}) {
        const Bitmap out = Rotate(image, 30, antialias, kWhite);
        const double cx = out.Width() / 2.0, cy = out.Height() / 2.0;
        // Where the mark's centre (16.5 px right of the middle) should be now.
        const int ex = static_cast<int>(cx + 16.5 * std::cos(M_PI / 6));
        // Image rows grow downward, so a counter-clockwise turn moves a point right of centre
        // upward. That is why the sine term is subtracted: about 14.3 px right and 8.25 px up for
        // 30 degrees.
        const int ey = static_cast<int>(cy - 16.5 * std::sin(M_PI / 6));
        // A red value under 60 leaves room for bilinear blending with the grey 128 around the
        // mark.
        EXPECT_LT(out.Pixel(ex, ey).rgbtRed, 60) << "antialias " << antialias;
        EXPECT_EQ(out.Pixel(0, 0), kWhite) << "antialias " << antialias;
    }
}

// Antialiased rotation is bilinear interpolation at each target pixel's centre, the
// background beyond the source; the fixed-point sums may differ from exact ones by one level.
TEST(ImageOps, AntialiasedRotationIsBilinear)
{
    // A fixed seed, so every run checks the same random pixels.
    std::mt19937 gen(3);
    Bitmap image(17, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 17; ++x)
            image.SetPixel(x, y, MakeRGB(gen() & 255, gen() & 255, gen() & 255));
    for (double angle : {30.0, -12.5, 137.0}) {
        const Bitmap out = Rotate(image, angle, true, kWhite);
        const double rad = angle * M_PI / 180, c = std::cos(rad), s = std::sin(rad);
        const int w = 17, h = 11, ow = out.Width(), oh = out.Height();
        // The small subtraction keeps a width that is whole, apart from rounding error, from being
        // pushed up by one.
        ASSERT_EQ(ow, static_cast<int>(std::ceil(std::abs(w * c) + std::abs(h * s) - 1e-9)));
        // Three bytes per pixel, channel k at byte 3x + k. Samples outside the source read as 255,
        // the kWhite background, so edge pixels blend into it.
        auto channel = [&](int x, int y, int k) -> double {
            return x >= 0 && x < w && y >= 0 && y < h ? image.ScanLine(y)[3 * x + k] : 255;
        };
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // The target pixel's centre, measured from the canvas centre.
                const double dx = x + 0.5 - ow / 2.0, dy = y + 0.5 - oh / 2.0;
                // Inverse rotation into source coordinates, shifted by -0.5 so that source pixel
                // centres fall on whole numbers. The canvas centre (dx = dy = 0) gives u = 8 and v
                // = 5, the centre of source pixel (8, 5).
                const double u = dx * c - dy * s + w / 2.0 - 0.5, v = dx * s + dy * c + h / 2.0 - 0.5;
                // floor rather than a cast, so u = -0.3 gives x0 = -1 with fx = 0.7, blending 30%
                // of column 0 with 70% background.
                const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
                const double fx = u - x0, fy = v - y0;
                for (int k = 0; k < 3; ++k) {
                    const double top = channel(x0, y0, k) * (1 - fx) + channel(x0 + 1, y0, k) * fx;
                    const double bottom = channel(x0, y0 + 1, k) * (1 - fx) + channel(x0 + 1, y0 + 1, k) * fx;
                    ASSERT_NEAR(out.ScanLine(y)[3 * x + k], top * (1 - fy) + bottom * fy, 1.0)
                        << angle << " at " << x << "," << y;
                }
            }
    }
    // A uniform picture stays exactly uniform away from its edges.
    const Bitmap flat = Rotate(Uniform(30, 30, MakeRGB(9, 99, 199)), 20, true, kWhite);
    // A 30 by 30 image at 20 degrees has a 39 by 39 canvas. Each point of this 17 by 17 window
    // lies within 8√2 ≈ 11.3 px of the centre, so all four bilinear neighbours sit inside the 15
    // px half-side of the source.
    for (int y = flat.Height() / 2 - 8; y <= flat.Height() / 2 + 8; ++y)
        for (int x = flat.Width() / 2 - 8; x <= flat.Width() / 2 + 8; ++x)
            ASSERT_EQ(flat.Pixel(x, y), MakeRGB(9, 99, 199));
}

TEST(ImageOps, LongOperationsStopWhenAskedAndLeaveTheirInputAlone)
{
    const Bitmap image = Uniform(300, 200, MakeRGB(1, 2, 3));
    const Bitmap before = image;
    Progress stop;
    // The stop is requested before any call, so each operation must throw EAbort without producing
    // a result.
    stop.RequestStop();
    EXPECT_THROW((void)Rotate(image, 30, false, kWhite, &stop), EAbort);
    EXPECT_THROW((void)Rotate(image, 30, true, kWhite, &stop), EAbort);
    EXPECT_THROW((void)Resample(image, 600, 400, ResampleFilter::Lanczos3, &stop), EAbort);
    EXPECT_THROW((void)ReduceColors(image, 16, &stop), EAbort);
    EXPECT_THROW((void)EdgeDetect(image, {}, &stop), EAbort);
    // The copy taken beforehand shows that no aborted operation touched its input.
    EXPECT_EQ(image, before);

    // A fresh Progress with no stop request, which should reach 100 once the work completes.
    Progress go;
    (void)Resample(image, 600, 400, ResampleFilter::Mitchell, &go);
    EXPECT_EQ(go.Percent(), 100);
}

// a is the image's red channel, b the other image's, and percent the other image's weight. Green
// and blue stay at 0 and 255, which are the same in both images.
struct MergeCase {
    const char* what;
    int a, b, percent, expected;
};

class MergeFormula : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeFormula, MixesEachChannel)
{
    const MergeCase& c = GetParam();
    Bitmap image = Uniform(3, 2, MakeRGB(c.a, 0, 255));
    // A 1 by 1 other image is stretched over the whole 3 by 2 image.
    Merge(image, Uniform(1, 1, MakeRGB(c.b, 0, 255)), c.percent);
    EXPECT_EQ(image, Uniform(3, 2, MakeRGB(c.expected, 0, 255)));
}

// The result is a + (b - a) * percent / 100, with halves rounded to even. For example, 10 + 245 *
// 0.33 = 90.85 gives 91, 1.5 gives 2 and 0.5 gives 0.
INSTANTIATE_TEST_SUITE_P(ImageOps, MergeFormula,
                         testing::Values(MergeCase{"other_at_0_leaves_the_image", 100, 200, 0, 100},
                                         MergeCase{"other_at_30", 100, 200, 30, 130},
                                         MergeCase{"other_at_100_is_the_other", 100, 200, 100, 200},
                                         MergeCase{"half_rounds_up_to_even", 1, 2, 50, 2},
                                         MergeCase{"half_rounds_down_to_even", 0, 1, 50, 0},
                                         MergeCase{"other_at_33", 10, 255, 33, 91}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ImageOps, MergeStretchesTheOtherImageOverTheSelectionOnly)
{
    Bitmap image = Uniform(4, 2, Gray(0));
    // As the checks show, this covers columns 1 to 2 and rows 0 to 1, so the 2 by 1 image {7, 8}
    // stretches to 7 in column 1 and 8 in column 2.
    const Selection sel = Selection::Rectangle(1, 0, 2, 1);
    Merge(image, Ids({{7, 8}}), 100, &sel);
    EXPECT_EQ(image.Pixel(0, 0), Gray(0));
    EXPECT_EQ(image.Pixel(1, 0), Id(7));
    EXPECT_EQ(image.Pixel(2, 1), Id(8));
    EXPECT_EQ(image.Pixel(3, 1), Gray(0));
    // A weight above 100 percent is refused.
    EXPECT_THROW(Merge(image, Ids({{7}}), 101), std::invalid_argument);
}

TEST(ImageOps, NegativeAndGrayChangeOnlyTheSelectedShape)
{
    const Selection ellipse = Selection::Ellipse(0, 0, 4, 4);  // the corners lie outside
    Bitmap negative = Uniform(5, 5, MakeRGB(200, 100, 0));
    Negative(negative, &ellipse);
    // Each channel becomes 255 minus itself.
    EXPECT_EQ(negative.Pixel(2, 2), MakeRGB(55, 155, 255));
    EXPECT_EQ(negative.Pixel(0, 0), MakeRGB(200, 100, 0));

    Bitmap gray = Uniform(5, 5, MakeRGB(200, 100, 0));
    ConvertToGray(gray, &ellipse);
    EXPECT_EQ(gray.Pixel(2, 2), Gray(118));  // 0.299 * 200 + 0.587 * 100 = 118.5 -> 118 (even)
    EXPECT_EQ(gray.Pixel(4, 0), MakeRGB(200, 100, 0));

    // Negating twice must restore every pixel exactly.
    Bitmap whole = k3x2;
    Negative(whole);
    Negative(whole);
    EXPECT_EQ(whole, k3x2);
}

TEST(ImageOps, CountsColoursInTheWholeImageOrInsideARectangle)
{
    // The pixels use three distinct colours, pixel numbers 1, 2 and 3.
    const Bitmap image = Ids({{1, 1, 2}, {3, 1, 2}});
    EXPECT_EQ(CountColors(image), 3u);
    const BoxRect topRight{1, 0, 2, 0};
    EXPECT_EQ(CountColors(image, &topRight), 2u);
    const BoxRect beyond{-5, -5, 50, 50};
    EXPECT_EQ(CountColors(image, &beyond), 3u);

    // Nine pixels need two bytes per row, and the new image has every bit clear.
    Bitmap mono(9, 1, PixelFormat::Mono1);
    EXPECT_EQ(CountColors(mono), 1u);  // all black
    mono.ScanLine(0)[1] = 0x80;        // pixel 8 white
    EXPECT_EQ(CountColors(mono), 2u);
}

TEST(ImageOps, ReducesColoursByTheCountAsked)
{
    // Red alone differs at every x, so the ramp holds exactly 256 colours.
    Bitmap ramp(256, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.SetPixel(x, y, MakeRGB(x, 255 - x, (x * 7) & 255));
    ASSERT_EQ(CountColors(ramp), 256u);

    // Asking for two colours yields a 1-bit black-and-white image.
    const Bitmap dithered = ReduceColors(Uniform(8, 8, Gray(128)), 2);
    ASSERT_EQ(dithered.Format(), PixelFormat::Mono1);
    int whites = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            whites += White(dithered, x, y);
    EXPECT_EQ(whites, 32);  // grey 128 lies above half of the 64 dither levels

    // Four colours keeps 24-bit pixels. The count is only bounded because the chosen palette may
    // leave some colours unused.
    const Bitmap four = ReduceColors(ramp, 4);
    EXPECT_EQ(four.Format(), PixelFormat::Bgr24);
    EXPECT_LE(CountColors(four), 4u);
    EXPECT_GE(CountColors(four), 2u);

    // Limits at or above the existing 256 colours return the image unchanged.
    EXPECT_EQ(ReduceColors(ramp, 5000), ramp);
    EXPECT_EQ(ReduceColors(ramp, 1024), ramp);  // already fewer colours than allowed
}

TEST(ImageOps, BlackAndWhiteByThresholdAutomaticThresholdAndOrderedDither)
{
    // An immediately called lambda, so the test image can be const.
    const Bitmap grays = [] {
        Bitmap b(4, 1);
        const int v[] = {0, 100, 101, 255};
        for (int x = 0; x < 4; ++x)
            b.SetPixel(x, 0, Gray(v[x]));
        return b;
    }();
    // Greys 0 and 100 turn black while 101 and 255 turn white, so exactly 100 stays black.
    const Bitmap bw = ThresholdBW(grays, 100);
    ASSERT_EQ(bw.Format(), PixelFormat::Mono1);
    EXPECT_FALSE(White(bw, 0, 0));
    EXPECT_FALSE(White(bw, 1, 0));
    EXPECT_TRUE(White(bw, 2, 0));
    EXPECT_TRUE(White(bw, 3, 0));

    EXPECT_EQ(MeanGray(Uniform(2, 2, MakeRGB(255, 0, 0))), 76);  // 0.299 * 255 = 76.2
    EXPECT_EQ(MeanGray(grays), 114);                             // 456 / 4
    // Pixel numbers 1 and 9 give greys of about 18 and 158, so the automatic threshold must fall
    // between them.
    const Bitmap autoBw = ThresholdBW(Ids({{1, 9}}), AutoThreshold);
    EXPECT_FALSE(White(autoBw, 0, 0));
    EXPECT_TRUE(White(autoBw, 1, 0));

    // All-black and all-white inputs must stay uniform, whatever the dither pattern.
    const Bitmap black = OrderedDitherBW(Uniform(8, 8, Gray(0)));
    const Bitmap white = OrderedDitherBW(Uniform(8, 8, Gray(255)));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_FALSE(White(black, x, y));
            EXPECT_TRUE(White(white, x, y));
        }

    Bitmap restored = bw;
    EXPECT_TRUE(ConvertTo24Bit(restored));
    EXPECT_EQ(restored.Pixel(0, 0), Gray(0));
    EXPECT_EQ(restored.Pixel(3, 0), Gray(255));
    EXPECT_FALSE(ConvertTo24Bit(restored));
}

// c0 to c2 are the grey levels expected in the three planes, in order.
struct SplitCase {
    const char* what;
    TRGBTriple pixel;
    ChannelSpace space;
    int c0, c1, c2;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, GivesThreeGreyImages)
{
    const SplitCase& c = GetParam();
    const auto parts = SplitChannels(Uniform(2, 3, c.pixel), c.space);
    EXPECT_EQ(parts[0], Uniform(2, 3, Gray(c.c0)));
    EXPECT_EQ(parts[1], Uniform(2, 3, Gray(c.c1)));
    EXPECT_EQ(parts[2], Uniform(2, 3, Gray(c.c2)));
}

// Hue is scaled from degrees to 0 to 255: 120 becomes 85 and 240 becomes 170. Saturation (max -
// min) / max for (100, 50, 50) is 0.5 * 255 = 127.5, which gives 128. Value is the largest
// channel.
INSTANTIATE_TEST_SUITE_P(
    ImageOps, Split,
    testing::Values(SplitCase{"rgb_red", MakeRGB(255, 0, 0), ChannelSpace::RGB, 255, 0, 0},
                    SplitCase{"rgb_green", MakeRGB(0, 255, 0), ChannelSpace::RGB, 0, 255, 0},
                    SplitCase{"rgb_blue", MakeRGB(0, 0, 255), ChannelSpace::RGB, 0, 0, 255},
                    SplitCase{"rgb_grey", Gray(128), ChannelSpace::RGB, 128, 128, 128},
                    SplitCase{"hsv_red", MakeRGB(255, 0, 0), ChannelSpace::HSV, 0, 255, 255},
                    SplitCase{"hsv_green_is_120_degrees", MakeRGB(0, 255, 0), ChannelSpace::HSV, 85, 255, 255},
                    SplitCase{"hsv_blue_is_240_degrees", MakeRGB(0, 0, 255), ChannelSpace::HSV, 170, 255, 255},
                    SplitCase{"hsv_grey_has_no_hue_or_saturation", Gray(128), ChannelSpace::HSV, 0, 0, 128},
                    SplitCase{"hsv_dark_half_saturated", MakeRGB(100, 50, 50), ChannelSpace::HSV, 0, 128, 100}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ImageOps, CanvasKeepsThePictureTopLeftAndFillsNewAreaWithTheBackground)
{
    const Bitmap grown = CanvasSize(Ids({{1, 2}}), 3, 2, kWhite);
    EXPECT_EQ(grown, (Bitmap([] {
                  Bitmap b(3, 2);
                  b.Fill(kWhite);
                  b.SetPixel(0, 0, Id(1));
                  b.SetPixel(1, 0, Id(2));
                  return b;
              }())));
    // Shrinking crops from the bottom and right, keeping the top-left pixels.
    EXPECT_EQ(CanvasSize(k3x2, 2, 1, kWhite), Ids({{1, 2}}));
    EXPECT_THROW((void)CanvasSize(k3x2, 0, 1, kWhite), std::invalid_argument);
}

TEST(ImageOps, ResamplesToTheSizeAskedWithEveryFilter)
{
    // Nearest doubling repeats each pixel twice across and twice down.
    EXPECT_EQ(Resample(Ids({{1, 2}}), 4, 2, ResampleFilter::None), Ids({{1, 1, 2, 2}, {1, 1, 2, 2}}));
    const Bitmap flat = Uniform(7, 5, MakeRGB(30, 140, 220));
    // Each index is cast straight to ResampleFilter, so ResampleFilterNames must follow the enum's
    // order.
    for (std::size_t f = 0; f < ResampleFilterNames.size(); ++f) {
        SCOPED_TRACE(std::string(ResampleFilterNames[f]));
        // A uniform image stays uniform whatever the kernel, larger or smaller.
        EXPECT_EQ(Resample(flat, 13, 9, static_cast<ResampleFilter>(f)), Uniform(13, 9, MakeRGB(30, 140, 220)));
        EXPECT_EQ(Resample(flat, 3, 2, static_cast<ResampleFilter>(f)), Uniform(3, 2, MakeRGB(30, 140, 220)));
    }
    // The kernels differ: a sharp step is softened differently.
    Bitmap step = Uniform(8, 1, Gray(0));
    for (int x = 4; x < 8; ++x)
        step.SetPixel(x, 0, Gray(255));
    EXPECT_NE(Resample(step, 20, 1, ResampleFilter::Triangle), Resample(step, 20, 1, ResampleFilter::Lanczos3));
    EXPECT_THROW((void)Resample(flat, 0, 3, ResampleFilter::None), std::invalid_argument);
}

TEST(ImageOps, HistogramCountsEachChannelAndTheGreyLevel)
{
    // Id(1) is (10, 20, 25) and Id(2) is (20, 40, 50), so red 10 and green 20 appear twice, while
    // red 20 and blue 50 appear once.
    const Histogram h = ComputeHistogram(Ids({{1, 1, 2}}));
    EXPECT_EQ(h.red[10], 2u);
    EXPECT_EQ(h.red[20], 1u);
    EXPECT_EQ(h.green[20], 2u);
    EXPECT_EQ(h.blue[50], 1u);
    EXPECT_EQ(h.gray[GrayOf(Id(1))], 2u);
}

TEST(ImageOps, ClearFillsWithTheBackground)
{
    Bitmap image = k3x2;
    Clear(image, MakeRGB(1, 2, 3));
    EXPECT_EQ(image, Uniform(3, 2, MakeRGB(1, 2, 3)));
}

TEST(ImageOps, EdgesFollowTheOutlineOfAShapeEvenInMildNoise)
{
    // A flat image has no gradient anywhere, so every output pixel is black.
    EXPECT_EQ(EdgeDetect(Uniform(20, 20, Gray(90))), Uniform(20, 20, Gray(0)));

    // A bright square, rows and columns 10 to 21, on a dark ground, with mild noise.
    Bitmap image(32, 32);
    // A fixed seed, so the noise is the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // A 12 by 12 square whose outline has 4 * 12 - 4 = 44 pixels.
            const bool inside = x >= 10 && x <= 21 && y >= 10 && y <= 21;
            image.SetPixel(x, y, Gray((inside ? 200 : 40) + noise(random)));
        }
    const Bitmap edges = EdgeDetect(image, EdgeParameters{7, 0, true, 0.9, 0.99});
    // Accepts pixels within 2 px of any side of the square, inside the box from 8 to 23.
    auto nearOutline = [](int x, int y) {
        const int d = std::min({std::abs(x - 10), std::abs(x - 21), std::abs(y - 10), std::abs(y - 21)});
        return x >= 8 && x <= 23 && y >= 8 && y <= 23 && d <= 2;
    };
    int onOutline = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const TRGBTriple p = edges.Pixel(x, y);
            // The detector's output holds only black or white.
            ASSERT_TRUE(p == Gray(0) || p == Gray(255));
            if (p == Gray(255)) {
                EXPECT_TRUE(nearOutline(x, y)) << "edge pixel away from the outline at " << x << "," << y;
                ++onOutline;
            }
        }
    EXPECT_GE(onOutline, 40);  // most of the 44-pixel outline
    // Only the first field differs from the call above, changed from 7 to 6, and the call is
    // refused.
    EXPECT_THROW((void)EdgeDetect(image, EdgeParameters{6, 0, true, 0.9, 0.99}), std::invalid_argument);
}
