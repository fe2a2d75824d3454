// The effects on small images whose answers are known.
#include "Effects.h"

#include "EngineHost.h"
#include "EnginePool.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vireo;
using namespace vireo::effects;

namespace {

Bitmap Noise(int w, int h, unsigned seed) { return test::RandomImage(w, h, seed); }
Bitmap Uniform(int w, int h, TRGBTriple c) { return test::UniformImage(w, h, c); }

TRGBTriple Gray(int v) { return MakeRGB(v, v, v); }

// Starts from Defaults, so every parameter not named keeps its declared default; only the listed
// keys are overwritten.
EffectSettings With(EffectId id, std::initializer_list<std::pair<std::string_view, double>> values)
{
    EffectSettings s = EffectSettings::Defaults(id);
    for (const auto& [key, v] : values)
        s.Set(key, v);
    return s;
}

// Takes the image by value, so the caller's bitmap stays untouched and the changed copy is
// returned.
Bitmap Applied(Bitmap image, const EffectSettings& s, const Selection* sel = nullptr, double scale = 1)
{
    ApplyEffect(image, s, sel, nullptr, scale);
    return image;
}

// Channel k (0..2, in memory order) of pixel (x, y), coordinates clamped into the image.
int At(const Bitmap& b, int x, int y, int k)
{
    // Three bytes per pixel, so channel k of column x is byte 3 * x + k. Clamping repeats the edge
    // pixels, which is the border the reference sums in this file assume.
    return b.ScanLine(std::clamp(y, 0, b.Height() - 1))[3 * std::clamp(x, 0, b.Width() - 1) + k];
}

// The largest difference of any channel between two images of one size.
int MaxDifference(const Bitmap& a, const Bitmap& b)
{
    int most = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < 3 * a.Width(); ++x)
            most = std::max(most, std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]));
    return most;
}

} // namespace

// Every effect that has a neutral setting leaves every byte as it was, including the colour
// model round trips over all kinds of colours.
TEST(Effects, NeutralSettingsLeaveTheImageByteIdentical)
{
    const Bitmap image = Noise(23, 17, 1);
    // Where an effect's defaults would change the image, With picks values at which it should
    // leave every byte alone.
    const std::vector<EffectSettings> neutral{
        EffectSettings::Defaults(EffectId::UserFilter),
        With(EffectId::BumpMap, {{"depth", 0}, {"elevation", 90}}),
        With(EffectId::Lens, {{"refraction", 1}}),
        With(EffectId::Wave, {{"amplitude", 0}}),
        With(EffectId::Rotate, {{"angle", 0}}),
        EffectSettings::Defaults(EffectId::Contrast),
        EffectSettings::Defaults(EffectId::HSV),
        EffectSettings::Defaults(EffectId::HSL),
        EffectSettings::Defaults(EffectId::RGB),
        With(EffectId::Equalization, {{"low", 7}, {"high", 7}}),
        EffectSettings::Defaults(EffectId::Gamma),
        With(EffectId::Sharpen, {{"amount", 0}}),
    };
    // Compares whole bitmaps with ==. The effect's name from Info identifies which setting failed.
    for (const EffectSettings& s : neutral)
        EXPECT_TRUE(Applied(image, s) == image) << Info(s.id).name;
}

TEST(Effects, FftWithoutMarksRoundTripsWithinOneLevel)
{
    // Covers even, odd and one-pixel-wide sizes, so lengths that are not powers of two are
    // exercised.
    for (auto [w, h] : {std::pair{16, 12}, std::pair{17, 9}, std::pair{1, 5}}) {
        const Bitmap image = Noise(w, h, 7);
        const Bitmap out = Applied(image, EffectSettings::Defaults(EffectId::FFT));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGBTriple a = image.Pixel(x, y), b = out.Pixel(x, y);
                // One level of tolerance allows for rounding in the forward and inverse transform.
                ASSERT_LE(std::abs(a.rgbtRed - b.rgbtRed), 1) << w << "x" << h;
                ASSERT_LE(std::abs(a.rgbtGreen - b.rgbtGreen), 1);
                ASSERT_LE(std::abs(a.rgbtBlue - b.rgbtBlue), 1);
            }
    }
}

TEST(Effects, FftLowPassRemovesACheckerboardAndHighPassKeepsIt)
{
    // A 10 x 8 checkerboard alternating 200 and 40. Its mean is (200 + 40) / 2 = 120.
    Bitmap board(10, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            board.SetPixel(x, y, Gray((x + y) % 2 ? 200 : 40));
    // With the low pass, the test expects every pixel to land exactly on the mean, 120, so the
    // alternating pattern must vanish completely.
    const Bitmap low = Applied(board, With(EffectId::FFT, {{"filter", 1}, {"radius", 50}}));
    EXPECT_TRUE(low == Uniform(10, 8, Gray(120)));
    // The high pass must keep the checkerboard byte for byte.
    const Bitmap high = Applied(board, With(EffectId::FFT, {{"filter", 2}, {"radius", 50}}));
    EXPECT_TRUE(high == board);
    // A mark over the checkerboard's frequency (half the sampling rate on both axes) does the same.
    EffectSettings marked = EffectSettings::Defaults(EffectId::FFT);
    marked.marks.push_back({0.5, 0.5, 0.01});
    EXPECT_TRUE(Applied(board, marked) == Uniform(10, 8, Gray(120)));
}

TEST(Effects, UserKernels)
{
    const Bitmap image = Noise(9, 7, 3);
    EffectSettings box = EffectSettings::Defaults(EffectId::UserFilter);
    // Clears every weight, then sets the first nine to 1. With the default kernel size, those nine
    // entries are the whole 3 x 3 grid, giving a box whose divisor of 9 makes it a mean.
    box.kernel.weights.fill(0);
    for (int i = 0; i < 9; ++i)
        box.kernel.weights[std::size_t(i)] = 1;
    box.Set("divisor", 9);
    const Bitmap mean = Applied(image, box);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += image.Pixel(std::clamp(x + dx, 0, 8), std::clamp(y + dy, 0, 6)).rgbtGreen;
            // The reference clamps neighbours at the border and rounds sum / 9 with nearbyint. For
            // example, a sum of 1000 gives 111.1, which rounds to 111.
            ASSERT_EQ(mean.Pixel(x, y).rgbtGreen, std::nearbyint(sum / 9.0)) << x << "," << y;
        }
    // A 7x7 kernel whose one weight sits off centre moves the picture; the bias lifts it.
    EffectSettings shift = EffectSettings::Defaults(EffectId::UserFilter);
    shift.kernel.size = 7;
    shift.kernel.weights.fill(0);
    // At takes row then column. Row 3 is the centre row of a 7 x 7 kernel and column 5 lies two
    // past the centre column, so each output pixel takes the input pixel two to its right.
    shift.kernel.At(3, 5) = 1;  // two to the right
    shift.Set("bias", 10);
    // Moving a black image changes nothing, so only the bias shows: 0 + 10 = 10 everywhere.
    const Bitmap moved = Applied(Uniform(9, 7, Gray(0)), shift);
    EXPECT_TRUE(moved == Uniform(9, 7, Gray(10)));
    const Bitmap shifted = Applied(image, shift);
    // Pixel (3, 2) reads (5, 2), plus the bias, capped at 255.
    EXPECT_EQ(shifted.Pixel(3, 2).rgbtRed, std::min(255, image.Pixel(5, 2).rgbtRed + 10));
}

// The filter takes separable kernels (a box, a Gaussian, any outer product) apart and rounds
// in whole numbers; either way it must give the literal sums, rounded halves to even.
TEST(Effects, UserKernelsGiveTheLiteralSumsWhateverTheirForm)
{
    // A fixed seed makes the random kernels the same on every run.
    std::mt19937 gen(11);
    // Draws from -limit to limit: gen() % (2 * limit + 1) - limit. For example, a limit of 3 gives
    // values from -3 to 3.
    auto weight = [&](int limit) { return int(gen() % unsigned(2 * limit + 1)) - limit; };
    struct Case {
        const char* what;
        int size, divisor, bias;
        bool separable;
        int limit;
    };
    // Separable cases are built as outer products, which the filter can split apart. General ones
    // are random per cell. Small weights over divisor 2 give exact halves to test rounding.
    const Case cases[]{
        {"3x3 outer product, halves", 3, 2, 0, true, 3},
        {"5x5 outer product with negatives", 5, 7, 12, true, 9},
        {"7x7 outer product, large weights", 7, 9999, -30, true, 31},
        {"3x3 general", 3, 4, 0, false, 20},
        {"5x5 general", 5, 3, -5, false, 999},
        {"7x7 general, divisor 1", 7, 1, 100, false, 6},
        {"7x7 general, odd divisor", 7, 37, 0, false, 999},
    };
    for (const Case& c : cases) {
        EffectSettings s = EffectSettings::Defaults(EffectId::UserFilter);
        s.kernel.size = c.size;
        std::vector<int> col(std::size_t(c.size)), row(std::size_t(c.size));
        for (int i = 0; i < c.size; ++i)
            col[std::size_t(i)] = weight(c.limit), row[std::size_t(i)] = weight(c.limit);
        for (int r = 0; r < c.size; ++r)
            for (int k = 0; k < c.size; ++k)
                s.kernel.At(r, k) = c.separable ? col[std::size_t(r)] * row[std::size_t(k)] : weight(c.limit);
        s.Set("divisor", c.divisor);
        s.Set("bias", c.bias);
        for (auto [w, h] : {std::pair{13, 9}, std::pair{2, 3}}) {
            // The noise seed depends on both the kernel size and the width, so each case and size
            // sees different pixels.
            const Bitmap image = Noise(w, h, unsigned(c.size * 100 + w));
            const Bitmap out = Applied(image, s);
            const int r = c.size / 2;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k) {
                        // Accumulated in long, so the reference sum cannot overflow even with the
                        // 7 x 7 kernels and weights up to 999.
                        long sum = 0;
                        for (int dy = -r; dy <= r; ++dy)
                            for (int dx = -r; dx <= r; ++dx)
                                sum += long(s.kernel.At(dy + r, dx + r)) * At(image, x + dx, y + dy, k);
                        // The sum is divided and rounded first, then the bias is added, then the
                        // result is clamped. For example, a sum of 5 over divisor 2 gives 2.5,
                        // which rounds to 2 (halves go to even), then adds the bias.
                        const double expected = std::clamp(std::nearbyint(double(sum) / c.divisor) + c.bias, 0.0, 255.0);
                        ASSERT_EQ(At(out, x, y, k), expected) << c.what << " " << w << "x" << h << " at " << x << "," << y;
                    }
        }
    }
}

TEST(Effects, KernelFilesRoundTripAndRefuseNonsense)
{
    for (const KernelPreset& p : KernelPresets()) {
        Kernel k;
        int divisor = 0, bias = 0;
        // Every preset must survive a trip through its own text form with its kernel and divisor
        // unchanged.
        ParseKernelText(KernelText(p.kernel, p.divisor, p.bias), k, divisor, bias);
        EXPECT_EQ(k, p.kernel) << p.name;
        EXPECT_EQ(divisor, p.divisor);
    }
    Kernel k;
    int d = 0, b = 0;
    // Each bad text differs from a valid "3 1 0" header followed by nine weights in one way: it is
    // empty, has a 4 first, has a 0 second, has eight weights, has ten weights, has a weight of
    // 1000, or has an x for the third value.
    for (const char* bad : {"", "4 1 0\n", "3 0 0\n0 0 0 0 1 0 0 0 0", "3 1 0\n0 0 0 0 1 0 0 0", "3 1 0\n1 2 3 4 5 6 7 8 9 10",
                            "3 1 0\n0 0 0 0 1000 0 0 0 0", "3 1 x\n"})
        EXPECT_THROW(ParseKernelText(bad, k, d, b), std::invalid_argument) << bad;
}

TEST(Effects, MorphologyOfASingleWhitePixel)
{
    Bitmap dot = Uniform(7, 7, Gray(0));
    dot.SetPixel(3, 3, Gray(255));
    // Operation 0 takes each window's minimum, so a lone white pixel disappears.
    EXPECT_TRUE(Applied(dot, With(EffectId::Morph, {{"operation", 0}})) == Uniform(7, 7, Gray(0)));
    // Operation 1 takes the maximum; with size 3 the dot grows into a 3 x 3 white block.
    const Bitmap grown = Applied(dot, With(EffectId::Morph, {{"operation", 1}, {"size", 3}}));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(grown.Pixel(x, y).rgbtRed, std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1 ? 255 : 0);
    // Opening erodes the dot away first, leaving nothing for the following dilation to bring back.
    EXPECT_TRUE(Applied(dot, With(EffectId::Morph, {{"operation", 2}})) == Uniform(7, 7, Gray(0)));  // open
    // Closing first grows the dot to 3 x 3, then erodes it back to the single pixel.
    EXPECT_TRUE(Applied(dot, With(EffectId::Morph, {{"operation", 3}})) == dot);                      // close
    // The preview at half size uses a window of the nearest odd width: 5 -> 3.
    EXPECT_TRUE(Applied(dot, With(EffectId::Morph, {{"operation", 1}, {"size", 5}}), nullptr, 0.5) == grown);
}

TEST(Effects, MorphologyTakesTheWindowsExtremum)
{
    const Bitmap image = Noise(23, 11, 6);
    for (int size : {3, 5, 7, 15})
        for (int op = 0; op < 4; ++op) {
            const int r = size / 2;
            // The reference takes the per-channel minimum or maximum over the (2r + 1)-wide square
            // window, with clamped borders.
            auto extremum = [&](const Bitmap& in, bool maximum) {
                Bitmap out(in.Width(), in.Height());
                for (int y = 0; y < in.Height(); ++y)
                    for (int x = 0; x < in.Width(); ++x)
                        for (int k = 0; k < 3; ++k) {
                            int m = At(in, x, y, k);
                            for (int dy = -r; dy <= r; ++dy)
                                for (int dx = -r; dx <= r; ++dx)
                                    m = maximum ? std::max(m, At(in, x + dx, y + dy, k)) : std::min(m, At(in, x + dx, y + dy, k));
                            out.ScanLine(y)[3 * x + k] = std::uint8_t(m);
                        }
                return out;
            };
            // Operations 1 and 3 start with the maximum. Operations 2 and 3 follow with a second
            // pass of the opposite kind, so 2 is min then max and 3 is max then min.
            const bool firstMax = op == 1 || op == 3;
            Bitmap expected = extremum(image, firstMax);
            if (op >= 2)
                expected = extremum(expected, !firstMax);
            EXPECT_TRUE(Applied(image, With(EffectId::Morph, {{"operation", op}, {"size", size}})) == expected)
                << "size " << size << " operation " << op;
        }
}

TEST(Effects, EqualisationSpreadsTwoLevelsOverTheRange)
{
    // A 4 x 2 image: row 0 at level 50, row 1 at level 200.
    Bitmap two(4, 2);
    for (int x = 0; x < 4; ++x) {
        two.SetPixel(x, 0, Gray(50));
        two.SetPixel(x, 1, Gray(200));
    }
    // The defaults stretch the two levels to the ends of the full range: 50 becomes 0 and 200
    // becomes 255.
    const Bitmap full = Applied(two, EffectSettings::Defaults(EffectId::Equalization));
    EXPECT_EQ(full.Pixel(0, 0).rgbtRed, 0);
    EXPECT_EQ(full.Pixel(0, 1).rgbtBlue, 255);
    // Limited to 0..100, only the level 50 lies in range and it has no other level to spread against.
    EXPECT_TRUE(Applied(two, With(EffectId::Equalization, {{"low", 0}, {"high", 100}})) == two);
    // With the range limited to 20 to 220, the two levels go to the ends of that range instead.
    const Bitmap part = Applied(two, With(EffectId::Equalization, {{"low", 20}, {"high", 220}}));
    EXPECT_EQ(part.Pixel(1, 0).rgbtGreen, 20);
    EXPECT_EQ(part.Pixel(1, 1).rgbtGreen, 220);
}

TEST(Effects, LevelTables)
{
    struct Case {
        const char* what;
        EffectSettings settings;
        int in;
        TRGBTriple out;
    };
    // Worked values: gamma 2 gives 255 * sqrt(128 / 255), about 180.7, so 181. Gamma 0.5 gives 128
    // * 128 / 255, about 64.3, so 64. Contrast +50 gives 128 + 2 * (150 - 128) = 172. Brightness
    // -20 subtracts 20 percent of 255, which is 51, so 100 becomes 49. The RGB case gives 100 +
    // 200, capped at 255, and 100 - 7 = 93.
    const Case cases[]{
        {"gamma 2 brightens by the square root", With(EffectId::Gamma, {{"gamma", 2}}), 128, Gray(181)},
        {"gamma on red only", With(EffectId::Gamma, {{"gamma", 2}, {"channel", 1}}), 128, MakeRGB(181, 128, 128)},
        {"gamma 0.5 squares", With(EffectId::Gamma, {{"gamma", 0.5}}), 128, Gray(64)},
        {"brightness +100 is white", With(EffectId::Contrast, {{"brightness", 100}}), 0, Gray(255)},
        {"brightness -20 takes 51", With(EffectId::Contrast, {{"brightness", -20}}), 100, Gray(49)},
        {"contrast -100 is middle grey", With(EffectId::Contrast, {{"contrast", -100}}), 3, Gray(128)},
        {"contrast +100 thresholds", With(EffectId::Contrast, {{"contrast", 100}}), 129, Gray(255)},
        {"contrast +50 doubles about the middle", With(EffectId::Contrast, {{"contrast", 50}}), 150, Gray(172)},
        {"RGB offsets clamp", With(EffectId::RGB, {{"red", 200}, {"blue", -7}}), 100, MakeRGB(255, 100, 93)},
        {"HSV value offset", With(EffectId::HSV, {{"value", -20}}), 200, Gray(149)},
        {"HSL lightness offset", With(EffectId::HSL, {{"lightness", 10}}), 100, Gray(126)},
    };
    for (const Case& c : cases) {
        // The input is uniform, so one level goes in and the whole 2 x 2 output is compared.
        const Bitmap out = Applied(Uniform(2, 2, Gray(c.in)), c.settings);
        EXPECT_TRUE(out == Uniform(2, 2, c.out)) << c.what << ": got " << int(out.Pixel(0, 0).rgbtRed) << ","
                                                 << int(out.Pixel(0, 0).rgbtGreen) << "," << int(out.Pixel(0, 0).rgbtBlue);
    }
    // GammaLevel with the same arguments must give the same 181 directly.
    EXPECT_EQ(GammaLevel(128, 2), std::lround(255 * std::sqrt(128 / 255.0)));
}

TEST(Effects, HueTurnsPrimariesRound)
{
    const Bitmap red = Uniform(1, 1, MakeRGB(255, 0, 0));
    // A hue turn of +120 degrees in HSV takes red to green; -120 in HSL takes it to blue.
    EXPECT_TRUE(Applied(red, With(EffectId::HSV, {{"hue", 120}})) == Uniform(1, 1, MakeRGB(0, 255, 0)));
    EXPECT_TRUE(Applied(red, With(EffectId::HSL, {{"hue", -120}})) == Uniform(1, 1, MakeRGB(0, 0, 255)));
    EXPECT_TRUE(Applied(red, With(EffectId::HSV, {{"saturation", -100}})) == Uniform(1, 1, Gray(255)));
    // Removing all saturation keeps HSV value 255, giving white. It keeps HSL lightness (255 + 0)
    // / 2 = 127.5, which rounds to 128.
    EXPECT_TRUE(Applied(red, With(EffectId::HSL, {{"saturation", -100}})) == Uniform(1, 1, Gray(128)));
}

TEST(Effects, OnlyTheSelectionChanges)
{
    const Bitmap image = Noise(12, 10, 5);
    const Selection ellipse = Selection::Ellipse(2, 1, 9, 8);
    for (const EffectInfo& info : AllEffects()) {
        EffectSettings s = EffectSettings::Defaults(info.id);
        // Rotate, Lens and FFT are given settings that change the image, so the check inside the
        // selection has something to find.
        if (info.id == EffectId::Rotate)
            s.Set("angle", 30);
        if (info.id == EffectId::Lens)
            s.Set("refraction", 3);
        if (info.id == EffectId::FFT)
            s.Set("filter", 1);
        const Bitmap whole = Applied(image, s);
        const Bitmap inside = Applied(image, s, &ellipse);
        int changed = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool in = ellipse.Contains(x, y);
                if (!in) {
                    // Every pixel outside the ellipse must stay byte-identical to the input.
                    ASSERT_EQ(inside.Pixel(x, y), image.Pixel(x, y)) << info.name << " at " << x << "," << y;
                }
                // Counts the pixels inside the ellipse that the effect changed.
                changed += in && !(inside.Pixel(x, y) == image.Pixel(x, y));
            }
        // An inside change is required only when the whole-image result keeps width 12 and differs
        // from the input. This spares effects that change nothing and ones that resize, as
        // rotating by 30 degrees does.
        if (whole.Width() == 12 && !(whole == image)) {
            EXPECT_GT(changed, 0) << info.name;
        }
    }
    // A point effect gives the same pixels inside the selection as on the whole image.
    const EffectSettings gamma = With(EffectId::Gamma, {{"gamma", 1.7}});
    const Bitmap whole = Applied(image, gamma), inside = Applied(image, gamma, &ellipse);
    // Pixel (5, 5) lies inside the ellipse, where the result of a point effect cannot depend on
    // the selection.
    EXPECT_EQ(inside.Pixel(5, 5), whole.Pixel(5, 5));
}

TEST(Effects, RotationTurnsTheImageOrTheBox)
{
    const Bitmap image = Noise(6, 4, 9);
    // A quarter turn swaps the 6 x 4 image into one 4 pixels wide.
    const Bitmap turned = Applied(image, With(EffectId::Rotate, {{"angle", 90}}));
    ASSERT_EQ(turned.Width(), 4);
    EXPECT_EQ(turned.Pixel(0, 0), image.Pixel(5, 0));  // counter-clockwise: top-right to top-left
    const Bitmap odd = Applied(image, With(EffectId::Rotate, {{"angle", 45}}));
    // A 45 degree turn needs a larger box to hold the turned corners.
    EXPECT_GT(odd.Width(), 6);
    const Selection box = Selection::Rectangle(1, 0, 4, 3);
    // With a rectangle selected, the image keeps its width. The half turn maps (1, 0) to (4, 3),
    // the opposite corner of the box, while (0, 0) outside the box stays.
    const Bitmap within = Applied(image, With(EffectId::Rotate, {{"angle", 180}}), &box);
    ASSERT_EQ(within.Width(), 6);
    EXPECT_EQ(within.Pixel(1, 0), image.Pixel(4, 3));
    EXPECT_EQ(within.Pixel(0, 0), image.Pixel(0, 0));
}

TEST(Effects, DisplacementsMoveWhatTheyShould)
{
    // A lens magnifies: the centre stays, a point halfway out shows one nearer the centre.
    Bitmap ramp(41, 41);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            ramp.SetPixel(x, y, MakeRGB(5 * x, 5 * y, 0));
    const Bitmap lens = Applied(ramp, With(EffectId::Lens, {{"radius", 100}, {"refraction", 2}}));
    EXPECT_EQ(lens.Pixel(20, 20), ramp.Pixel(20, 20));
    // A smaller red than the original, yet larger than the centre's, means the pixel at (30, 20)
    // shows a column between 20 and 30.
    EXPECT_LT(lens.Pixel(30, 20).rgbtRed, ramp.Pixel(30, 20).rgbtRed);
    EXPECT_GT(lens.Pixel(30, 20).rgbtRed, ramp.Pixel(20, 20).rgbtRed);
    EXPECT_EQ(lens.Pixel(0, 0), ramp.Pixel(0, 0));  // outside the lens
    // Waves leave a uniform image alone whatever the edges, and move a ramp.
    for (double edges : {0, 1})
        EXPECT_TRUE(Applied(Uniform(9, 9, Gray(77)), With(EffectId::Wave, {{"edges", edges}, {"amplitude", 3}})) ==
                    Uniform(9, 9, Gray(77)));
    EXPECT_FALSE(Applied(ramp, With(EffectId::Wave, {{"amplitude", 3}, {"wavelength", 10}})) == ramp);
}

TEST(Effects, BumpMapShadesSlopesAndKeepsFlatGround)
{
    // The left half is at level 100 and the right half at 200, with the step at x = 4.
    Bitmap step = Uniform(8, 4, Gray(100));
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            step.SetPixel(x, y, Gray(200));
    // Light from the left (azimuth 180) falls on the rising step's face... which faces left.
    const Bitmap lit = Applied(step, With(EffectId::BumpMap, {{"azimuth", 180}, {"depth", 5}}));
    // Flat ground away from the step must come through unchanged on both sides.
    EXPECT_EQ(lit.Pixel(0, 1), step.Pixel(0, 1));
    EXPECT_EQ(lit.Pixel(7, 1), step.Pixel(7, 1));
    // The face at x = 4 is lit above its level of 200. Turning the azimuth to 0 shades it below
    // 200 instead.
    EXPECT_GT(lit.Pixel(4, 1).rgbtRed, 200);
    const Bitmap dark = Applied(step, With(EffectId::BumpMap, {{"azimuth", 0}, {"depth", 5}}));
    EXPECT_LT(dark.Pixel(4, 1).rgbtRed, 200);
}

TEST(Effects, SharpenRaisesAnEdgesContrast)
{
    // A step from 100 to 150 at x = 5.
    Bitmap step = Uniform(10, 4, Gray(100));
    for (int y = 0; y < 4; ++y)
        for (int x = 5; x < 10; ++x)
            step.SetPixel(x, y, Gray(150));
    const Bitmap sharp = Applied(step, With(EffectId::Sharpen, {{"amount", 200}, {"radius", 1}}));
    // Sharpening must overshoot on both sides: darker than 100 just before the step and brighter
    // than 150 just after it.
    EXPECT_LT(sharp.Pixel(4, 1).rgbtRed, 100);
    EXPECT_GT(sharp.Pixel(5, 1).rgbtRed, 150);
}

// The unsharp mask as its comment defines it, in double precision: the fast separable blur
// in single precision may differ by rounding only.
TEST(Effects, SharpenIsTheDefinedUnsharpMask)
{
    const Bitmap image = Noise(19, 12, 8);
    for (auto [amount, radius] : {std::pair{100.0, 0.7}, std::pair{250.0, 1.5}, std::pair{500.0, 3.0}}) {
        // The window radius is ceil(3 * radius), at least 1. So 0.7 gives ceil(2.1) = 3, 1.5 gives
        // ceil(4.5) = 5, and 3.0 gives 9.
        const int r = std::max(1, int(std::ceil(3 * radius)));
        std::vector<double> g;
        double total = 0;
        for (int d = -r; d <= r; ++d)
            total += g.emplace_back(std::exp(-d * d / (2 * radius * radius)));
        Bitmap expected(19, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 19; ++x)
                for (int k = 0; k < 3; ++k) {
                    double blur = 0;
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                            blur += g[std::size_t(dy + r)] * g[std::size_t(dx + r)] * At(image, x + dx, y + dy, k);
                    blur /= total * total;
                    const double v = At(image, x, y, k);
                    // The sharpened value is v + amount / 100 * (v - blur), rounded and clamped.
                    // An amount of 100 adds the difference from the blur once.
                    expected.ScanLine(y)[3 * x + k] = std::uint8_t(std::clamp(std::nearbyint(v + amount / 100 * (v - blur)), 0.0, 255.0));
                }
        const Bitmap out = Applied(image, With(EffectId::Sharpen, {{"amount", amount}, {"radius", radius}}));
        EXPECT_LE(MaxDifference(out, expected), 1) << amount << "% at " << radius;
    }
}

// Rows are shared among threads only on large images; forced to share on a small one, every
// effect must give the same bytes as on one thread.
TEST(Effects, ThreadsDoNotChangeThePixels)
{
    const Bitmap image = Noise(37, 29, 10);
    std::vector<EffectSettings> all;
    for (const EffectInfo& info : AllEffects())
        all.push_back(EffectSettings::Defaults(info.id));
    all.push_back(With(EffectId::Rotate, {{"angle", 33}}));
    all.push_back(With(EffectId::Morph, {{"operation", 3}, {"size", 7}}));
    all.push_back(With(EffectId::Sharpen, {{"radius", 2}}));
    all.push_back(With(EffectId::Contrast, {{"contrast", 40}}));
    EffectSettings box = EffectSettings::Defaults(EffectId::UserFilter);
    box.kernel.size = 5;
    box.kernel.weights.fill(2);
    box.Set("divisor", 50);
    all.push_back(box);
    for (const EffectSettings& s : all) {
        // A threshold of 1e30 keeps all the work on one thread, and 0 forces sharing. The default
        // is restored before the check, so later tests run with it.
        SetSharedWorkThreshold(1e30);
        const Bitmap alone = Applied(image, s);
        SetSharedWorkThreshold(0);
        const Bitmap shared = Applied(image, s);
        SetSharedWorkThreshold(DefaultSharedWorkThreshold);
        EXPECT_TRUE(alone == shared) << Info(s.id).name;
    }
}

TEST(Effects, RefusesValuesOutsideTheDeclarations)
{
    Bitmap image = Noise(4, 4, 2);
    const Bitmap before = image;
    // Each setting breaks one declaration: contrast 101, gamma 0, gamma NaN, an even morph size of
    // 4, a fractional choice of 1.5, low above high, an FFT radius of 60 with an outer of 50, or a
    // divisor of 0.
    const std::vector<EffectSettings> bad{
        With(EffectId::Contrast, {{"contrast", 101}}),
        With(EffectId::Gamma, {{"gamma", 0}}),
        With(EffectId::Gamma, {{"gamma", NAN}}),
        With(EffectId::Morph, {{"size", 4}}),
        With(EffectId::Morph, {{"operation", 1.5}}),
        With(EffectId::Equalization, {{"low", 200}, {"high", 100}}),
        With(EffectId::FFT, {{"filter", 3}, {"radius", 60}, {"outer", 50}}),
        With(EffectId::UserFilter, {{"divisor", 0}}),
    };
    for (const EffectSettings& s : bad)
        EXPECT_THROW(ApplyEffect(image, s), std::invalid_argument) << Info(s.id).name;
    EffectSettings kernel = EffectSettings::Defaults(EffectId::UserFilter);
    kernel.kernel.size = 4;
    // A kernel size of 4 is refused as well.
    EXPECT_THROW(ApplyEffect(image, kernel), std::invalid_argument);
    // Every refusal leaves the image byte-identical, so the checks must happen before any pixel is
    // written.
    EXPECT_TRUE(image == before);
    // Reading a key the effect does not declare also throws; HSV has no lightness.
    EXPECT_THROW((void)EffectSettings::Defaults(EffectId::HSV).Value("lightness"), std::invalid_argument);
}

TEST(Effects, AStopRequestLeavesTheImageAsItWas)
{
    Bitmap image = Noise(64, 64, 4);
    const Bitmap before = image;
    Progress progress;
    // The stop is requested before any call, so every effect must throw EAbort.
    progress.RequestStop();
    for (const EffectInfo& info : AllEffects()) {
        EffectSettings s = EffectSettings::Defaults(info.id);
        if (info.id == EffectId::Rotate)
            s.Set("angle", 30);
        EXPECT_THROW(ApplyEffect(image, s, nullptr, &progress), EAbort) << info.name;
    }
    // After all the aborted calls, the image must still equal its copy from before.
    EXPECT_TRUE(image == before);
}

TEST(Effects, TheDeclarationsHoldTogether)
{
    for (const EffectInfo& info : AllEffects()) {
        for (const Param& p : info.params) {
            // Every parameter's default must lie between its minimum and maximum.
            EXPECT_LE(p.min, p.def) << info.name << " " << p.key;
            EXPECT_LE(p.def, p.max) << info.name << " " << p.key;
            if (p.IsChoice()) {
                // A choice parameter's maximum is the index of its last choice; for example, three
                // choices give a maximum of 2.
                EXPECT_EQ(p.max, double(p.choices.size() - 1)) << info.name << " " << p.key;
            }
        }
        // Each effect's defaults must apply without throwing to a fresh 5 x 5 image. make_unique
        // gives a modifiable bitmap to pass in.
        EXPECT_NO_THROW(ApplyEffect(*std::make_unique<Bitmap>(Noise(5, 5, 1)), EffectSettings::Defaults(info.id)));
    }
    // The number of effects must equal the number of pages in the two page lists combined.
    EXPECT_EQ(AllEffects().size(), EffectsPages.size() + ColorAdjustPages.size());
}
