// The engine's noise models against their literal form in the test tree: the same pixels and
// the same generator state afterwards, for every model and mode, over seeds, images of every
// kind and size, rectangles, and one or two threads.
#include "ImageEnProcColor.h"
#include "Noise.h"
#include "Simd.h"
#include "TestHost.h"
#include "UseKernels.h"
#include "reference/ReferenceMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vireo {
namespace {

using test::AllKernels;
using test::Kernels;
using test::RandomImage;
using test::TestHost;
using test::UniformImage;
using test::UseKernels;

constexpr double Inf = std::numeric_limits<double>::infinity();

struct NoiseCase {
    const char* name;
    NoiseType model;
    std::int32_t mode;
    double a, b = 0, c = 0, d = 0;  // P | Sigma | PWhite, PBlack | P, P1, P2, P3
};

struct Rect {
    int x1, y1, x2, y2;
};

// Runs the case through the engine (rect or whole image) from seed; returns the image and
// leaves the generator's state in seed.
Bitmap Engine(const NoiseCase& c, const Bitmap& image, const Rect* rect, std::uint32_t& seed)
{
    TestHost host(image);
    TImageEnProcColor proc(host);
    SetRandomSeed(seed);
    const Rect r = rect ? *rect : Rect{0, 0, image.Width() - 1, image.Height() - 1};
    switch (c.model) {
    case NoiseUniform:
        rect ? proc.AddUniformNoiseRect(r.x1, r.y1, r.x2, r.y2, c.a, c.mode) : proc.AddUniformNoise(c.mode, c.a);
        break;
    case NoiseGaussian:
        rect ? proc.AddGaussianNoiseRect(r.x1, r.y1, r.x2, r.y2, c.a, c.mode) : proc.AddGaussianNoise(c.mode, c.a);
        break;
    case NoiseImpulsive:
        rect ? proc.AddImpulsiveNoiseRect(r.x1, r.y1, r.x2, r.y2, c.a, c.b, c.mode)
             : proc.AddImpulsiveNoise(c.mode, c.a, c.b);
        break;
    case NoiseImpulsive2:
        rect ? proc.AddImpulsiveNoise2Rect(r.x1, r.y1, r.x2, r.y2, c.a, c.b, c.c, c.d)
             : proc.AddImpulsiveNoise2(c.a, c.b, c.c, c.d);
        break;
    }
    seed = RandomSeed();
    return host.Picture();
}

Bitmap Reference(const NoiseCase& c, Bitmap image, const Rect* rect, std::uint32_t& seed)
{
    const Rect r = rect ? *rect : Rect{0, 0, image.Width() - 1, image.Height() - 1};
    switch (c.model) {
    case NoiseUniform: reference::UniformNoise(image, r.x1, r.y1, r.x2, r.y2, c.a, c.mode, seed); break;
    case NoiseGaussian: reference::GaussianNoise(image, r.x1, r.y1, r.x2, r.y2, c.a, c.mode, seed); break;
    case NoiseImpulsive: reference::ImpulsiveNoise(image, r.x1, r.y1, r.x2, r.y2, c.a, c.b, c.mode, seed); break;
    case NoiseImpulsive2:
        reference::ImpulsiveNoise2(image, r.x1, r.y1, r.x2, r.y2, c.a, c.b, c.c, c.d, seed);
        break;
    }
    return image;
}

struct NamedImage {
    std::string name;
    Bitmap image;
};

const std::vector<NamedImage>& Images()
{
    static const std::vector<NamedImage> images = {
        {"random 37 x 23", RandomImage(37, 23, 1)},
        {"random 64 x 40, 4 levels", RandomImage(64, 40, 2, 4)},
        {"black 9 x 5", UniformImage(9, 5, MakeRGB(0, 0, 0))},
        {"white 9 x 5", UniformImage(9, 5, MakeRGB(255, 255, 255))},
        {"grey 7 x 6", UniformImage(7, 6, MakeRGB(128, 128, 128))},
        {"1 x 1", RandomImage(1, 1, 3)},
        {"2 x 2", RandomImage(2, 2, 4)},
        {"3 x 3", RandomImage(3, 3, 5)},
        {"odd 17 x 1", RandomImage(17, 1, 6)},
        {"odd 1 x 13", RandomImage(1, 13, 7)},
        // Rows longer than the runs in which Gaussian noise takes its deviates.
        {"wide 300 x 3", RandomImage(300, 3, 8)},
    };
    return images;
}

class NoiseAgreement : public ::testing::TestWithParam<NoiseCase> {
protected:
    void SetUp() override { saved_ = RandomSeed(); }
    void TearDown() override { SetRandomSeed(saved_); }

private:
    std::uint32_t saved_ = 0;
};

TEST_P(NoiseAgreement, SamePixelsAndGeneratorStateAsTheLiteralModel)
{
    const NoiseCase& c = GetParam();
    // Inside, reaching beyond every edge, and empty.
    const Rect rects[] = {{1, 1, 5, 3}, {-3, -2, 40, 70}, {4, 2, 3, 5}};
    for (const auto& [threads, kernels] : {std::pair{1, Kernels::Avx512}, std::pair{2, Kernels::Avx512},
                                           std::pair{1, Kernels::Avx2}, std::pair{1, Kernels::Baseline}}) {
        const test::EngineThreads pool(threads);
        const UseKernels use(kernels);
        for (const NamedImage& im : Images())
            for (std::uint32_t start : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu})
                for (int r = -1; r < 3; ++r) {
                    const Rect* rect = r < 0 ? nullptr : &rects[r];
                    std::uint32_t seedEngine = start, seedReference = start;
                    const Bitmap fast = Engine(c, im.image, rect, seedEngine);
                    const Bitmap literal = Reference(c, im.image, rect, seedReference);
                    ASSERT_TRUE(fast == literal) << im.name << ", seed " << start << ", rect " << r << ", "
                                                 << threads << " threads, " << test::KernelsName(kernels);
                    ASSERT_EQ(seedEngine, seedReference) << im.name << ", seed " << start << ", rect " << r;
                }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Noise, NoiseAgreement,
    ::testing::Values(
        NoiseCase{"UniformAchromatic", NoiseUniform, 0, 0.3}, NoiseCase{"UniformColour", NoiseUniform, 1, 0.3},
        NoiseCase{"UniformRed", NoiseUniform, 2, 0.3}, NoiseCase{"UniformGreen", NoiseUniform, 3, 0.3},
        NoiseCase{"UniformBlue", NoiseUniform, 4, 0.3}, NoiseCase{"UniformColour2", NoiseUniform, 5, 0.3},
        NoiseCase{"UniformEverywhere", NoiseUniform, 1, 1.0}, NoiseCase{"UniformNever", NoiseUniform, 5, 0.0},
        NoiseCase{"UniformHalfExactly", NoiseUniform, 0, 0.5}, NoiseCase{"UniformNegative", NoiseUniform, 1, -1},
        NoiseCase{"UniformInfinite", NoiseUniform, 5, Inf},
        NoiseCase{"GaussianAchromatic", NoiseGaussian, 0, 10}, NoiseCase{"GaussianColour", NoiseGaussian, 1, 10},
        NoiseCase{"GaussianRed", NoiseGaussian, 2, 25}, NoiseCase{"GaussianGreen", NoiseGaussian, 3, 0.5},
        NoiseCase{"GaussianBlue", NoiseGaussian, 4, 80}, NoiseCase{"GaussianZero", NoiseGaussian, 1, 0},
        NoiseCase{"GaussianNegative", NoiseGaussian, 0, -7}, NoiseCase{"GaussianTiny", NoiseGaussian, 1, 1e-310},
        NoiseCase{"GaussianHuge", NoiseGaussian, 1, 1e300}, NoiseCase{"GaussianInfinite", NoiseGaussian, 0, Inf},
        NoiseCase{"GaussianMinusInfinite", NoiseGaussian, 1, -Inf},
        NoiseCase{"GaussianNearThreshold", NoiseGaussian, 1, 1000},
        NoiseCase{"ImpulsiveAchromatic", NoiseImpulsive, 0, 0.1, 0.2},
        NoiseCase{"ImpulsiveColour", NoiseImpulsive, 1, 0.1, 0.2},
        NoiseCase{"ImpulsiveRed", NoiseImpulsive, 2, 0.3, 0.3}, NoiseCase{"ImpulsiveGreen", NoiseImpulsive, 3, 0.3, 0.3},
        NoiseCase{"ImpulsiveBlue", NoiseImpulsive, 4, 0.3, 0.3},
        NoiseCase{"ImpulsiveOverlapping", NoiseImpulsive, 1, 0.7, 0.6},
        NoiseCase{"ImpulsiveNone", NoiseImpulsive, 0, 0, 0}, NoiseCase{"ImpulsiveAll", NoiseImpulsive, 1, 1, 1},
        NoiseCase{"ImpulsiveHalves", NoiseImpulsive, 0, 0.5, 0.5},
        NoiseCase{"ImpulsiveLastValue", NoiseImpulsive, 1, 1 - 0x1p-32, 0x1p-32},
        NoiseCase{"ImpulsiveBeyondTheRange", NoiseImpulsive, 1, -0.5, 1.5},
        NoiseCase{"ImpulsiveInfinite", NoiseImpulsive, 0, Inf, -Inf},
        NoiseCase{"ImpulsiveMinusInfinite", NoiseImpulsive, 1, -Inf, Inf},
        NoiseCase{"SecondModel", NoiseImpulsive2, 0, 0.3, 0.2, 0.3, 0.1},
        NoiseCase{"SecondModelEverywhere", NoiseImpulsive2, 0, 1, 0.2, 0.3, 0.5},
        NoiseCase{"SecondModelSharesAboveOne", NoiseImpulsive2, 0, 0.5, 0.5, 0.6, 0.7},
        NoiseCase{"SecondModelNegativeShares", NoiseImpulsive2, 0, 0.8, -0.2, 0.5, -0.1},
        NoiseCase{"SecondModelNever", NoiseImpulsive2, 0, 0, 0.3, 0.3, 0.3},
        NoiseCase{"SecondModelInfinite", NoiseImpulsive2, 0, Inf, 0.1, 0.2, 0.3}),
    [](const auto& info) { return std::string(info.param.name); });

// Seeds whose first pair has the least and the greatest s the polar method keeps, among the
// first 2^22 seeds.
std::vector<std::uint32_t> ExtremePairSeeds()
{
    std::uint64_t least = ~std::uint64_t(0), most = 0;
    std::uint32_t leastSeed = 0, mostSeed = 0;
    for (std::uint32_t seed = 0; seed < 1u << 22; ++seed) {
        const std::uint32_t first = seed * 134775813u + 1u, second = first * 134775813u + 1u;
        const std::int64_t i = std::int32_t(first ^ 0x80000000u), j = std::int32_t(second ^ 0x80000000u);
        const auto n = std::uint64_t(i * i + j * j);
        if (n == 0 || n >= std::uint64_t(1) << 62)
            continue;
        if (n < least)
            least = n, leastSeed = seed;
        if (n > most)
            most = n, mostSeed = seed;
    }
    return {leastSeed, mostSeed};
}

// Sigmas that put one deviate on a half, or a rounding unit beside it, where adding it to a
// channel rounds the other way on a hair: the rounding must still be the literal one. The
// deviate is each of a small image's in turn, so that the channels it reaches take every
// lane of the vector kernels and their tails, in each mode.
TEST(NoiseAgreementGaussian, DeviatesOnAndBesideHalves)
{
    const std::uint32_t saved = RandomSeed();
    const Bitmap image = RandomImage(7, 2, 11);
    std::vector<std::uint32_t> starts = ExtremePairSeeds();
    for (std::uint32_t start = 0; start < 4000; start += 499)
        starts.push_back(start);
    for (Kernels kernels : AllKernels) {
        const UseKernels use(kernels);
        for (std::int32_t mode : {ChannelAchromatic, ChannelColor, ChannelGreen}) {
            const int deviates = (mode == ChannelColor ? 3 : 1) * image.Width() * image.Height();
            for (std::uint32_t start : starts)
                for (int target = 0; target < deviates; ++target) {
                    std::uint32_t s = start;
                    double deviate = 0;
                    for (int k = 0; k <= target; ++k)
                        deviate = reference::GaussianDeviate(1.0, s);
                    for (double half : {0.5, 1.5, -0.5, -2.5, 154.5, -100.5, 155.5})
                        for (int ulps = -2; ulps <= 2; ++ulps) {
                            double sigma = half / deviate;
                            for (int i = 0; i < std::abs(ulps); ++i)
                                sigma = std::nextafter(sigma, ulps > 0 ? Inf : -Inf);
                            const NoiseCase c{"", NoiseGaussian, mode, sigma};
                            std::uint32_t seedEngine = start, seedReference = start;
                            const Bitmap fast = Engine(c, image, nullptr, seedEngine);
                            const Bitmap literal = Reference(c, image, nullptr, seedReference);
                            ASSERT_TRUE(fast == literal) << test::KernelsName(kernels) << ", mode " << mode << ", seed "
                                                         << start << ", deviate " << target << ", sigma " << sigma;
                            ASSERT_EQ(seedEngine, seedReference);
                        }
                }
        }
    }
    SetRandomSeed(saved);
}

// AddDeviate over every channel value and deviates on, beside and between the halves.
TEST(NoiseAgreementGaussian, AddDeviateRoundsLikeExtendedPrecision)
{
    std::vector<double> deviates{0.0, -0.0, 1e-300, -1e-300, 0.25, 1e6, -1e6, 1e300, Inf, -Inf,
                                 std::numeric_limits<double>::quiet_NaN()};
    for (int k = -300; k <= 300; ++k) {
        const double half = k + 0.5;
        deviates.insert(deviates.end(), {half, std::nextafter(half, Inf), std::nextafter(half, -Inf), double(k),
                                         k + 0.25, std::nextafter(double(k), Inf)});
    }
    for (int c = 0; c < 256; ++c)
        for (double n : deviates)
            ASSERT_EQ(int(AddDeviate(std::uint8_t(c), n)), int(reference::AddDeviate(std::uint8_t(c), n)))
                << "channel " << c << ", deviate " << n;
}

// Uniform levels are nearest(U x 255) with halves to even: the seed whose level is a half,
// and its neighbours, reached as the second value of a one-pixel image.
TEST(NoiseAgreementUniform, LevelsOnAHalfRoundToEven)
{
    const std::uint32_t saved = RandomSeed();
    // 255 is odd, so U x 255 = s x 255 / 2^32 is a half only for s = 2^31.
    constexpr std::uint32_t half = 0x80000000u;
    // The inverse of the generator's step: s' = (s - 1) x a^-1.
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 134775813u * inverse;
    ASSERT_EQ(std::uint32_t(inverse * 134775813u), 1u);
    auto previous = [inverse](std::uint32_t s) { return (s - 1u) * inverse; };
    const Bitmap image = UniformImage(1, 1, MakeRGB(1, 2, 3));
    for (std::uint32_t level : {half - 1, half, half + 1, 0u, 0xFFFFFFFFu})
        for (int mode : {0, 5}) {
            const NoiseCase c{"", NoiseUniform, mode, 1.0};
            const std::uint32_t start = previous(previous(level));
            std::uint32_t seedEngine = start, seedReference = start;
            const Bitmap fast = Engine(c, image, nullptr, seedEngine);
            const Bitmap literal = Reference(c, image, nullptr, seedReference);
            ASSERT_EQ(fast.Pixel(0, 0), literal.Pixel(0, 0)) << "level seed " << level;
            ASSERT_EQ(seedEngine, seedReference);
        }
    SetRandomSeed(saved);
}

} // namespace
} // namespace vireo
