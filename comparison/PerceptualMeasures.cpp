#include "PerceptualMeasures.h"

#include "EngineHost.h"
#include "OperationFrame.h"
#include "ResultText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireo {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Pi = std::numbers::pi;

void RequireComparable(const TImageRows& reference, const TImageRows& image)
{
    if (reference.BitsPerPixel() != 24 || image.BitsPerPixel() != 24)
        throw std::invalid_argument("SSIM and DE2000 measure 24-bit colour images only");
    if (reference.Width() != image.Width() || reference.Height() != image.Height())
        throw std::invalid_argument(std::string(WrongImageSizesReason));
}

const TRGBTriple* RowOf(const TImageRows& image, int y)
{
    return reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
}

// A thread's working memory, kept from call to call and grown to the largest need seen, so
// that a measure allocates nothing per row or pixel.
std::vector<double>& ThreadBuffer(std::size_t size)
{
    thread_local std::vector<double> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer;
}

// ---- SSIM ----

constexpr int Radius = 5;  // int(3.5 sigma + 0.5) for sigma 1.5
constexpr int Taps = 2 * Radius + 1;
constexpr int Planes = 6;  // both images' red, green and blue
constexpr int Sums = 5;    // the weighted sums of a, b, a^2, b^2 and ab

// The Gaussian weights of offsets 0 to Radius (the window is symmetric), normalised over the
// whole window.
const std::array<double, Radius + 1>& GaussianWeights()
{
    static const std::array<double, Radius + 1> weights = [] {
        constexpr double sigma = 1.5;
        std::array<double, Taps> e{};
        double sum = 0;
        for (int i = 0; i < Taps; ++i) {
            const int k = i - Radius;
            e[std::size_t(i)] = std::exp(-0.5 / (sigma * sigma) * double(k * k));
            sum += e[std::size_t(i)];
        }
        std::array<double, Radius + 1> w{};
        for (int j = 0; j <= Radius; ++j)
            w[std::size_t(j)] = e[std::size_t(Radius + j)] / sum;
        return w;
    }();
    return weights;
}

// The rows [begin, end) of centres, each row's SSIM sums per channel into rowSums. The
// input rows pass through a ring of Taps rows held as planes of doubles; the window is
// applied down the columns, then along the row, pairing the offsets -j and +j before
// weighting them.
void SsimRows(const TImageRows& reference, const TImageRows& image, int begin, int end, double* rowSums)
{
    const auto& w = GaussianWeights();
    const int width = reference.Width();
    const std::size_t W = std::size_t(width);
    std::vector<double>& buffer = ThreadBuffer((Taps * Planes + Sums) * W);
    double* const ring = buffer.data();
    double* const column = ring + Taps * Planes * W;
    auto plane = [&](int row, int p) { return ring + (std::size_t(row % Taps) * Planes + std::size_t(p)) * W; };
    auto load = [&](int row) {
        const TRGBTriple* a = RowOf(reference, row);
        const TRGBTriple* b = RowOf(image, row);
        double* ar = plane(row, 0);
        double* ag = plane(row, 1);
        double* ab = plane(row, 2);
        double* br = plane(row, 3);
        double* bg = plane(row, 4);
        double* bb = plane(row, 5);
        for (std::size_t x = 0; x < W; ++x) {
            ar[x] = a[x].rgbtRed, ag[x] = a[x].rgbtGreen, ab[x] = a[x].rgbtBlue;
            br[x] = b[x].rgbtRed, bg[x] = b[x].rgbtGreen, bb[x] = b[x].rgbtBlue;
        }
    };
    constexpr double C1 = (0.01 * 255) * (0.01 * 255);
    constexpr double C2 = (0.03 * 255) * (0.03 * 255);

    for (int row = begin - Radius; row < begin + Radius; ++row)
        load(row);
    for (int y = begin; y < end; ++y) {
        load(y + Radius);
        for (int c = 0; c < 3; ++c) {
            double* const mA = column;
            double* const mB = column + W;
            double* const mAA = column + 2 * W;
            double* const mBB = column + 3 * W;
            double* const mAB = column + 4 * W;
            {
                const double* a = plane(y, c);
                const double* b = plane(y, c + 3);
                for (std::size_t x = 0; x < W; ++x) {
                    mA[x] = a[x] * w[0];
                    mB[x] = b[x] * w[0];
                    mAA[x] = a[x] * a[x] * w[0];
                    mBB[x] = b[x] * b[x] * w[0];
                    mAB[x] = a[x] * b[x] * w[0];
                }
            }
            for (int j = Radius; j >= 1; --j) {
                const double* a0 = plane(y - j, c);
                const double* a1 = plane(y + j, c);
                const double* b0 = plane(y - j, c + 3);
                const double* b1 = plane(y + j, c + 3);
                const double wj = w[std::size_t(j)];
                for (std::size_t x = 0; x < W; ++x) {
                    mA[x] += (a0[x] + a1[x]) * wj;
                    mB[x] += (b0[x] + b1[x]) * wj;
                    mAA[x] += (a0[x] * a0[x] + a1[x] * a1[x]) * wj;
                    mBB[x] += (b0[x] * b0[x] + b1[x] * b1[x]) * wj;
                    mAB[x] += (a0[x] * b0[x] + a1[x] * b1[x]) * wj;
                }
            }
            auto across = [&](const double* f, int x) {
                double s = f[x] * w[0];
                for (int j = Radius; j >= 1; --j)
                    s += (f[x - j] + f[x + j]) * w[std::size_t(j)];
                return s;
            };
            double sum = 0;
            for (int x = Radius; x < width - Radius; ++x) {
                const double ux = across(mA, x);
                const double uy = across(mB, x);
                const double vx = across(mAA, x) - ux * ux;
                const double vy = across(mBB, x) - uy * uy;
                const double vxy = across(mAB, x) - ux * uy;
                const double a1 = 2 * ux * uy + C1;
                const double a2 = 2 * vxy + C2;
                const double b1 = ux * ux + uy * uy + C1;
                const double b2 = vx + vy + C2;
                sum += a1 * a2 / (b1 * b2);
            }
            rowSums[std::size_t(y - Radius) * 3 + std::size_t(c)] = sum;
        }
    }
}

// ---- CIEDE2000 ----

// The linear value of each 8-bit sRGB level (the level taken as level x (1/255)).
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

// The rows [begin, end), each row's sum of the interior pixels' differences into rowSums.
void De2000Rows(const TImageRows& reference, const TImageRows& image, int begin, int end, double* rowSums)
{
    const int width = reference.Width();
    for (int y = begin; y < end; ++y) {
        const TRGBTriple* a = RowOf(reference, y);
        const TRGBTriple* b = RowOf(image, y);
        double sum = 0;
        for (int x = 1; x < width - 1; ++x)
            if (!(a[x] == b[x]))  // equal colours differ by exactly 0
                sum += Ciede2000(SrgbToLab(a[x]), SrgbToLab(b[x]));
        rowSums[y - 1] = sum;
    }
}

// Adds rowSums[first], rowSums[first + stride], ... in order.
double InOrder(const std::vector<double>& rowSums, std::size_t first, std::size_t stride)
{
    double total = 0;
    for (std::size_t i = first; i < rowSums.size(); i += stride)
        total += rowSums[i];
    return total;
}

} // namespace

TLab SrgbToLab(TRGBTriple colour)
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

double Ciede2000(const TLab& first, const TLab& second)
{
    constexpr double Pow25To7 = 6103515625.0;  // 25^7
    auto seventh = [](double c) {
        const double c2 = c * c;
        return c2 * c2 * c2 * c;
    };
    // a* stretched by the mean chroma, then polar coordinates (hue in [0, 2 pi)).
    const double meanChroma = 0.5 * (std::sqrt(first.a * first.a + first.b * first.b) +
                                      std::sqrt(second.a * second.a + second.b * second.b));
    const double c7 = seventh(meanChroma);
    const double scale = 1 + 0.5 * (1 - std::sqrt(c7 / (c7 + Pow25To7)));
    auto polar = [scale](const TLab& c, double& chroma, double& hue) {
        const double a = c.a * scale;
        chroma = std::sqrt(a * a + c.b * c.b);
        hue = std::atan2(c.b, a);
        if (hue < 0)
            hue += 2 * Pi;
    };
    double C1, h1, C2, h2;
    polar(first, C1, h1);
    polar(second, C2, h2);

    const double meanL = 0.5 * (first.L + second.L);
    const double l50 = (meanL - 50) * (meanL - 50);
    const double SL = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double lightness = (second.L - first.L) / SL;

    const double meanC = 0.5 * (C1 + C2);
    const double SC = 1 + 0.045 * meanC;
    const double chroma = (C2 - C1) / SC;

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
    const double c2 = 2 * c1 * c1 - 1;
    const double s2 = 2 * s1 * c1;
    const double c3 = c2 * c1 - s2 * s1;
    const double s3 = s2 * c1 + c2 * s1;
    const double c4 = 2 * c2 * c2 - 1;
    const double s4 = 2 * s2 * c2;
    static const double cos30 = std::cos(Radians(30)), sin30 = std::sin(Radians(30));
    static const double cos6 = std::cos(Radians(6)), sin6 = std::sin(Radians(6));
    static const double cos63 = std::cos(Radians(63)), sin63 = std::sin(Radians(63));
    const double T = 1 - 0.17 * (c1 * cos30 + s1 * sin30) + 0.24 * c2 + 0.32 * (c3 * cos6 - s3 * sin6) -
                     0.20 * (c4 * cos63 + s4 * sin63);
    const double SH = 1 + 0.015 * meanC * T;
    const double hue = dH / SH;

    const double meanC7 = seventh(meanC);
    const double RC = 2 * std::sqrt(meanC7 / (meanC7 + Pow25To7));
    const double angle = (Degrees(meanHue) - 275) / 25;
    const double dTheta = Radians(30) * std::exp(-angle * angle);
    const double rotation = -std::sin(2 * dTheta) * RC * chroma * hue;

    double squared = lightness * lightness;
    squared += chroma * chroma;
    squared += hue * hue;
    squared += rotation;
    return std::sqrt(std::max(squared, 0.0));
}

double StructuralSimilarity(const TImageRows& reference, const TImageRows& image)
{
    RequireComparable(reference, image);
    const int width = reference.Width();
    const int height = reference.Height();
    if (width < Taps || height < Taps)
        return NaN;
    const int rows = height - 2 * Radius;
    std::vector<double> rowSums(std::size_t(rows) * 3);
    ParallelRuns(Radius, height - Radius,
                 [&](std::int32_t begin, std::int32_t end) { SsimRows(reference, image, begin, end, rowSums.data()); },
                 400.0 * width, 2 * Taps);
    const double count = double(rows) * double(width - 2 * Radius);
    double mean = 0;
    for (std::size_t c = 0; c < 3; ++c)
        mean += InOrder(rowSums, c, 3) / count;
    return mean / 3;
}

double MeanCiede2000(const TImageRows& reference, const TImageRows& image)
{
    RequireComparable(reference, image);
    const int width = reference.Width();
    const int height = reference.Height();
    if (width < 3 || height < 3)
        return NaN;
    std::vector<double> rowSums(std::size_t(height - 2));
    ParallelRuns(1, height - 1,
                 [&](std::int32_t begin, std::int32_t end) { De2000Rows(reference, image, begin, end, rowSums.data()); },
                 1000.0 * width);
    return InOrder(rowSums, 0, 1) / (double(width - 2) * double(height - 2));
}

void MeasurePerceptual(const TImageRows& reference, const TImageRows& image, TMeasures& m)
{
    m.SSIM = StructuralSimilarity(reference, image);
    m.DE2000 = MeanCiede2000(reference, image);
}

} // namespace vireo
