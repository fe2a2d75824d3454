#include "PerceptualMeasures.h"

#include "EngineHost.h"
#include "OperationFrame.h"
#include "ResultText.h"
#include "Simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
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

// Where the rows' sums lie: channel c of row y at at[(y - first) * stride + c].
struct TRowSums {
    double* at;
    int first;
    std::size_t stride;

    double& Of(int y, int c) const { return at[std::size_t(y - first) * stride + std::size_t(c)]; }
};

// ---- SSIM ----

constexpr int Radius = SsimReach;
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

// L doubles handled as one, in the widest registers the build or the processor offers: the
// lanes are independent, so every double is rounded as it would be one at a time. The helpers
// that take or give them are always inlined into the kernels compiled for their width, so
// GCC's note that such vectors pass differently without AVX concerns no call that is made.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
template <int L>
using Lanes [[gnu::vector_size(L * sizeof(double))]] = double;

template <class V>
[[gnu::always_inline]] inline V Load(const double* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
[[gnu::always_inline]] inline void Store(double* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// The window's sum along a row of L centres' column sums, from f[0] on.
template <class V>
[[gnu::always_inline]] inline V Across(const double* f, const std::array<double, Radius + 1>& w)
{
    V s = Load<V>(f) * w[0];
    for (int j = Radius; j >= 1; --j)
        s += (Load<V>(f - j) + Load<V>(f + j)) * w[std::size_t(j)];
    return s;
}

// The centres in columns [x0, x1) of the rows [begin, end): each row's SSIM values per
// channel added onto its sums. The input rows, from Radius columns left of x0 to Radius right
// of x1, pass through a ring of Taps rows held as planes of doubles; the window is applied
// down the columns, then along the row, pairing the offsets -j and +j before weighting them.
// Both passes work on L columns at once; each row's values are then added in column order.
template <int L>
[[gnu::always_inline]] inline void SsimRowsOf(const TImageRows& reference, const TImageRows& image, int x0, int x1,
                                              int begin, int end, const TRowSums& sums)
{
    using V = Lanes<L>;
    const auto& w = GaussianWeights();
    const int left = x0 - Radius;
    const int width = x1 - x0 + 2 * Radius;
    // Planes are padded to whole vectors, with room for the last centres' vector to read
    // Radius columns beyond the last window; the padding's values reach no sum.
    const std::size_t W = std::size_t(width);
    const std::size_t S = (W + L + L - 1) / L * L;
    std::vector<double>& buffer = ThreadBuffer((Taps * Planes + Sums + 1) * S);
    double* const ring = buffer.data();
    double* const column = ring + Taps * Planes * S;
    double* const terms = column + Sums * S;
    auto plane = [&](int row, int p) { return ring + (std::size_t(row % Taps) * Planes + std::size_t(p)) * S; };
    auto load = [&](int row) {
        const TRGBTriple* a = RowOf(reference, row) + left;
        const TRGBTriple* b = RowOf(image, row) + left;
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
            double* const mB = column + S;
            double* const mAA = column + 2 * S;
            double* const mBB = column + 3 * S;
            double* const mAB = column + 4 * S;
            // Down the columns: the offsets from Radius to 1, as one would add them singly.
            const double* a0[Radius + 1];
            const double* a1[Radius + 1];
            const double* b0[Radius + 1];
            const double* b1[Radius + 1];
            for (int j = 0; j <= Radius; ++j) {
                a0[j] = plane(y - j, c), a1[j] = plane(y + j, c);
                b0[j] = plane(y - j, c + 3), b1[j] = plane(y + j, c + 3);
            }
            for (std::size_t x = 0; x < S; x += L) {
                const V a = Load<V>(a0[0] + x);
                const V b = Load<V>(b0[0] + x);
                V sA = a * w[0];
                V sB = b * w[0];
                V sAA = a * a * w[0];
                V sBB = b * b * w[0];
                V sAB = a * b * w[0];
                for (int j = Radius; j >= 1; --j) {
                    const V p = Load<V>(a0[j] + x);
                    const V q = Load<V>(a1[j] + x);
                    const V r = Load<V>(b0[j] + x);
                    const V t = Load<V>(b1[j] + x);
                    const double wj = w[std::size_t(j)];
                    sA += (p + q) * wj;
                    sB += (r + t) * wj;
                    sAA += (p * p + q * q) * wj;
                    sBB += (r * r + t * t) * wj;
                    sAB += (p * r + q * t) * wj;
                }
                Store(mA + x, sA);
                Store(mB + x, sB);
                Store(mAA + x, sAA);
                Store(mBB + x, sBB);
                Store(mAB + x, sAB);
            }
            // Along the row, L centres at a time.
            for (int x = Radius; x < width - Radius; x += L) {
                const V ux = Across<V>(mA + x, w);
                const V uy = Across<V>(mB + x, w);
                const V vx = Across<V>(mAA + x, w) - ux * ux;
                const V vy = Across<V>(mBB + x, w) - uy * uy;
                const V vxy = Across<V>(mAB + x, w) - ux * uy;
                const V a1 = 2 * ux * uy + C1;
                const V a2 = 2 * vxy + C2;
                const V b1 = ux * ux + uy * uy + C1;
                const V b2 = vx + vy + C2;
                Store(terms + (x - Radius), a1 * a2 / (b1 * b2));
            }
            double sum = sums.Of(y, c);
            for (int x = 0; x < width - 2 * Radius; ++x)
                sum += terms[x];
            sums.Of(y, c) = sum;
        }
    }
}

void SsimRows(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
              const TRowSums& sums)
{
    SsimRowsOf<2>(reference, image, x0, x1, begin, end, sums);
}

#if VIREO_X86_KERNELS
VIREO_TARGET_BEGIN("avx2")
void SsimRowsAvx2(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
                  const TRowSums& sums)
{
    SsimRowsOf<4>(reference, image, x0, x1, begin, end, sums);
}
VIREO_TARGET_END

VIREO_TARGET_BEGIN("avx2,avx512f,avx512bw")
void SsimRowsAvx512(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
                    const TRowSums& sums)
{
    SsimRowsOf<8>(reference, image, x0, x1, begin, end, sums);
}
VIREO_TARGET_END
#endif

// The widest of the kernels above the processor offers.
using SsimKernel = void (*)(const TImageRows&, const TImageRows&, int, int, int, int, const TRowSums&);
SsimKernel Ssim()
{
#if VIREO_X86_KERNELS
    if (simd::Avx512())
        return SsimRowsAvx512;
    if (simd::Avx2())
        return SsimRowsAvx2;
#endif
    return SsimRows;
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

// The pixels in columns [x0, x1) of the rows [begin, end): each row's differences added onto
// its sum (channel 0 of `sums`).
void De2000Rows(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
                const TRowSums& sums)
{
    for (int y = begin; y < end; ++y) {
        const TRGBTriple* a = RowOf(reference, y);
        const TRGBTriple* b = RowOf(image, y);
        double sum = sums.Of(y, 0);
        for (int x = x0; x < x1; ++x)
            if (!(a[x] == b[x]))  // equal colours differ by exactly 0
                sum += Ciede2000(SrgbToLab(a[x]), SrgbToLab(b[x]));
        sums.Of(y, 0) = sum;
    }
}

// The sum of channel c over `rows` rows, added in row order.
double InOrder(const double* sums, std::size_t rows, std::size_t stride, std::size_t c)
{
    double total = 0;
    for (std::size_t r = 0; r < rows; ++r)
        total += sums[r * stride + c];
    return total;
}

// SSIM from the rows' sums of the centres (`rows` rows of `stride` doubles) over `count` centres.
double SsimOfSums(const double* sums, std::size_t rows, std::size_t stride, double count)
{
    double mean = 0;
    for (std::size_t c = 0; c < 3; ++c)
        mean += InOrder(sums, rows, stride, c) / count;
    return mean / 3;
}

bool Empty(const TPixelBox& box) { return box.x1 <= box.x0 || box.y1 <= box.y0; }

// Throws unless the box keeps `margin` pixels from every edge of the image.
void RequireInside(const TPixelBox& box, const TImageRows& image, int margin, const char* what)
{
    if (box.x0 < margin || box.y0 < margin || box.x1 > image.Width() - margin || box.y1 > image.Height() - margin)
        throw std::invalid_argument(std::string(what) + " (columns " + std::to_string(box.x0) + " to " +
                                    std::to_string(box.x1) + ", rows " + std::to_string(box.y0) + " to " +
                                    std::to_string(box.y1) + ") must keep " + std::to_string(margin) +
                                    " pixels from the edges of the " + std::to_string(image.Width()) + " x " +
                                    std::to_string(image.Height()) + " images");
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
    const TRowSums sums{rowSums.data(), Radius, 3};
    ParallelRuns(
        Radius, height - Radius,
        [&, kernel = Ssim()](std::int32_t begin, std::int32_t end) {
            kernel(reference, image, Radius, width - Radius, begin, end, sums);
        },
        400.0 * width, 2 * Taps);
    return SsimOfSums(rowSums.data(), std::size_t(rows), 3, double(rows) * double(width - 2 * Radius));
}

double MeanCiede2000(const TImageRows& reference, const TImageRows& image)
{
    RequireComparable(reference, image);
    const int width = reference.Width();
    const int height = reference.Height();
    if (width < 3 || height < 3)
        return NaN;
    std::vector<double> rowSums(std::size_t(height - 2));
    const TRowSums sums{rowSums.data(), 1, 1};
    ParallelRuns(
        1, height - 1,
        [&](std::int32_t begin, std::int32_t end) { De2000Rows(reference, image, 1, width - 1, begin, end, sums); },
        1000.0 * width);
    return InOrder(rowSums.data(), rowSums.size(), 1, 0) / (double(width - 2) * double(height - 2));
}

void MeasurePerceptual(const TImageRows& reference, const TImageRows& image, TMeasures& m)
{
    m.SSIM = StructuralSimilarity(reference, image);
    m.DE2000 = MeanCiede2000(reference, image);
}

void AddPerceptualRowTerms(const TImageRows& reference, const TImageRows& image, TPixelBox ssimCentres,
                           TPixelBox de2000Pixels, double* sums)
{
    RequireComparable(reference, image);
    if (!Empty(ssimCentres)) {
        RequireInside(ssimCentres, reference, Radius, "The SSIM centres");
        const TRowSums rowSums{sums, 0, PerceptualSumColumns};
        const TPixelBox& box = ssimCentres;
        ParallelRuns(
            box.y0, box.y1,
            [&, kernel = Ssim()](std::int32_t begin, std::int32_t end) {
                kernel(reference, image, box.x0, box.x1, begin, end, rowSums);
            },
            400.0 * (box.x1 - box.x0 + 2 * Radius), 2 * Taps);
    }
    if (!Empty(de2000Pixels)) {
        RequireInside(de2000Pixels, reference, 0, "The DE2000 pixels");
        const TRowSums rowSums{sums + 3, 0, PerceptualSumColumns};
        const TPixelBox& box = de2000Pixels;
        ParallelRuns(
            box.y0, box.y1,
            [&](std::int32_t begin, std::int32_t end) { De2000Rows(reference, image, box.x0, box.x1, begin, end, rowSums); },
            1000.0 * (box.x1 - box.x0));
    }
}

void PerceptualFromRowSums(const double* sums, int width, int height, double& ssim, double& de2000)
{
    constexpr std::size_t stride = PerceptualSumColumns;
    ssim = width < Taps || height < Taps
               ? NaN
               : SsimOfSums(sums + Radius * stride, std::size_t(height - 2 * Radius), stride,
                            double(height - 2 * Radius) * double(width - 2 * Radius));
    de2000 = width < 3 || height < 3
                 ? NaN
                 : InOrder(sums + stride, std::size_t(height - 2), stride, 3) / (double(width - 2) * double(height - 2));
}

} // namespace vireo
