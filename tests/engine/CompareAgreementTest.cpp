// The engine's quality measures against their literal form in the test tree: every double
// bit for bit, with and without L*a*b*, on one thread and on two; and the colour conversion
// of every colour.
#include "ColorSpaces.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "Noise.h"
#include "Simd.h"
#include "TestHost.h"
#include "reference/ReferenceMeasures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;
using test::UniformImage;

const Bitmap& Chelsea()
{
    static const Bitmap photo = ImageFile::Load(std::string(VIREO_TEST_DATA) + "/chelsea.png");
    return photo;
}

Bitmap Crop(const Bitmap& image, int x0, int y0, int w, int h)
{
    Bitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.SetPixel(x, y, image.Pixel(x0 + x, y0 + y));
    return out;
}

Bitmap WithNoise(Bitmap image, double sigma)
{
    TestHost host(std::move(image));
    TImageEnProcColor proc(host);
    const std::uint32_t saved = RandomSeed();
    SetRandomSeed(17);
    proc.AddGaussianNoise(ChannelColor, sigma);
    SetRandomSeed(saved);
    return host.Picture();
}

struct ComparePair {
    const char* name;
    std::function<Bitmap()> reference, second;
};

// The measures as bits, or the error's message.
struct Outcome {
    std::uint64_t bits[8] = {};
    std::optional<std::string> error;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    if (o.error)
        return out << "error: " << *o.error;
    for (std::uint64_t b : o.bits)
        out << std::bit_cast<double>(b) << " ";
    return out;
}

template <class F>
Outcome Measured(F measure)
{
    Outcome o;
    try {
        double v[8] = {};
        measure(v);
        for (int i = 0; i < 8; ++i)
            o.bits[i] = std::bit_cast<std::uint64_t>(v[i]);
    } catch (const EMathError& e) {
        o.error = e.what();
    }
    return o;
}

Outcome Engine(const Bitmap& reference, const Bitmap& second, bool lab)
{
    TestHost host(reference);
    TImageEnProcColor proc(host);
    return Measured([&](double* v) {
        if (lab)
            proc.CompareImagesLab(second, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        else
            proc.CompareImages(second, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    });
}

Outcome Literal(const Bitmap& reference, const Bitmap& second, bool lab)
{
    return Measured([&](double* v) {
        const reference::Measures m = reference::Compare(reference, second, lab);
        const double all[8] = {m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE, m.NCDLab};
        std::copy(all, all + 8, v);
    });
}

class CompareAgreement : public ::testing::TestWithParam<ComparePair> {};

TEST_P(CompareAgreement, EveryMeasureBitForBit)
{
    const Bitmap reference = GetParam().reference();
    const Bitmap second = GetParam().second();
    for (bool lab : {false, true}) {
        const Outcome literal = Literal(reference, second, lab);
        for (int threads : {1, 2}) {
            const test::EngineThreads pool(threads);
            EXPECT_EQ(Engine(reference, second, lab), literal) << (lab ? "with" : "without") << " L*a*b*, "
                                                               << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Compare, CompareAgreement,
    ::testing::Values(
        ComparePair{"RandomPair", [] { return RandomImage(61, 47, 1); }, [] { return RandomImage(61, 47, 2); }},
        ComparePair{"RandomWithNoise", [] { return RandomImage(50, 33, 3); },
                    [] { return WithNoise(RandomImage(50, 33, 3), 12); }},
        ComparePair{"PhotoWithNoise", [] { return Chelsea(); }, [] { return WithNoise(Chelsea(), 20); }},
        ComparePair{"PhotoCropAgainstAnother", [] { return Crop(Chelsea(), 100, 80, 129, 65); },
                    [] { return Crop(Chelsea(), 20, 10, 129, 65); }},
        ComparePair{"FewLevels", [] { return RandomImage(40, 30, 4, 3); }, [] { return RandomImage(40, 30, 5, 3); }},
        ComparePair{"Identical", [] { return RandomImage(23, 19, 6); }, [] { return RandomImage(23, 19, 6); }},
        ComparePair{"IdenticalPhoto", [] { return Chelsea(); }, [] { return Chelsea(); }},
        ComparePair{"TallerThanWide", [] { return RandomImage(5, 301, 7); }, [] { return RandomImage(5, 301, 8); }},
        ComparePair{"ThreeByThree", [] { return RandomImage(3, 3, 9); }, [] { return RandomImage(3, 3, 10); }},
        ComparePair{"WhiteAgainstGrey", [] { return UniformImage(6, 5, MakeRGB(255, 255, 255)); },
                    [] { return UniformImage(6, 5, MakeRGB(128, 128, 128)); }},
        ComparePair{"DarkAgainstBlack", [] { return RandomImage(9, 8, 11, 2); },
                    [] { return UniformImage(9, 8, MakeRGB(0, 0, 0)); }},
        ComparePair{"BlackReference", [] { return UniformImage(8, 7, MakeRGB(0, 0, 0)); },
                    [] { return RandomImage(8, 7, 12); }},
        ComparePair{"BlackAgainstBlack", [] { return UniformImage(5, 5, MakeRGB(0, 0, 0)); },
                    [] { return UniformImage(5, 5, MakeRGB(0, 0, 0)); }},
        ComparePair{"TwoWide", [] { return RandomImage(2, 9, 13); }, [] { return RandomImage(2, 9, 14); }},
        ComparePair{"OneHigh", [] { return RandomImage(9, 1, 15); }, [] { return RandomImage(9, 1, 16); }},
        ComparePair{"OnePixel", [] { return RandomImage(1, 1, 17); }, [] { return RandomImage(1, 1, 18); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every one of the 2^24 colours, on two threads, one at a time and in rows (the vector
// conversion where the processor has it, the baseline one below): the conversion's fast cube
// root must give LabF's double for every argument a colour gives it, and the extended
// roundings done in doubles the extended results.
TEST(CompareAgreementColours, EveryColourBitForBit)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    auto sameAs = [&](const TColourCoordinates& c, const reference::ColourPoint& literal, bool lab) {
        return bits(c.L) == bits(literal.L) && bits(c.u) == bits(literal.u) && bits(c.v) == bits(literal.v) &&
               (!lab || (bits(c.a) == bits(literal.a) && bits(c.b) == bits(literal.b)));
    };
    auto check = [&](int redBegin, int redEnd, std::string& failure) {
        TRGBTriple row[256];
        TColourCoordinates lab[256], luv[256];
        for (int r = redBegin; r < redEnd; ++r)
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b)
                    row[b] = MakeRGB(r, g, b);
                // Rows of 256 and of 7 (a part vector at the end).
                ColourCoordinates(row, 256, true, lab);
                ColourCoordinates(row, g % 2 ? 256 : 7, false, luv);
                for (int b = 0; b < 256; ++b) {
                    const reference::ColourPoint literal = reference::ColourCoordinates(row[b], true);
                    const bool same = sameAs(ColourCoordinates(row[b], true), literal, true) &&
                                      sameAs(ColourCoordinates(row[b], false), literal, false) &&
                                      sameAs(lab[b], literal, true) &&
                                      ((g % 2 == 0 && b >= 7) || sameAs(luv[b], literal, false));
                    if (!same && failure.empty())
                        failure = "colour " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
                }
            }
    };
    std::string lower, upper;
    std::thread other(check, 0, 128, std::ref(lower));
    check(128, 256, upper);
    other.join();
    EXPECT_EQ(lower, "");
    EXPECT_EQ(upper, "");
}

// The AVX2 conversion (four lanes) against the AVX-512 one (eight), which the test above holds
// to the literal conversion, for every colour: each processor gets the same doubles. Where
// the processor lacks AVX-512 both are the AVX2 conversion, checked above.
TEST(CompareAgreementColours, FourLanesAsEightForEveryColour)
{
    auto same = [](const TColourCoordinates& x, const TColourCoordinates& y) {
        const double a[5] = {x.L, x.u, x.v, x.a, x.b}, b[5] = {y.L, y.u, y.v, y.a, y.b};
        for (int i = 0; i < 5; ++i)
            if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]))
                return false;
        return true;
    };
    TRGBTriple row[256];
    TColourCoordinates eight[256], four[256];
    std::string failure;
    for (int r = 0; r < 256 && failure.empty(); ++r)
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b)
                row[b] = MakeRGB(r, g, b);
            const bool lab = g % 2 == 0;
            const int count = g % 3 == 0 ? 251 : 256;  // a part vector at the end of some rows
            ColourCoordinates(row, count, lab, eight);
            simd::AllowAvx512(false);
            ColourCoordinates(row, count, lab, four);
            simd::AllowAvx512(true);
            for (int b = 0; b < count; ++b)
                if (!same(eight[b], four[b]) && failure.empty())
                    failure = "colour " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
        }
    EXPECT_EQ(failure, "");
}

} // namespace
} // namespace vireo
