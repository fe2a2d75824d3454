// SSIM and DE2000 against their literal form, written out below one pixel at a time in the
// order of operations the measures promise: every double bit for bit, with each of the kernels
// the processor offers, on whole images and on boxes of them; and the L*a*b* of every colour.
#include "PerceptualMeasures.h"

#include "Bitmap.h"
#include "ImageFile.h"
#include "Photograph.h"
#include "Simd.h"
#include "TestImages.h"
#include "UseKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vireo {
namespace {

// ---- The literal form of SSIM ----

constexpr int R = SsimReach;

// Returns the Gaussian weights with deviation 1.5 over the 2R+1 taps, normalised so that all taps
// sum to 1, keeping only the half from the centre outward since the taps are symmetric: w[j] is
// the weight of offsets j and -j.
std::array<double, R + 1> Weights()
{
    double e[2 * R + 1];
    double sum = 0;
    for (int k = -R; k <= R; ++k) {
        e[k + R] = std::exp(-0.5 / (1.5 * 1.5) * double(k * k));
        sum += e[k + R];
    }
    std::array<double, R + 1> w{};
    for (int j = 0; j <= R; ++j)
        w[std::size_t(j)] = e[R + j] / sum;
    return w;
}

// Channel 0 is red, 1 is green and any other value blue; callers keep (x, y) inside the image, so
// SsimTerm's centres must lie at least R from every edge.
double Channel(const Bitmap& image, int x, int y, int c)
{
    const TRGBTriple p = image.Pixel(x, y);
    return c == 0 ? p.rgbtRed : c == 1 ? p.rgbtGreen : p.rgbtBlue;
}

// SSIM of channel c at the centre (x, y): each column of the window weighted down the rows
// (the centre row, then the pairs of rows from offset R in to 1), then the columns' sums along
// the row in the same order.
double SsimTerm(const Bitmap& a, const Bitmap& b, int x, int y, int c)
{
    static const std::array<double, R + 1> w = Weights();
    // column[k][i + R] holds, for column offset i, the five weighted sums: a's mean, b's mean, the
    // means of a squared and b squared, and the mean of a times b.
    double column[5][2 * R + 1];
    for (int i = -R; i <= R; ++i) {
        const double p = Channel(a, x + i, y, c);
        const double q = Channel(b, x + i, y, c);
        // The centre row goes in first and the pairs are then added from offset R inward; since
        // floating-point addition is not associative, any other order could change the last bits
        // that the tests compare.
        double s[5] = {p * w[0], q * w[0], p * p * w[0], q * q * w[0], p * q * w[0]};
        for (int j = R; j >= 1; --j) {
            const double p0 = Channel(a, x + i, y - j, c), p1 = Channel(a, x + i, y + j, c);
            const double q0 = Channel(b, x + i, y - j, c), q1 = Channel(b, x + i, y + j, c);
            const double wj = w[std::size_t(j)];
            s[0] += (p0 + p1) * wj;
            s[1] += (q0 + q1) * wj;
            s[2] += (p0 * p0 + p1 * p1) * wj;
            s[3] += (q0 * q0 + q1 * q1) * wj;
            s[4] += (p0 * q0 + p1 * q1) * wj;
        }
        for (int k = 0; k < 5; ++k)
            column[k][i + R] = s[k];
    }
    double m[5];
    for (int k = 0; k < 5; ++k) {
        // The horizontal pass follows the same order as the vertical one: the centre column, then
        // the pairs of columns from R in to 1.
        m[k] = column[k][R] * w[0];
        for (int j = R; j >= 1; --j)
            m[k] += (column[k][R - j] + column[k][R + j]) * w[std::size_t(j)];
    }
    const double ux = m[0], uy = m[1];
    // Variances and covariance come from E[p²] − E[p]² and E[pq] − E[p]E[q] of the weighted
    // window.
    const double vx = m[2] - ux * ux, vy = m[3] - uy * uy, vxy = m[4] - ux * uy;
    // C1 = 2.55² = 6.5025 and C2 = 7.65² = 58.5225 keep the ratio finite on flat, dark windows.
    const double C1 = (0.01 * 255) * (0.01 * 255);
    const double C2 = (0.03 * 255) * (0.03 * 255);
    // Equal windows give ux = uy and vx = vy = vxy, so numerator and denominator match and the
    // term is exactly 1.
    return (2 * ux * uy + C1) * (2 * vxy + C2) / ((ux * ux + uy * uy + C1) * (vx + vy + C2));
}

// ---- The literal form of DE2000: one pixel at a time, glibc's cube root ----

constexpr double Pi = std::numbers::pi;

// Builds a table of linear light for each 8-bit level once and reuses it; level 10 (s ≈ 0.0392)
// takes the linear branch s / 12.92, while level 11 (s ≈ 0.0431) takes the power curve.
const std::array<double, 256>& LinearLevels()
{
    static const std::array<double, 256> levels = [] {
        std::array<double, 256> l{};
        for (int v = 0; v < 256; ++v) {
            const double s = v * (1.0 / 255);
            l[std::size_t(v)] = s > 0.04045 ? std::pow((s + 0.055) / 1.055, 2.4) : s / 12.92;
        }
        return l;
    }();
    return levels;
}

double CieF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

double Degrees(double radians) { return radians * (180 / Pi); }
double Radians(double degrees) { return degrees * (Pi / 180); }

// Converts sRGB to L*a*b*: linear light, then XYZ through the matrix, then division by the white
// point; white gives r = g = b = 1, Y = 1.0, fy = 1 and L = 100.
TLab LiteralLab(TRGBTriple colour)
{
    const auto& linear = LinearLevels();
    const double r = linear[colour.rgbtRed];
    const double g = linear[colour.rgbtGreen];
    const double b = linear[colour.rgbtBlue];
    const double X = r * 0.412453 + g * 0.357580 + b * 0.180423;
    const double Y = r * 0.212671 + g * 0.715160 + b * 0.072169;
    const double Z = r * 0.019334 + g * 0.119193 + b * 0.950227;
    const double fx = CieF(X / 0.95047);
    const double fy = CieF(Y / 1.0);
    const double fz = CieF(Z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double LiteralCiede2000(const TLab& first, const TLab& second)
{
    constexpr double Pow25To7 = 6103515625.0;  // 25^7
    auto seventh = [](double c) {
        const double c2 = c * c;
        return c2 * c2 * c2 * c;
    };
    // a* stretched by the mean chroma, then polar coordinates (hue in [0, 2 pi)).
    const double meanChroma = 0.5 * (std::sqrt(first.a * first.a + first.b * first.b) +
                                      std::sqrt(second.a * second.a + second.b * second.b));
    // scale is 1.5 at a mean chroma of 0 and about 1.146 at 25, where c7 equals 25^7 and the root
    // is √0.5.
    const double c7 = seventh(meanChroma);
    const double scale = 1 + 0.5 * (1 - std::sqrt(c7 / (c7 + Pow25To7)));
    auto polar = [scale](const TLab& c, double& chroma, double& hue) {
        const double a = c.a * scale;
        chroma = std::sqrt(a * a + c.b * c.b);
        hue = std::atan2(c.b, a);
        // atan2 returns values in (−π, π], so negative hues are shifted into [0, 2π).
        if (hue < 0)
            hue += 2 * Pi;
    };
    double C1, h1, C2, h2;
    polar(first, C1, h1);
    polar(second, C2, h2);

    const double meanL = 0.5 * (first.L + second.L);
    const double l50 = (meanL - 50) * (meanL - 50);
    // SL is 1 when the mean lightness is 50, and it grows on either side of 50.
    const double SL = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double lightness = (second.L - first.L) / SL;

    const double meanC = 0.5 * (C1 + C2);
    const double SC = 1 + 0.045 * meanC;
    const double chroma = (C2 - C1) / SC;

    // The hue difference is wrapped into [−π, π] and then set to zero when either colour has no
    // chroma.
    const double hueDifference = h2 - h1;
    const double CC = C1 * C2;
    double dh = hueDifference;
    if (hueDifference > Pi)
        dh -= 2 * Pi;
    else if (hueDifference < -Pi)
        dh += 2 * Pi;
    if (CC == 0)
        dh = 0;
    const double dH = 2 * std::sqrt(CC) * std::sin(dh / 2);

    // When a chroma is zero, doubling and then halving leaves the plain sum h1 + h2; otherwise a
    // difference beyond π moves the sum by 2π, for example h1 = 0.1 and h2 = 6.0 give 6.1 + 2π,
    // halved to about 6.19.
    double meanHue = h1 + h2;
    if (CC == 0)
        meanHue *= 2;
    else if (std::fabs(hueDifference) > Pi)
        meanHue += meanHue < 2 * Pi ? 2 * Pi : -2 * Pi;
    meanHue *= 0.5;

    // cos(H - 30 deg), cos(2H), cos(3H + 6 deg) and cos(4H - 63 deg) from one sine and cosine
    // (within a few units of 2^-53 of the four cosines).
    const double c1 = std::cos(meanHue);
    const double s1 = std::sin(meanHue);
    // Double-angle and sum formulas: c2 and s2 are cos 2H and sin 2H, c3 and s3 come from 2H + H,
    // and c4 and s4 from 2·2H.
    const double c2 = 2 * c1 * c1 - 1;
    const double s2 = 2 * s1 * c1;
    const double c3 = c2 * c1 - s2 * s1;
    const double s3 = s2 * c1 + c2 * s1;
    const double c4 = 2 * c2 * c2 - 1;
    const double s4 = 2 * s2 * c2;
    static const double cos30 = std::cos(Radians(30)), sin30 = std::sin(Radians(30));
    static const double cos6 = std::cos(Radians(6)), sin6 = std::sin(Radians(6));
    static const double cos63 = std::cos(Radians(63)), sin63 = std::sin(Radians(63));
    // The angle-sum identities turn the shifted cosines into products with the cached constants,
    // e.g. cos(H − 30°) = cos H cos 30° + sin H sin 30°.
    const double T = 1 - 0.17 * (c1 * cos30 + s1 * sin30) + 0.24 * c2 + 0.32 * (c3 * cos6 - s3 * sin6) -
                     0.20 * (c4 * cos63 + s4 * sin63);
    const double SH = 1 + 0.015 * meanC * T;
    const double hue = dH / SH;

    const double meanC7 = seventh(meanC);
    const double RC = 2 * std::sqrt(meanC7 / (meanC7 + Pow25To7));
    const double angle = (Degrees(meanHue) - 275) / 25;
    // At a mean hue of 275 degrees the angle is 0 and dTheta reaches its full 30 degrees; it falls
    // off on either side.
    const double dTheta = Radians(30) * std::exp(-angle * angle);
    const double rotation = -std::sin(2 * dTheta) * RC * chroma * hue;

    // The four parts are summed in this fixed order; the clamp at 0 keeps the square root defined
    // if the rotation term drives the sum negative.
    double squared = lightness * lightness;
    squared += chroma * chroma;
    squared += hue * hue;
    squared += rotation;
    return std::sqrt(std::max(squared, 0.0));
}

// AddPerceptualRowTerms: the terms added onto each row's sums one by one in column order.
void AddLiteralRowTerms(const Bitmap& a, const Bitmap& b, TPixelBox ssim, TPixelBox de2000, std::vector<double>& sums)
{
    // Column c of row y's sums receives channel c's SSIM terms and column 3 the DE2000 terms; the
    // loops walk channels before columns so that each sum grows in column order.
    for (int y = ssim.y0; y < ssim.y1; ++y)
        for (int c = 0; c < 3; ++c)
            for (int x = ssim.x0; x < ssim.x1; ++x)
                sums[std::size_t(y) * PerceptualSumColumns + std::size_t(c)] += SsimTerm(a, b, x, y, c);
    // Identical pixels add nothing to the DE2000 column.
    for (int y = de2000.y0; y < de2000.y1; ++y)
        for (int x = de2000.x0; x < de2000.x1; ++x)
            if (!(a.Pixel(x, y) == b.Pixel(x, y)))
                sums[std::size_t(y) * PerceptualSumColumns + 3] +=
                    LiteralCiede2000(LiteralLab(a.Pixel(x, y)), LiteralLab(b.Pixel(x, y)));
}

// ---- Images ----

using test::RandomBytes;

// Gaussian noise of the given deviation on every channel, clipped; some pixels keep their colour.
Bitmap Noisy(const Bitmap& image, double sigma, unsigned seed)
{
    // Each byte is kept when the generator's draw is divisible by 8 (about one in eight);
    // otherwise it gets rounded noise, clamped to 0..255. Both draws use the same generator, so
    // the seed fixes the whole pattern.
    Bitmap b = image;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, sigma);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width() * 3; ++x)
            if (random() % 8 != 0)
                b.ScanLine(y)[x] = std::uint8_t(std::clamp(std::lround(b.ScanLine(y)[x] + noise(random)), 0L, 255L));
    return b;
}

// ---- The kernels ----

using test::Kernels;
using test::UseKernels;

const char* Name(Kernels k) { return test::KernelsName(k); }

// Comparing the raw bits is stricter than comparing doubles: it tells 0.0 from −0.0, and equal
// NaNs compare equal.
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// A named pair of images of equal size, used as the reference and the image compared with it.
struct Pair {
    const char* name;
    Bitmap reference, second;
};

std::vector<Pair> Pairs()
{
    // An 83 × 61 piece of the photograph starting at (140, 60).
    const Bitmap photo = Photograph(140, 60, 83, 61);
    return {
        {"photograph and its noisy copy", photo, Noisy(photo, 20, 1)},
        {"photograph and a faint copy", photo, Noisy(photo, 2, 2)},
        {"random images", RandomBytes(29, 17, 3), RandomBytes(29, 17, 4)},
        // One to nine centres a row: every remainder of the vector widths.
        {"11 x 11", RandomBytes(11, 11, 5), RandomBytes(11, 11, 6)},
        {"12 x 14", RandomBytes(12, 14, 7), Noisy(RandomBytes(12, 14, 7), 30, 8)},
        {"18 x 12", RandomBytes(18, 12, 9), RandomBytes(18, 12, 10)},
        {"19 x 11", RandomBytes(19, 11, 11), RandomBytes(19, 11, 12)},
        {"no SSIM window, DE2000 only", RandomBytes(10, 4, 13), RandomBytes(10, 4, 14)},
    };
}

TEST(PerceptualAgreement, WholeImagesBitForBitWithEveryKernel)
{
    for (const Pair& p : Pairs()) {
        const int w = p.reference.Width(), h = p.reference.Height();
        // SSIM centres need a full window, so they lie R in from each edge; smaller images get an
        // empty box. The DE2000 box leaves out a one-pixel border.
        const TPixelBox centres = w >= 2 * R + 1 && h >= 2 * R + 1 ? TPixelBox{R, R, w - R, h - R} : TPixelBox{};
        std::vector<double> sums(std::size_t(h) * PerceptualSumColumns, 0.0);
        AddLiteralRowTerms(p.reference, p.second, centres, {1, 1, w - 1, h - 1}, sums);
        double ssim, de2000;
        // The literal sums are reduced once and then compared with the engine's result for each
        // kernel in turn.
        PerceptualFromRowSums(sums.data(), w, h, ssim, de2000);
        for (Kernels k : {Kernels::Avx512, Kernels::Avx2, Kernels::Baseline}) {
            const UseKernels use(k);
            SCOPED_TRACE(std::string(p.name) + ", " + Name(k));
            EXPECT_EQ(Bits(StructuralSimilarity(p.reference, p.second)), Bits(ssim)) << ssim;
            EXPECT_EQ(Bits(MeanCiede2000(p.reference, p.second)), Bits(de2000)) << de2000;
        }
    }
}

TEST(PerceptualAgreement, RowSumsOfBoxesBitForBitWithEveryKernel)
{
    const Bitmap a = Photograph(20, 200, 47, 33);
    const Bitmap b = Noisy(a, 15, 21);
    // Boxes at odd columns and of every width modulo eight, carried onto sums already there.
    const TPixelBox ssimBoxes[] = {{5, 5, 42, 28}, {7, 9, 8, 10}, {6, 5, 19, 7}, {13, 20, 40, 28}};
    const TPixelBox de2000Boxes[] = {{0, 0, 47, 33}, {3, 4, 4, 30}, {1, 1, 10, 2}, {17, 0, 46, 33}};
    for (Kernels k : {Kernels::Avx512, Kernels::Avx2, Kernels::Baseline}) {
        const UseKernels use(k);
        std::vector<double> sums(std::size_t(a.Height()) * PerceptualSumColumns, 0.0);
        // Both vectors start equal and keep accumulating over the four boxes, so each step also
        // checks that terms are added onto sums already present.
        std::vector<double> literal = sums;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(Name(k)) + ", boxes " + std::to_string(i));
            AddPerceptualRowTerms(a, b, ssimBoxes[i], de2000Boxes[i], sums.data());
            AddLiteralRowTerms(a, b, ssimBoxes[i], de2000Boxes[i], literal);
            for (std::size_t at = 0; at < sums.size(); ++at)
                ASSERT_EQ(Bits(sums[at]), Bits(literal[at])) << "row " << at / PerceptualSumColumns << ", column "
                                                             << at % PerceptualSumColumns;
        }
    }
}

TEST(PerceptualAgreement, EveryColourToLabBitForBit)
{
    int wrong = 0;
    // Walks all 2^24 colours (red from the high byte) and stops after five mismatches to keep the
    // report short.
    for (int c = 0; c < 1 << 24 && wrong < 5; ++c) {
        const TRGBTriple colour = MakeRGB(c >> 16, (c >> 8) & 255, c & 255);
        const TLab lab = SrgbToLab(colour), literal = LiteralLab(colour);
        const bool same = Bits(lab.L) == Bits(literal.L) && Bits(lab.a) == Bits(literal.a) && Bits(lab.b) == Bits(literal.b);
        if (!same)
            ADD_FAILURE() << "colour " << c << ": " << lab.L << " " << lab.a << " " << lab.b << " against " << literal.L
                          << " " << literal.a << " " << literal.b << " (" << ++wrong << ")";
    }
}

TEST(PerceptualAgreement, PublishedPairsBitForBit)
{
    // Colours on the neutral axis, hue differences across 0 and pi, the rotation term.
    const TLab labs[] = {{50, 2.6772, -79.7751}, {50, 0, -82.7485}, {50, 0, 0},          {50, -1, 2},
                         {50, 2.49, -0.001},     {50, -2.49, 0.0009}, {50, -0.001, 2.49}, {50, 0.0011, -2.49},
                         {60.2574, -34.0099, 36.2677}, {2.0776, 0.0795, -1.1350}, {100, 0, 0}, {0, -0.0, 0}};
    // Every ordered pair, each colour with itself included, so both orders and the zero difference
    // are checked.
    for (const TLab& p : labs)
        for (const TLab& q : labs)
            EXPECT_EQ(Bits(Ciede2000(p, q)), Bits(LiteralCiede2000(p, q)))
                << "(" << p.L << ", " << p.a << ", " << p.b << ") and (" << q.L << ", " << q.a << ", " << q.b << ")";
}

} // namespace
} // namespace vireo
