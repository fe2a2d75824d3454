// The fast 3 x 3 filters against their literal reference and against the general filter,
// with the border, tie-break, precision, Escape and per-pass file cases worked out by hand.
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "Simd.h"
#include "TestHost.h"
#include "UseKernels.h"
#include "VectorMedian3x3Kernels.h"
#include "reference/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;
using test::UniformImage;

// Black is also the colour of the margin outside the image in LeastSumIsShared and the expected
// corner colour in the white-image test.
constexpr TRGBTriple Black = MakeRGB(0, 0, 0);
constexpr TRGBTriple White = MakeRGB(255, 255, 255);

// Gives test names such as norm1 and, with passes appended, norm1_passes3.
std::string NormName(int norm) { return std::string("norm") + std::to_string(norm); }

// Runs the fast 3 x 3 filter with no per-pass files (false, empty name) and returns the resulting
// picture.
Bitmap Fast3x3(const Bitmap& image, int passes, int norm)
{
    TestHost host(image);
    TImageEnProcColor(host).VectorMedianFilter3x3(passes, std::uint8_t(norm), false, "");
    return host.Picture();
}

using test::AllKernels;
using test::Kernels;
using test::KernelsName;
using test::UseKernels;

// The general filter with mask 1 covers the same 3 x 3 window, so its result is comparable pixel
// for pixel wherever no tie decides.
Bitmap General3x3(const Bitmap& image, int passes, int norm)
{
    TestHost host(image);
    TImageEnProcColor(host).VectorMedianFilter(passes, std::uint8_t(norm), 1, false, "");
    return host.Picture();
}

// norm, passes
class Fast3x3AgreesWithReference : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Fast3x3AgreesWithReference, WhateverTheThreadCount)
{
    const auto [norm, passes] = GetParam();
    struct Shape {
        int w, h, levels;
    };
    // Few levels make ties common; one-row and one-column images put every window on the
    // margin; 37 rows make several runs of rows for the threads; 40 columns take whole groups
    // of 16 pixels and a rest; 530 columns cross the wide rows' blocks of 512.
    for (const Shape s : {Shape{13, 11, 3}, Shape{13, 11, 256}, Shape{1, 7, 4}, Shape{9, 1, 4}, Shape{2, 2, 256},
                          Shape{6, 37, 3}, Shape{5, 37, 256}, Shape{40, 9, 2}, Shape{530, 4, 3}, Shape{530, 3, 256}}) {
        // The seed mixes norm, passes, width and levels so the cases get different images, yet
        // each case stays the same from run to run.
        const Bitmap image = RandomImage(s.w, s.h, unsigned(norm * 31 + passes * 7 + s.w + s.levels), s.levels);
        const Bitmap expected = reference::VectorMedian3x3(image, passes, std::uint8_t(norm));
        // Every kernel set is tried on 1 and 3 threads against one reference; the two guards
        // restore kernels and threads at the end of each inner iteration.
        for (const Kernels kernels : AllKernels)
            for (int threads : {1, 3}) {
                const UseKernels use(kernels);
                const test::EngineThreads useThreads(threads);
                EXPECT_EQ(Fast3x3(image, passes, norm), expected) << s.w << " x " << s.h << ", " << s.levels
                                                                  << " levels, " << threads << " threads, "
                                                                  << KernelsName(kernels);
            }
    }
}

// A photograph's smooth areas and edges, where near sums of different colours are close
// without being equal.
TEST(Fast3x3, PhotographAgreesWithReference)
{
    // The 48 x 40 crop starts at (120, 90), so the photograph must be at least 168 x 130.
    const Bitmap photo = ImageFile::Load(std::string(VIREO_TEST_DATA) + "/chelsea.png");
    Bitmap image(48, 40);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetPixel(x, y, photo.Pixel(120 + x, 90 + y));
    // Norms 0 to 3 are those the fast filter handles itself; the rest go to the general filter, as
    // a later test shows.
    for (int norm = 0; norm < 4; ++norm) {
        const Bitmap expected = reference::VectorMedian3x3(image, 2, std::uint8_t(norm));
        for (const Kernels kernels : AllKernels) {
            const UseKernels use(kernels);
            EXPECT_EQ(Fast3x3(image, 2, norm), expected) << "norm " << norm << ", " << KernelsName(kernels);
        }
    }
}

TEST(Fast3x3, WideSinglePrecisionRootsAreTheBaselineDistances)
{
    EXPECT_TRUE(Avx2L2Exact()) << "every squared distance's single root matches the baseline's value";
}

INSTANTIATE_TEST_SUITE_P(NormsAndPasses, Fast3x3AgreesWithReference,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(1, 4)), [](const auto& info) {
                             return NormName(std::get<0>(info.param)) + "_passes" +
                                    std::to_string(std::get<1>(info.param));
                         });

class Fast3x3ByNorm : public ::testing::TestWithParam<int> {};

// Whether the least sum of distances in the 3 x 3 window around (x, y), over a black
// margin and in double precision, belongs to more than one window position.
bool LeastSumIsShared(const Bitmap& image, int x, int y, int norm)
{
    // Window positions run column by column: i / 3 is the column and i % 3 the row, so i = 2 is
    // the bottom-left pixel; pixels outside the image read as Black.
    auto at = [&](int i) {
        const int px = x - 1 + i / 3, py = y - 1 + i % 3;
        const bool inside = px >= 0 && py >= 0 && px < image.Width() && py < image.Height();
        return inside ? image.Pixel(px, py) : Black;
    };
    // Only norms 0 to 3 reach here, so default stands for Canberra alone.
    auto dist = [norm](TRGBTriple a, TRGBTriple b) -> double {
        switch (norm) {
        case 0: return DistL1(a, b);
        case 1: return DistL2(a, b);
        case 2: return DistLmax(a, b);
        default: return DistCanberra(a, b);
        }
    };
    // Each sum includes the pixel's distance to itself, which is 0, so it costs nothing.
    double sums[9];
    for (int i = 0; i < 9; ++i) {
        sums[i] = 0;
        for (int j = 0; j < 9; ++j)
            sums[i] += dist(at(i), at(j));
    }
    // Shared means exactly equal doubles; nearly equal sums count as one least sum.
    const double least = *std::min_element(sums, sums + 9);
    return std::count(sums, sums + 9, least) > 1;
}

// Tied windows are skipped because the two filters break ties differently, as the diagonal-tie
// test shows.
TEST_P(Fast3x3ByNorm, AgreesWithTheGeneralFilterWhereNoSumsTie)
{
    const int norm = GetParam();
    int compared = 0;
    for (unsigned seed : {1u, 2u, 3u}) {
        const Bitmap image = RandomImage(24, 20, seed);
        const Bitmap fast = Fast3x3(image, 1, norm);
        const Bitmap general = General3x3(image, 1, norm);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                if (!LeastSumIsShared(image, x, y, norm)) {
                    ++compared;
                    EXPECT_EQ(fast.Pixel(x, y), general.Pixel(x, y)) << "seed " << seed << " (" << x << ", " << y << ")";
                }
    }
    // Three seeds of 24 x 20 give 1440 windows, so more than 1296 must have had a single least
    // sum.
    EXPECT_GT(compared, 3 * 24 * 20 * 9 / 10) << "most windows have one least sum";
}

TEST_P(Fast3x3ByNorm, WhiteImageLosesItsFourCorners)
{
    // At a corner the window holds 4 white and 5 black margin pixels, so black's sum is 4d against
    // white's 5d and black wins. At an edge there are 6 white and 3 black, so white wins with 3d
    // against 6d.
    for (auto [w, h] : {std::pair{3, 3}, std::pair{7, 5}}) {
        const Bitmap out = Fast3x3(UniformImage(w, h, White), 1, GetParam());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
                EXPECT_EQ(out.Pixel(x, y), corner ? Black : White) << w << " x " << h << " at (" << x << ", " << y << ")";
            }
    }
}

TEST_P(Fast3x3ByNorm, SingleImpulseDisappears)
{
    // The impulse's sum is 8d against each background pixel's d, so a background pixel always
    // replaces it.
    for (auto [background, impulse] : {std::pair{Black, White}, std::pair{MakeRGB(90, 120, 40), MakeRGB(250, 0, 0)}}) {
        Bitmap image = UniformImage(7, 6, background);
        image.SetPixel(3, 2, impulse);
        EXPECT_EQ(Fast3x3(image, 1, GetParam()).Pixel(3, 2), background);
    }
}

TEST_P(Fast3x3ByNorm, ThreePassesWriteThreeFilesOfOneTwoAndThreePasses)
{
    const int norm = GetParam();
    TestHost host(RandomImage(10, 9, unsigned(40 + norm), 5));
    // Seeds an empty caption so the check at the end sees the caption the filter sets.
    host.undoCaptions.push_back("");
    const Bitmap original = host.Picture();
    // Each pass's file name gets _A=1_Iter= and the pass number inserted before the extension.
    TImageEnProcColor(host).VectorMedianFilter3x3(3, std::uint8_t(norm), true, "/out/lena.noisy.png");
    ASSERT_EQ(host.savedFiles, (std::vector<std::string>{"/out/lena.noisy_A=1_Iter=1.png", "/out/lena.noisy_A=1_Iter=2.png",
                                                        "/out/lena.noisy_A=1_Iter=3.png"}));
    // The file of pass k must equal k reference passes over the original, so each file holds the
    // image after that pass, not the final one.
    for (int pass = 1; pass <= 3; ++pass)
        EXPECT_EQ(host.files[host.savedFiles[std::size_t(pass - 1)]],
                  reference::VectorMedian3x3(original, pass, std::uint8_t(norm)))
            << "file of pass " << pass;
    EXPECT_EQ(host.Picture(), host.files["/out/lena.noisy_A=1_Iter=3.png"]);
    EXPECT_EQ(host.undoCaptions.back(), "VMF");
    // Three passes report a single image change.
    EXPECT_EQ(host.imageChangedCount, 1);
}

INSTANTIATE_TEST_SUITE_P(FastNorms, Fast3x3ByNorm, ::testing::Range(0, 4),
                         [](const auto& info) { return NormName(info.param); });

// A window whose least sum is shared by (x + 1, y - 1) and (x - 1, y + 1): two pixels with the
// same channel values in another order, among grey pixels. For L1 and Lmax their sums are
// equal integers and less than every other pixel's.
Bitmap DiagonalTieImage()
{
    // The two pixels hold the same channels in reverse order, so each is equally far from every
    // grey pixel and from the other, and their sums match.
    const TRGBTriple upperRight = MakeRGB(110, 100, 90);
    const TRGBTriple lowerLeft = MakeRGB(90, 100, 110);
    auto grey = [](int v) { return MakeRGB(v, v, v); };
    Bitmap image = UniformImage(5, 5, grey(0));
    const TRGBTriple window[3][3] = {
        {grey(0), grey(200), upperRight},
        {grey(10), grey(210), grey(220)},
        {lowerLeft, grey(20), grey(230)},
    };
    // window[j][k] is row j, column k, placed so that its centre lands on (2, 2).
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            image.SetPixel(1 + k, 1 + j, window[j][k]);
    return image;
}

// The fast filter scans by column, so lowerLeft (the third position) comes before upperRight (the
// seventh); the general filter scans by row, where upperRight comes third.
TEST(Fast3x3, TieGoesToTheLeftColumnWhereTheGeneralFilterTakesTheTopRow)
{
    const Bitmap image = DiagonalTieImage();
    for (int norm : {0, 2}) {
        EXPECT_EQ(Fast3x3(image, 1, norm).Pixel(2, 2), MakeRGB(90, 100, 110)) << "norm " << norm;
        EXPECT_EQ(General3x3(image, 1, norm).Pixel(2, 2), MakeRGB(110, 100, 90)) << "norm " << norm;
    }
}

TEST(Fast3x3, L2SumsTieInSinglePrecision)
{
    // The window around (1, 1). In double precision w5 has the least sum (1252.49973945 against
    // w0's 1252.49979631), but rounded to single precision at every step both sums are
    // 1252.49976, and w0 comes first.
    const TRGBTriple w[9] = {MakeRGB(214, 207, 36), MakeRGB(229, 26, 177), MakeRGB(222, 13, 4),
                             MakeRGB(90, 218, 55),  MakeRGB(31, 180, 237), MakeRGB(212, 200, 27),
                             MakeRGB(244, 208, 15), MakeRGB(213, 31, 107), MakeRGB(232, 147, 214)};
    // w[3c + r] goes to column c, row r, the column-major order of LeastSumIsShared, so w5 is the
    // middle column's bottom pixel.
    Bitmap image(3, 3);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            image.SetPixel(c, r, w[3 * c + r]);
    EXPECT_EQ(Fast3x3(image, 1, NormL2).Pixel(1, 1), w[0]);
    EXPECT_EQ(General3x3(image, 1, NormL2).Pixel(1, 1), w[5]);
}

TEST(Fast3x3, OtherNormsRunTheGeneralFilterWithMaskOne)
{
    const Bitmap image = RandomImage(9, 7, 77, 4);
    // From norm 4 up, the fast filter hands over to the general one but names its pass files the
    // same way.
    for (int norm = 4; norm < NormCount; ++norm) {
        TestHost host(image);
        TImageEnProcColor(host).VectorMedianFilter3x3(2, std::uint8_t(norm), true, "r.bmp");
        EXPECT_EQ(host.Picture(), reference::VectorMedianWhole(image, 2, std::uint8_t(norm), 1)) << "norm " << norm;
        EXPECT_EQ(host.savedFiles, (std::vector<std::string>{"r_A=1_Iter=1.bmp", "r_A=1_Iter=2.bmp"}));
    }
    TestHost host(image);
    // Norm 8 is refused with EEngineError before the picture is touched.
    EXPECT_THROW(TImageEnProcColor(host).VectorMedianFilter3x3(1, 8, false, ""), EEngineError);
    EXPECT_EQ(host.Picture(), image);
}

struct EscapeCase {
    const char* what;
    int norm;
    bool toFile;
    int passesKept;  // passes whose result the image holds after Escape in pass 2
    // Expected number of refreshes of the host's display before Escape.
    int refreshes;
};

class Fast3x3Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Fast3x3Escape, InTheSecondPass)
{
    const auto& c = GetParam();
    TestHost host(RandomImage(8, 60, 12));
    host.undoCaptions.push_back("");
    const Bitmap original = host.Picture();
    TImageEnProcColor proc(host);
    int reports = 0;
    // Counts progress reports; the Escape below is set once 25 have come.
    proc.OnProgressColor = [&](TImageEnProcColor&, std::int32_t) { ++reports; };
    // 60 rows, 3 passes: step 3, 20 reports a pass.
    host.onProcessMessages = [&] {
        // Pass 1 gives 20 reports, so report 25 is the fifth of pass 2.
        if (reports == 25)
            proc.EscFlag = true;
    };
    EXPECT_THROW(proc.VectorMedianFilter3x3(3, std::uint8_t(c.norm), c.toFile, "e.png"), EAbort);
    // passesKept 0 means the aborted call must leave the original picture in place.
    EXPECT_EQ(host.Picture(), c.passesKept == 0 ? original : reference::VectorMedian3x3(original, c.passesKept, std::uint8_t(c.norm)))
        << c.what;
    EXPECT_EQ(host.messages, std::vector<std::string>{"Esc pressed"});
    EXPECT_EQ(host.savedFiles.size(), c.toFile ? 1u : 0u);
    EXPECT_EQ(host.refreshCount, c.refreshes) << c.what;
    // An aborted run sets no undo caption and reports no image change.
    EXPECT_EQ(host.undoCaptions.back(), "");
    EXPECT_EQ(host.imageChangedCount, 0);
}

// The test names, norm0, norm0_toFile, norm1, norm2 and norm3_toFile, are unique only because the
// toFile suffix sets the two L1 cases apart.
INSTANTIATE_TEST_SUITE_P(
    Fast3x3, Fast3x3Escape,
    ::testing::Values(EscapeCase{"L1 leaves the image untouched until the end", 0, false, 0, 0},
                      EscapeCase{"L1 with files keeps the pass it wrote", 0, true, 1, 0},
                      EscapeCase{"L2 writes the image after every pass", 1, false, 1, 1},
                      EscapeCase{"Lmax writes the image after every pass", 2, false, 1, 1},
                      EscapeCase{"Canberra writes the image after every pass", 3, true, 1, 1}),
    [](const auto& info) { return NormName(info.param.norm) + (info.param.toFile ? "_toFile" : ""); });

} // namespace
} // namespace vireo
