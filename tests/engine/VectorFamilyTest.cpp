// The vector filter family against its literal reference, and the angle, tie, weight and
// threshold cases worked out by hand.
#include "EngineCommands.h"
#include "ImageEnProcColor.h"
#include "Photograph.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "VectorFilterFamily.h"
#include "reference/ReferenceFamily.h"
#include "reference/ReferenceFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vireo {
namespace {

using reference::FamilyCall;
using test::RandomImage;
using test::TestHost;
using test::UniformImage;

constexpr TRGBTriple Black = MakeRGB(0, 0, 0);

FamilySettings SettingsOf(const FamilyCall& c)
{
    FamilySettings s;
    s.filter = static_cast<FamilyFilter>(c.filter);
    s.passes = c.passes;
    s.maskSize = std::uint8_t(c.mask);
    s.norm = c.norm;
    s.p = c.p;
    s.weight = c.weight;
    s.threshold = c.threshold;
    return s;
}

std::optional<EngineRect> RectOf(const FamilyCall& c)
{
    if (!c.rect)
        return std::nullopt;
    const auto& r = *c.rect;
    return EngineRect{r[0], r[1], r[2], r[3]};
}

// The engine's image and replaced mask for a call.
std::pair<Bitmap, FamilyOutcome> Engine(const Bitmap& image, const FamilyCall& c)
{
    TestHost host(image);
    TImageEnProcColor engine(host);
    FamilyOutcome outcome = RunVectorFilterFamily(engine, SettingsOf(c), RectOf(c));
    return {host.Picture(), std::move(outcome)};
}

struct FamilyCase {
    const char* what;
    FamilyCall call;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.what; }

class FamilyAgreesWithReference : public ::testing::TestWithParam<FamilyCase> {};

// The kernels on images where ties and black pixels are common (three levels a channel:
// 0, 127 and 254) and on a piece of a photograph, whole image and rectangle, on one thread
// and on three; the adaptive filter's mask of replaced pixels too.
TEST_P(FamilyAgreesWithReference, PixelForPixel)
{
    const FamilyCase& c = GetParam();
    const Bitmap images[] = {RandomImage(11, 9, unsigned(c.call.mask * 7 + c.call.passes), 3),
                             Photograph(120, 140, 12, 10)};
    for (const Bitmap& image : images)
        for (const std::optional<std::vector<int>>& rect : {std::optional<std::vector<int>>{},
                                                           std::optional<std::vector<int>>{{1, 2, 9, 7}}}) {
            FamilyCall call = c.call;
            call.rect = rect;
            std::vector<std::uint8_t> replaced;
            const Bitmap expected = reference::VectorFamily(image, call, &replaced);
            for (int threads : {1, 3}) {
                const test::EngineThreads use(threads);
                const auto [picture, outcome] = Engine(image, call);
                EXPECT_EQ(picture, expected) << (rect ? "rectangle" : "whole image") << ", threads " << threads;
                if (call.filter == FamilyCall::AVMF) {
                    EXPECT_EQ(outcome.replaced, replaced) << (rect ? "rectangle" : "whole image");
                    EXPECT_EQ(outcome.count, std::uint64_t(std::count(replaced.begin(), replaced.end(), 1)));
                }
            }
        }
}

FamilyCall Call(FamilyCall::Filter f, int mask, int passes, std::uint8_t norm = 0)
{
    FamilyCall c;
    c.filter = f;
    c.mask = mask;
    c.passes = passes;
    c.norm = norm;
    return c;
}
FamilyCall WithP(FamilyCall c, double p) { c.p = p; return c; }
FamilyCall WithWeight(FamilyCall c, int w) { c.weight = w; return c; }
FamilyCall WithThreshold(FamilyCall c, double t) { c.threshold = t; return c; }

INSTANTIATE_TEST_SUITE_P(
    Family, FamilyAgreesWithReference,
    ::testing::Values(
        FamilyCase{"bvdf mask 1", Call(FamilyCall::BVDF, 1, 1)},
        FamilyCase{"bvdf mask 2, two passes", Call(FamilyCall::BVDF, 2, 2)},
        FamilyCase{"bvdf mask 0 leaves the image", Call(FamilyCall::BVDF, 0, 1)},
        FamilyCase{"bvdf mask 3, larger than the image's height in the rectangle", Call(FamilyCall::BVDF, 3, 1)},
        FamilyCase{"ddf L1 default p", Call(FamilyCall::DDF, 1, 1, 0)},
        FamilyCase{"ddf L2 p 0.7, two passes", WithP(Call(FamilyCall::DDF, 2, 2, 1), 0.7)},
        FamilyCase{"ddf Canberra p 0", WithP(Call(FamilyCall::DDF, 1, 1, 3), 0)},
        FamilyCase{"ddf Czekanowski p 1", WithP(Call(FamilyCall::DDF, 2, 1, 7), 1)},
        FamilyCase{"wvmf L1 weight 3", WithWeight(Call(FamilyCall::WVMF, 1, 1, 0), 3)},
        FamilyCase{"wvmf chord weight 5, two passes", WithWeight(Call(FamilyCall::WVMF, 2, 2, 6), 5)},
        FamilyCase{"wvmf L2 weight 1 is the vector median", Call(FamilyCall::WVMF, 2, 1, 1)},
        FamilyCase{"wvmf chi-squared weight 9 of 9", WithWeight(Call(FamilyCall::WVMF, 1, 1, 5), 9)},
        FamilyCase{"avmf L1 threshold 0", Call(FamilyCall::AVMF, 1, 1, 0)},
        FamilyCase{"avmf L2 threshold 100, two passes", WithThreshold(Call(FamilyCall::AVMF, 2, 2, 1), 100)},
        FamilyCase{"avmf Lmax threshold 127 exactly a step", WithThreshold(Call(FamilyCall::AVMF, 1, 1, 2), 127)},
        FamilyCase{"avmf Czekanowski threshold 0.2", WithThreshold(Call(FamilyCall::AVMF, 1, 1, 7), 0.2)}),
    test::CaseName());

TEST(VectorAngle, BlackPixelsAndTheFormula)
{
    const double halfPi = std::numbers::pi / 2;
    struct Row {
        TRGBTriple a, b;
        double angle;
    };
    const Row rows[] = {
        {Black, Black, 0},
        {Black, MakeRGB(10, 20, 30), halfPi},
        {MakeRGB(255, 255, 255), Black, halfPi},
        {MakeRGB(200, 0, 0), MakeRGB(0, 1, 0), halfPi},  // orthogonal: arccos 0
        {MakeRGB(50, 0, 0), MakeRGB(200, 0, 0), 0},      // parallel with exact lengths
        {MakeRGB(1, 1, 0), MakeRGB(1, 0, 0), std::acos(1 / std::sqrt(2.0))},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(VectorAngle(r.a, r.b), r.angle);
        EXPECT_EQ(VectorAngle(r.b, r.a), r.angle);
        EXPECT_EQ(VectorAngle(r.a, r.b), reference::Angle(r.a, r.b));
    }
    // A pixel's angle to itself comes from the formula too: 2 / (sqrt 2)² rounds below 1.
    EXPECT_EQ(VectorAngle(MakeRGB(1, 1, 0), MakeRGB(1, 1, 0)), std::acos(2.0 / (std::sqrt(2.0) * std::sqrt(2.0))));
    EXPECT_GT(VectorAngle(MakeRGB(1, 1, 0), MakeRGB(1, 1, 0)), 0);
    // Every pair of a sample of colours, against the literal formula.
    const Bitmap sample = RandomImage(40, 1, 5);
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
            ASSERT_EQ(VectorAngle(sample.Pixel(i, 0), sample.Pixel(j, 0)),
                      reference::Angle(sample.Pixel(i, 0), sample.Pixel(j, 0)));
}

// A 3 x 3 image of reds of every brightness, two black pixels, one green and one blue: around
// the centre every red has the angle sum 4 pi/2 (its angles to the other reds are 0), less
// than black (7 pi/2) or green and blue (8 pi/2); the first red in scan order, (50, 0, 0) in
// the top row, wins the tie, whatever the brightness of the later ones.
Bitmap RedsWithBlack()
{
    const TRGBTriple rows[3][3] = {
        {Black, MakeRGB(50, 0, 0), MakeRGB(0, 90, 0)},
        {MakeRGB(200, 0, 0), Black, MakeRGB(90, 0, 0)},
        {MakeRGB(0, 0, 60), MakeRGB(30, 0, 0), MakeRGB(120, 0, 0)},
    };
    Bitmap image(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            image.SetPixel(x, y, rows[y][x]);
    return image;
}

TEST(VectorFamily, DirectionalTieGoesToTheFirstInScanOrder)
{
    for (const auto& rect : {std::optional<std::vector<int>>{}, std::optional<std::vector<int>>{{0, 0, 2, 2}}}) {
        FamilyCall bvdf = Call(FamilyCall::BVDF, 1, 1);
        bvdf.rect = rect;
        EXPECT_EQ(Engine(RedsWithBlack(), bvdf).first.Pixel(1, 1), MakeRGB(50, 0, 0));
        // p = 0 is the directional filter alone.
        FamilyCall ddf = WithP(Call(FamilyCall::DDF, 1, 1, 0), 0);
        ddf.rect = rect;
        EXPECT_EQ(Engine(RedsWithBlack(), ddf).first.Pixel(1, 1), MakeRGB(50, 0, 0));
    }
}

TEST(VectorFamily, DdfSpansTheDirectionalAndTheVectorMedianFilter)
{
    const Bitmap image = RandomImage(12, 10, 17);
    for (std::uint8_t norm : {std::uint8_t(0), std::uint8_t(3)}) {
        TestHost vmf(image);
        TImageEnProcColor(vmf).VectorMedianFilter(1, norm, 2, false, "");
        EXPECT_EQ(Engine(image, WithP(Call(FamilyCall::DDF, 2, 1, norm), 1)).first, vmf.Picture()) << "norm " << int(norm);
        EXPECT_EQ(Engine(image, WithP(Call(FamilyCall::DDF, 2, 1, norm), 0)).first,
                  Engine(image, Call(FamilyCall::BVDF, 2, 1)).first);
    }
}

// One impulse at distance d from a uniform grey: with weight w the impulse's own sum is 8 d,
// a grey candidate's w d. Weight 8 ties, and the top-left grey, first in scan order, wins;
// weight 9 keeps the impulse.
TEST(VectorFamily, WeightDecidesWhetherAnImpulseStays)
{
    Bitmap image = UniformImage(5, 5, MakeRGB(100, 100, 100));
    image.SetPixel(2, 2, MakeRGB(250, 20, 100));
    for (std::uint8_t norm = 0; norm < NormCount; ++norm) {
        FamilyCall call = Call(FamilyCall::WVMF, 1, 1, norm);
        call.rect = std::vector<int>{1, 1, 3, 3};
        EXPECT_EQ(Engine(image, WithWeight(call, 8)).first.Pixel(2, 2), MakeRGB(100, 100, 100)) << "norm " << int(norm);
        EXPECT_EQ(Engine(image, WithWeight(call, 9)).first.Pixel(2, 2), MakeRGB(250, 20, 100)) << "norm " << int(norm);
    }
}

// A slight change (L1 distance 4 from the grey) stays below the threshold; an impulse at
// L1 distance 465 is replaced only when the threshold is below that distance.
TEST(VectorFamily, AdaptiveFilterReplacesOnlyBeyondTheThreshold)
{
    const TRGBTriple grey = MakeRGB(100, 100, 100);
    Bitmap image = UniformImage(7, 7, grey);
    image.SetPixel(1, 1, MakeRGB(104, 100, 100));
    image.SetPixel(5, 4, MakeRGB(255, 255, 255));
    struct Row {
        double threshold;
        bool impulseReplaced;
    };
    for (const Row& r : {Row{0, true}, Row{464, true}, Row{465, false}}) {
        FamilyCall call = WithThreshold(Call(FamilyCall::AVMF, 1, 1, 0), r.threshold);
        call.rect = std::vector<int>{0, 0, 6, 6};
        const auto [picture, outcome] = Engine(image, call);
        Bitmap expected = image;
        if (r.impulseReplaced)
            expected.SetPixel(5, 4, grey);
        // At threshold 0 the slight change goes too: its median is the grey.
        if (r.threshold < 4)
            expected.SetPixel(1, 1, grey);
        EXPECT_EQ(picture, expected) << "threshold " << r.threshold;
        EXPECT_EQ(outcome.count, std::uint64_t(r.impulseReplaced) + std::uint64_t(r.threshold < 4));
        EXPECT_EQ(outcome.regionPixels, 49u);
        EXPECT_EQ(outcome.replaced[4 * 7 + 5], r.impulseReplaced ? 1 : 0);
    }
}

TEST(VectorFamily, UniformImageSurvivesEveryFilter)
{
    for (auto f : {FamilyCall::BVDF, FamilyCall::DDF, FamilyCall::WVMF, FamilyCall::AVMF}) {
        FamilyCall call = WithWeight(Call(f, 2, 2, 6), f == FamilyCall::WVMF ? 4 : 1);
        call.rect = std::vector<int>{0, 0, 7, 5};
        const Bitmap image = UniformImage(8, 6, MakeRGB(200, 30, 90));
        const auto [picture, outcome] = Engine(image, call);
        EXPECT_EQ(picture, image) << int(f);
        EXPECT_EQ(outcome.count, 0u);
    }
}

TEST(VectorFamily, RefusesSettingsOutsideTheirRanges)
{
    struct Row {
        const char* what;
        FamilySettings s;
        const char* message;
    };
    FamilySettings ddf{.filter = FamilyFilter::DDF, .p = 1.5};
    FamilySettings nanP{.filter = FamilyFilter::DDF, .p = std::nan("")};
    FamilySettings heavy{.filter = FamilyFilter::WVMF, .maskSize = 1, .weight = 10};
    FamilySettings light{.filter = FamilyFilter::WVMF, .weight = 0};
    FamilySettings negative{.filter = FamilyFilter::AVMF, .threshold = -1};
    FamilySettings mask{.filter = FamilyFilter::BVDF, .maskSize = 11};
    for (const Row& r : {Row{"p above 1", ddf, "p must be from 0 to 1"}, Row{"p NaN", nanP, "p must be from 0 to 1"},
                         Row{"weight beyond 9 positions", heavy, "from 1 to the window's 9 positions"},
                         Row{"weight 0", light, "from 1 to the window's 9 positions"},
                         Row{"negative threshold", negative, "threshold must be 0 or more"},
                         Row{"mask 11", mask, "Mask size 11"}}) {
        TestHost host(RandomImage(5, 5, 1));
        const Bitmap before = host.Picture();
        TImageEnProcColor engine(host);
        try {
            RunVectorFilterFamily(engine, r.s, std::nullopt);
            ADD_FAILURE() << r.what << " was accepted";
        } catch (const EEngineError& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << r.what << ": " << e.what();
        }
        EXPECT_EQ(host.Picture(), before) << r.what;
    }
}

TEST(VectorFamily, EscapeStopsWithTheCaptionUntouched)
{
    TestHost host(RandomImage(30, 300, 4));
    host.RecordUndo();
    TImageEnProcColor engine(host);
    engine.OnProgressColor = [](TImageEnProcColor&, std::int32_t) {};
    int pumps = 0;
    host.onProcessMessages = [&] {
        if (++pumps == 3)
            engine.EscFlag = true;
    };
    EXPECT_THROW(RunVectorFilterFamily(engine, FamilySettings{.filter = FamilyFilter::BVDF}, std::nullopt), EAbort);
    EXPECT_EQ(host.undoCaptions.back(), "");
    TestHost done(RandomImage(6, 6, 4));
    done.RecordUndo();
    TImageEnProcColor finished(done);
    RunVectorFilterFamily(finished, FamilySettings{.filter = FamilyFilter::DDF}, std::nullopt);
    EXPECT_EQ(done.undoCaptions.back(), "DDF");
}

} // namespace
} // namespace vireo
