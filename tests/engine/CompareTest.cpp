// The image quality measures: worked values, interior-only counting, the colour conversion,
// size mismatch, zero denominators, progress and Escape.
#include "ColorSpaces.h"
#include "ImageEnProcColor.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;
using test::UniformImage;

// Builds a grey colour with the same value in all three channels.
TRGBTriple Grey(int v) { return MakeRGB(v, v, v); }

// The outputs of CompareImagesLab, preset to a value no measure gives.
struct Outputs {
    // AllUntouched compares against this sentinel exactly, so any output that a failed, refused or
    // aborted call writes shows up as a change.
    static constexpr double Untouched = -12345.0;
    double NCD = Untouched, RMSE = Untouched, NMSE = Untouched, SNR = Untouched, PSNR = Untouched,
           MSE = Untouched, MAE = Untouched, NCDLab = Untouched;

    // Passes each field by reference in the engine's parameter order (NCD, RMSE, NMSE, SNR, PSNR,
    // MSE, MAE, NCDLab), so the call writes straight into this struct.
    void Compare(TImageEnProcColor& proc, const Bitmap& second)
    {
        proc.CompareImagesLab(second, NCD, RMSE, NMSE, SNR, PSNR, MSE, MAE, NCDLab);
    }
    // True only while all eight fields still hold the sentinel.
    [[nodiscard]] bool AllUntouched() const
    {
        for (double v : {NCD, RMSE, NMSE, SNR, PSNR, MSE, MAE, NCDLab})
            if (v != Untouched)
                return false;
        return true;
    }
    // Compares each double with ==, so 0.0 equals -0.0 and a NaN field never compares equal.
    friend bool operator==(const Outputs&, const Outputs&) = default;
};

// Uses a fresh host and processor around the reference image for each measurement, so no state
// carries over between calls.
Outputs Measure(const Bitmap& reference, const Bitmap& second)
{
    TestHost host(reference);
    TImageEnProcColor proc(host);
    Outputs out;
    out.Compare(proc, second);
    return out;
}

TEST(Compare, GreyPairWorkedByHand)
{
    const Bitmap reference = UniformImage(5, 5, Grey(128));
    const Bitmap second = UniformImage(5, 5, Grey(138));
    const Outputs lab = Measure(reference, second);
    EXPECT_EQ(lab.MSE, 100.0);
    EXPECT_EQ(lab.RMSE, 10.0);
    EXPECT_EQ(lab.MAE, 10.0);
    // NMSE is MSE over the mean square of the reference: 100 / 128² = 100 / 16384, which is exact
    // in binary.
    EXPECT_EQ(lab.NMSE, 0.006103515625);
    // SNR = 10·log10(16384 / 100) ≈ 22.1442 and PSNR = 10·log10(255² / 100) ≈ 28.1308.
    EXPECT_NEAR(lab.SNR, 22.144199, 1e-6);
    EXPECT_NEAR(lab.PSNR, 28.130804, 1e-6);
    // Grey pixels differ only in L* (76.18946 against 78.53028).
    EXPECT_NEAR(lab.NCD, 0.0307238, 1e-7);
    EXPECT_NEAR(lab.NCDLab, 0.0307238, 1e-7);

    // A second host and processor run CompareImages, the operation without L*a*b*, on the same
    // pair.
    TestHost host(reference);
    TImageEnProcColor proc(host);
    Outputs luv;
    proc.CompareImages(second, luv.NCD, luv.RMSE, luv.NMSE, luv.SNR, luv.PSNR, luv.MSE, luv.MAE);
    // CompareImages takes no NCDLab output, so that field keeps its sentinel. Copying lab's value
    // in lets the defaulted == compare the seven shared measures.
    EXPECT_EQ(luv.NCDLab, Outputs::Untouched);
    luv.NCDLab = lab.NCDLab;
    EXPECT_EQ(luv, lab) << "both operations give the same shared measures";
}

// A zero MSE makes SNR and PSNR divide a nonzero value by zero, which gives +infinity here rather
// than the errors the ZeroDenominators cases expect.
TEST(Compare, IdenticalImagesAreIdeal)
{
    const Bitmap image = RandomImage(17, 11, 3);
    const Outputs out = Measure(image, image);
    for (double v : {out.NCD, out.NCDLab, out.MSE, out.RMSE, out.MAE, out.NMSE})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(out.SNR, std::numeric_limits<double>::infinity());
    EXPECT_EQ(out.PSNR, std::numeric_limits<double>::infinity());
}

TEST(Compare, PureRedCoordinates)
{
    const TColourCoordinates c = ColourCoordinates(MakeRGB(255, 0, 0));
    EXPECT_NEAR(c.L, 53.2406, 1e-4);
    EXPECT_NEAR(c.u, 175.0148, 1e-4);
    EXPECT_NEAR(c.v, 37.7521, 1e-4);
    EXPECT_NEAR(c.a, 80.0942, 1e-4);
    EXPECT_NEAR(c.b, 67.2015, 1e-4);
    const TColourCoordinates black = ColourCoordinates(MakeRGB(0, 0, 0));
    for (double v : {black.L, black.u, black.v, black.a, black.b})
        EXPECT_EQ(v, 0.0);
    // Dark pixels (Y at most 0.008856) take the linear branch of L*.
    EXPECT_NEAR(ColourCoordinates(Grey(2)).L, 903.3 * 2 / 255, 1e-12);
}

// The edits touch only row 0, row 6, column 0 and column 8, which is the one-pixel frame of a 9 x
// 7 image. The 7 x 5 interior is unchanged, so all eight outputs must match bit for bit.
TEST(Compare, BorderPixelsDoNotCount)
{
    const Bitmap reference = RandomImage(9, 7, 4);
    const Bitmap second = RandomImage(9, 7, 5);
    const Outputs before = Measure(reference, second);
    Bitmap ref2 = reference, sec2 = second;
    for (int x = 0; x < 9; ++x) {
        ref2.SetPixel(x, 0, Grey(255));
        sec2.SetPixel(x, 6, Grey(0));
    }
    for (int y = 0; y < 7; ++y) {
        ref2.SetPixel(8, y, MakeRGB(1, 200, 3));
        sec2.SetPixel(0, y, MakeRGB(90, 0, 255));
    }
    EXPECT_EQ(Measure(ref2, sec2), before);
}

// Only the centre of a 3 x 3 image counts. The channel differences (3, 4, 0) give squares summing
// to 25 and absolutes summing to 7, each averaged over three channels. In NMSE the three-channel
// factor cancels: 25 / (10² + 20² + 30²).
TEST(Compare, ThreeByThreePairCountsOnlyTheCentre)
{
    Bitmap reference = RandomImage(3, 3, 6);
    Bitmap second = RandomImage(3, 3, 7);
    reference.SetPixel(1, 1, MakeRGB(10, 20, 30));
    second.SetPixel(1, 1, MakeRGB(13, 24, 30));
    const Outputs out = Measure(reference, second);
    EXPECT_DOUBLE_EQ(out.MSE, 25.0 / 3);
    EXPECT_DOUBLE_EQ(out.MAE, 7.0 / 3);
    EXPECT_DOUBLE_EQ(out.NMSE, 25.0 / (100 + 400 + 900));
}

// EXPECT_EQ on doubles needs identical bits, so splitting the 900 rows over three threads must not
// change how the sums round. The finite, positive NCD keeps the case from being degenerate.
TEST(Compare, MeasuresDoNotDependOnTheThreadCount)
{
    const Bitmap reference = RandomImage(120, 900, 8, 16);
    const Bitmap second = RandomImage(120, 900, 9, 16);
    const Outputs one = [&] {
        const test::EngineThreads use(1);
        return Measure(reference, second);
    }();
    const Outputs three = [&] {
        const test::EngineThreads use(3);
        return Measure(reference, second);
    }();
    EXPECT_EQ(one, three);
    EXPECT_TRUE(std::isfinite(one.NCD) && one.NCD > 0);
}

TEST(Compare, AbsoluteDifferencesBeyondThirtyTwoBits)
{
    // 1700 x 1700 white against black: 765 x 2,884,196 interior pixels is more than a
    // 32-bit sum holds.
    const Outputs out = Measure(UniformImage(1700, 1700, Grey(255)), UniformImage(1700, 1700, Grey(0)));
    // Each channel differs by exactly 255, so both means are exact only if the sums do not wrap.
    EXPECT_EQ(out.MAE, 255.0);
    EXPECT_EQ(out.MSE, 255.0 * 255.0);
}

// The host is declared before proc, so proc{host} receives an already-constructed host. reports
// collects every percentage the progress event sends.
struct Recorded {
    TestHost host;
    TImageEnProcColor proc{host};
    std::vector<int> reports;
    Outputs out;

    explicit Recorded(Bitmap reference) : host(std::move(reference))
    {
        // The handler captures this, so a copy of a Recorded would still report into the original
        // object.
        proc.OnProgressColor = [this](TImageEnProcColor&, std::int32_t per) { reports.push_back(per); };
    }
};

// A size mismatch in either dimension posts a message instead of throwing. It writes no output and
// raises no progress event.
TEST(Compare, DifferentSizesLeaveTheOutputsWithAMessage)
{
    for (auto [w, h] : {std::pair{6, 5}, std::pair{5, 6}}) {
        Recorded r(UniformImage(5, 5, Grey(100)));
        r.out.Compare(r.proc, UniformImage(w, h, Grey(90)));
        EXPECT_EQ(r.host.messages, std::vector<std::string>{"Wrong Image Sizes"});
        EXPECT_TRUE(r.out.AllUntouched());
        EXPECT_TRUE(r.reports.empty()) << "no progress event";
    }
}

struct ZeroCase {
    const char* name;
    Bitmap reference, second;
    const char* message;
};

class ZeroDenominators : public ::testing::TestWithParam<ZeroCase> {};

// A zero denominator throws EMathError with the run-time's message and writes no output. Progress
// has already started by then, and its last report is the reset to 0.
TEST_P(ZeroDenominators, FailLikeTheRunTime)
{
    const auto& c = GetParam();
    Recorded r(c.reference);
    try {
        r.out.Compare(r.proc, c.second);
        FAIL() << "expected a floating-point error";
    } catch (const EMathError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(r.out.AllUntouched());
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Compare, ZeroDenominators,
    ::testing::Values(
        ZeroCase{"BlackAgainstBlack", UniformImage(5, 4, Grey(0)), UniformImage(5, 4, Grey(0)),
                 "Invalid floating point operation"},
        ZeroCase{"BlackAgainstAnything", UniformImage(5, 4, Grey(0)), UniformImage(5, 4, MakeRGB(0, 9, 0)),
                 "Floating point division by zero"},
        ZeroCase{"BlackInteriorInAWhiteFrame",
                 [] {
                     // The frame is white but only the black interior counts, so the reference's
                     // energy is still zero.
                     Bitmap b = UniformImage(4, 4, Grey(255));
                     for (int y = 1; y <= 2; ++y)
                         for (int x = 1; x <= 2; ++x)
                             b.SetPixel(x, y, Grey(0));
                     return b;
                 }(),
                 UniformImage(4, 4, Grey(40)), "Floating point division by zero"},
        ZeroCase{"NoInteriorTwoWide", UniformImage(2, 5, Grey(80)), UniformImage(2, 5, Grey(20)),
                 "Invalid floating point operation: 2 x 5 images have no interior pixels to measure (the one-pixel "
                 "border takes no part)."},
        ZeroCase{"NoInteriorOnePixel", UniformImage(1, 1, Grey(80)), UniformImage(1, 1, Grey(20)),
                 "Invalid floating point operation: 1 x 1 images have no interior pixels to measure (the one-pixel "
                 "border takes no part)."}),
    [](const auto& info) { return std::string(info.param.name); });

struct ProgressCase {
    int height;
    int step;
};

class CompareProgress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(CompareProgress, ReportsOnEveryStepOfTheInterior)
{
    const auto [height, step] = GetParam();
    Recorded r(RandomImage(3, height, 10));
    r.out.Compare(r.proc, RandomImage(3, height, 11));
    // Each interior row y from 1 to height - 2 that is a multiple of step reports round(y /
    // (height - 1) · 100). For example, with height 200, row 1 gives round(0.5025) = 1 and row 198
    // gives round(99.497) = 99.
    std::vector<int> expected;
    for (int y = 1; y <= height - 2; ++y)
        if (y % step == 0)
            expected.push_back(static_cast<int>(std::nearbyint(static_cast<long double>(y) / (height - 1) * 100)));
    // The closing reset to 0 follows the row reports.
    expected.push_back(0);
    EXPECT_EQ(r.reports, expected);
    // Messages are pumped once per row report but not for the final reset.
    EXPECT_EQ(r.host.pumpCount, int(expected.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(Compare, CompareProgress,
                         ::testing::Values(ProgressCase{200, 1}, ProgressCase{201, 2}, ProgressCase{450, 4}),
                         [](const auto& info) { return "rows" + std::to_string(info.param.height); });

// The pump that follows the 20th report sets EscFlag. The engine then aborts with EAbort before
// reporting any further row.
TEST(Compare, EscapeLeavesTheOutputs)
{
    Recorded r(RandomImage(4, 150, 12));
    r.host.onProcessMessages = [&] {
        if (r.reports.size() == 20)
            r.proc.EscFlag = true;
    };
    EXPECT_THROW(r.out.Compare(r.proc, RandomImage(4, 150, 13)), EAbort);
    EXPECT_EQ(r.host.messages, std::vector<std::string>{"Esc pressed"});
    EXPECT_TRUE(r.out.AllUntouched());
    // The 21 reports are the 20 row reports plus the final reset to 0. EscFlag is cleared again
    // after the abort.
    EXPECT_EQ(r.reports.size(), 21u);
    EXPECT_EQ(r.reports.back(), 0);
    EXPECT_FALSE(r.proc.EscFlag);
}

// A one-bit image on either side throws EEngineError before any output is written.
TEST(Compare, RefusesImagesThatAreNot24Bit)
{
    const Bitmap mono(8, 8, PixelFormat::Mono1);
    Recorded colourReference(UniformImage(8, 8, Grey(3)));
    EXPECT_THROW(colourReference.out.Compare(colourReference.proc, mono), EEngineError);
    Recorded monoReference(mono);
    EXPECT_THROW(monoReference.out.Compare(monoReference.proc, UniformImage(8, 8, Grey(3))), EEngineError);
    EXPECT_TRUE(colourReference.out.AllUntouched());
    EXPECT_TRUE(monoReference.out.AllUntouched());
}

} // namespace
} // namespace vireo
