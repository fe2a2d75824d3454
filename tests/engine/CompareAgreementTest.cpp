// The engine's quality measures against their literal form in the test tree: every double
// bit for bit, with and without L*a*b*, on one thread and on two, with each level of vector
// kernels; the colour conversion of every colour; and the lengths of the colour terms.
#include "ColorSpaces.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "Noise.h"
#include "Simd.h"
#include "TestHost.h"
#include "UseKernels.h"
#include "reference/ReferenceMeasures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vireo {
namespace {

using test::AllKernels;
using test::Kernels;
using test::KernelsName;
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
        for (Kernels k : AllKernels)
            for (int threads : {1, 2}) {
                const test::UseKernels kernels(k);
                const test::EngineThreads pool(threads);
                EXPECT_EQ(Engine(reference, second, lab), literal)
                    << (lab ? "with" : "without") << " L*a*b*, " << KernelsName(k) << ", " << threads << " threads";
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
        // Rows of more channel values than the vector sums take between emptyings, all at the
        // largest difference.
        ComparePair{"WhiteAgainstBlackInLongRows", [] { return UniformImage(90000, 3, MakeRGB(255, 255, 255)); },
                    [] { return UniformImage(90000, 3, MakeRGB(0, 0, 0)); }},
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

// The lengths of colour terms, from points p and q (q = 0 for a size).
struct LengthCase {
    double p[3], q[3];
};

// Coordinates of random colours, sizes and differences: what compare measures.
std::vector<LengthCase> ColourLengths(std::mt19937_64& random)
{
    std::vector<LengthCase> cases;
    auto colour = [&random] { return MakeRGB(random() & 255, random() & 255, random() & 255); };
    for (int i = 0; i < 20000; ++i) {
        const TColourCoordinates p = ColourCoordinates(colour()), q = ColourCoordinates(colour());
        cases.push_back({{p.L, p.u, p.v}, {q.L, q.u, q.v}});
        cases.push_back({{p.L, p.a, p.b}, {q.L, q.a, q.b}});
        cases.push_back({{p.L, p.u, p.v}, {0, 0, 0}});
    }
    return cases;
}

// Random signs, mantissas and exponents over a wide range, each of p and q on its own: the
// differences are often inexact in extended precision.
std::vector<LengthCase> WideLengths(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    auto value = [&] { return (random() & 1 ? -1 : 1) * std::ldexp(mantissa(random), exponent(random)); };
    std::vector<LengthCase> cases;
    for (int i = 0; i < 20000; ++i)
        cases.push_back({{value(), value(), value()}, {value(), value(), i % 4 == 0 ? 0 : value()}});
    return cases;
}

// Lengths within a small fraction of a unit of a half-way point between doubles: x large
// and z near sqrt(x ulp(x)), so that sqrt(x^2 + z^2) is near x + ulp(x) / 2, spread over
// some 2^-5 units around it. Each as a size, and as the exact differences 2x - x and 0 - -x.
std::vector<LengthCase> NearHalfWay(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> mantissa(1.0, 2.0), spread(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 10);
    std::vector<LengthCase> cases;
    for (int i = 0; i < 20000; ++i) {
        const double x = std::ldexp(mantissa(random), exponent(random));
        const double ulp = std::nextafter(x, 2 * x) - x;
        const double z = std::sqrt(x * ulp) * (1 + spread(random) * 0x1p-6);
        const double y = i % 3 == 0 ? 0.0 : z * spread(random) * 0x1p-30;
        cases.push_back({{x, y, z}, {0, 0, 0}});
        cases.push_back({{2 * x, 2 * z, y}, {x, z, 0}});
        cases.push_back({{0, -z, 0}, {-x, 0, -y}});
    }
    return cases;
}

// Zeros, powers of two, and values whose squares underflow or overflow in doubles.
std::vector<LengthCase> EdgeLengths(std::mt19937_64&)
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    return {{{0, 0, 0}, {0, 0, 0}},        {{-0.0, 0, 0}, {0, 0, -0.0}},   {{5, -3, 2}, {5, -3, 2}},
            {{4, 0, 0}, {0, 0, 0}},        {{0, 0, -0.25}, {0, 0, 0}},     {{3, 4, 0}, {0, 0, 0}},
            {{2, 3, 6}, {0, 0, 0}},        {{1e-300, 0, 0}, {0, 0, 0}},    {{1e-160, 1e-170, 0}, {0, 0, 0}},
            {{tiny, 0, tiny}, {0, 0, 0}},  {{1, 1e-300, 0}, {0, 0, 0}},    {{1e300, 1, 0}, {0, 0, 0}},
            {{1e200, 1e200, 0}, {0, 0, 0}}, {{1e3, 0, 0}, {1e-17, 0, 0}},   {{0x1p-460, 0, 0}, {0, 0, 0}},
            {{1, 2, 3}, {1 + 0x1p-52, 2, 3}}, {{0x1p500, 0, 0}, {-0x1p500, 0, 0}}};
}

struct LengthSet {
    const char* name;
    std::vector<LengthCase> (*cases)(std::mt19937_64&);
};

class TermLengths : public ::testing::TestWithParam<LengthSet> {};

// Each kernel against the literal extended-precision length, as differences and as sizes
// (no second point), from the L*u*v* fields and from the L*a*b* ones (the others holding
// other values), the last point left out of one call (a part vector, its output untouched).
TEST_P(TermLengths, AsInExtendedPrecision)
{
    std::mt19937_64 random(23);
    const std::vector<LengthCase> cases = GetParam().cases(random);
    const std::size_t n = cases.size();
    std::vector<double> difference(n), size(n);
    for (std::size_t i = 0; i < n; ++i) {
        const LengthCase& c = cases[i];
        difference[i] = reference::Distance(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]);
        size[i] = reference::Distance(c.p[0], c.p[1], c.p[2], 0, 0, 0);
    }
    auto firstDifference = [n](const std::vector<double>& got, const std::vector<double>& expected) {
        for (std::size_t i = 0; i < n; ++i)
            if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(expected[i]))
            {
                char text[80];
                std::snprintf(text, sizeof text, "case %zu: %.17g for %.17g", i, got[i], expected[i]);
                return std::string(text);
            }
        return std::string();
    };
    for (bool lab : {false, true}) {
        auto point = [lab](const double* v) {
            return lab ? TColourCoordinates{v[0], -v[2], 0.5 * v[1], v[1], v[2]}
                       : TColourCoordinates{v[0], v[1], v[2], -v[2], 0.5 * v[1]};
        };
        std::vector<TColourCoordinates> p(n), q(n);
        for (std::size_t i = 0; i < n; ++i)
            p[i] = point(cases[i].p), q[i] = point(cases[i].q);
        for (Kernels k : AllKernels) {
            const test::UseKernels kernels(k);
            const std::string where = std::string(KernelsName(k)) + (lab ? ", L*a*b*" : ", L*u*v*");
            std::vector<double> out(n, -1.0);
            ColourDistances(p.data(), q.data(), int(n), lab, out.data());
            EXPECT_EQ(firstDifference(out, difference), "") << where << ", differences";
            out.back() = size.back();
            ColourDistances(p.data(), nullptr, int(n) - 1, lab, out.data());
            EXPECT_EQ(firstDifference(out, size), "") << where << ", sizes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Compare, TermLengths,
                         ::testing::Values(LengthSet{"ColourCoordinates", ColourLengths},
                                           LengthSet{"WideRange", WideLengths},
                                           LengthSet{"NearHalfWay", NearHalfWay}, LengthSet{"Edges", EdgeLengths}),
                         [](const auto& info) { return std::string(info.param.name); });

// The half-way cases above do lie on both sides of their half-way points, so that each
// rounding is checked.
TEST(CompareTermLengths, NearHalfWayCasesRoundBothWays)
{
    std::mt19937_64 random(23);
    bool down = false, up = false;
    for (const LengthCase& c : NearHalfWay(random)) {
        if (c.q[0] != 0 || c.p[1] != 0)
            continue;
        const double length = reference::Distance(c.p[0], c.p[1], c.p[2], 0, 0, 0);
        down |= length == c.p[0];
        up |= length == std::nextafter(c.p[0], 2 * c.p[0]);
    }
    EXPECT_TRUE(down && up);
}

} // namespace
} // namespace vireo
