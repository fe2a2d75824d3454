// Full-reference quality of a second image against the host's image: NCD (in L*u*v* and,
// for CompareImagesLab, in L*a*b*), MSE, RMSE, NMSE, SNR, PSNR and MAE.
//
// Only interior pixels count: the one-pixel border of the image takes no part, so N is
// (W - 2) x (H - 2). MSE and MAE are per channel (sums over three channels divided by 3N);
// NMSE, SNR and NCD are ratios of sums over the interior; SNR and PSNR are +infinity when
// the images are identical.
//
// Zero denominators are not avoided: a reference whose interior is all black, or an image
// less than three pixels wide or high, ends the call with an EMathError named like the
// run-time's floating-point faults. The outputs are written only when every measure has
// been computed; different sizes leave them untouched too, after the message
// "Wrong Image Sizes".
//
// The per-pixel colour terms are computed on the engine's threads, then added in pixel
// order (rows outer, columns inner), so the floating sums do not depend on the thread count.
// A call takes one block of memory, for the terms between two progress checks; the colour
// coordinates of recently seen colours are kept per thread from call to call.
#include "ColorSpaces.h"
#include "ImageEnProcColor.h"
#include "OperationFrame.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vireo {

namespace {

// u' and v' of the reference white.
struct WhiteChromaticity {
    double u, v;
};

const WhiteChromaticity& White()
{
    static const WhiteChromaticity white = [] {
        const double d = WhiteX + 15 * WhiteY + 3 * WhiteZ;
        return WhiteChromaticity{4 * WhiteX / d, 9 * WhiteY / d};
    }();
    return white;
}

long double Length(long double a, long double b, long double c) { return std::sqrt(a * a + b * b + c * c); }

// The products of the conversion's coefficients with every channel value, in extended
// precision: X, Y and Z add the red, green and blue products in that order.
struct ChannelProducts {
    std::array<long double, 256> red, green, blue;
};

ChannelProducts Products(long double r, long double g, long double b)
{
    ChannelProducts p;
    for (int c = 0; c < 256; ++c) {
        const long double v = c;
        p.red[std::size_t(c)] = r * v;
        p.green[std::size_t(c)] = g * v;
        p.blue[std::size_t(c)] = b * v;
    }
    return p;
}

const ChannelProducts& ProductsX()
{
    static const ChannelProducts p = Products(0.412453L, 0.357580L, 0.180423L);
    return p;
}
const ChannelProducts& ProductsY()
{
    static const ChannelProducts p = Products(0.212671L, 0.715160L, 0.072169L);
    return p;
}
const ChannelProducts& ProductsZ()
{
    static const ChannelProducts p = Products(0.019334L, 0.119193L, 0.950227L);
    return p;
}

double Tristimulus(const ChannelProducts& k, TRGBTriple p)
{
    return static_cast<double>((k.red[p.rgbtRed] + k.green[p.rgbtGreen] + k.blue[p.rgbtBlue]) / 255.0L);
}

// LabF without its extended-precision logarithm and exponential where that cannot change
// the double it returns. Above the threshold LabF is the cube root E of t, computed in
// extended precision and rounded to double: within 2^-60 of the true cube root (two units
// of the logarithm and exponential, a rounding of the division by 3). Here the cube root y
// is taken to within 2^-61 from a table and a series, and where y lies more than 2^-57 (of
// its power of two) from every half-way point between doubles, E rounds to the double
// nearest y. Otherwise, and outside [2^-7, 2), LabF itself decides: some few arguments in a
// hundred. The bound on E rests on the run-time's logarithm and exponential; the engine tests
// check the result against LabF for every argument the colours give (ColourCoordinates over
// all 2^24 colours).
class FastLabF {
public:
    FastLabF()
    {
        for (int i = 0; i < Size; ++i) {
            // The middle of the interval of arguments of entry i; its cube root, to 17
            // bits, so that the cube is exact.
            const double middle = std::ldexp(1.0 + (i % 256 + 0.5) / 256.0, i / 256 - 7);
            int exponent = 0;
            const double mantissa = std::frexp(std::cbrt(middle), &exponent);
            const double root = std::ldexp(std::nearbyint(std::ldexp(mantissa, 17)), exponent - 17);
            entries_[std::size_t(i)] = {root, root * root * root};
        }
    }

    double operator()(double t) const
    {
        if (!(static_cast<long double>(t) > 0.008856L) || !(t < 2.0))
            return LabF(t);
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(t);
        const int index = int((bits >> 52) - (1023 - 7)) << 8 | int((bits >> 44) & 0xFF);
        const Entry& e = entries_[std::size_t(index)];
        // t = cube (1 + d), |d| < 2^-8.9 (half an interval and the root's rounding), and
        // (1 + d)^(1/3) = 1 + d/3 - d^2/9 + 5d^3/81 - 10d^4/243 + 22d^5/729 - 154d^6/6561
        // up to 2^-68. t - cube is exact (they are within a factor 2).
        const double d = (t - e.cube) / e.cube;
        constexpr double c1 = 1.0 / 3, c2 = -1.0 / 9, c3 = 5.0 / 81, c4 = -10.0 / 243, c5 = 22.0 / 729,
                         c6 = -154.0 / 6561;
        const double series = d * (c1 + d * (c2 + d * (c3 + d * (c4 + d * (c5 + d * c6)))));
        // y = root + tail exactly, to within 2^-61.5 of the cube root.
        const double tail = e.root * series;
        const double nearest = e.root + tail;
        const double beyond = tail - (nearest - e.root);  // y - nearest, exactly
        // The power of two of `nearest`; a power of two itself has a closer half-way point
        // below, which is left to LabF.
        const std::uint64_t nearestBits = std::bit_cast<std::uint64_t>(nearest);
        if ((nearestBits & 0x000FFFFFFFFFFFFFu) == 0)
            return LabF(t);
        const double power = std::bit_cast<double>(nearestBits & 0x7FF0000000000000u);
        if (std::fabs(beyond) < power * (0x1p-53 - 0x1p-57))
            return nearest;
        return LabF(t);
    }

private:
    static constexpr int Size = 8 * 256;  // 256 intervals in each power of two from 2^-7 to 2
    struct Entry {
        double root, cube;
    };
    std::array<Entry, Size> entries_;
};

const FastLabF& LabFunction()
{
    static const FastLabF f;
    return f;
}

TColourCoordinates Coordinates(TRGBTriple p, bool withLab)
{
    const FastLabF& labF = LabFunction();
    const double X = Tristimulus(ProductsX(), p);
    const double Y = Tristimulus(ProductsY(), p);
    const double Z = Tristimulus(ProductsZ(), p);
    TColourCoordinates c;
    const double fy = labF(Y / WhiteY);
    if (withLab) {
        c.a = static_cast<double>(500.0L * (static_cast<long double>(labF(X / WhiteX)) - fy));
        c.b = static_cast<double>(200.0L * (static_cast<long double>(fy) - labF(Z / WhiteZ)));
    }
    if (static_cast<long double>(X) + Y + Z > 0) {
        const double yr = Y / WhiteY;
        // Above the threshold LabF is the cube root.
        c.L = yr > 0.008856 ? static_cast<double>(116.0L * fy - 16.0L) : static_cast<double>(903.3L * yr);
        const long double d = static_cast<long double>(X) + 15.0L * Y + 3.0L * Z;
        const long double uPrime = 4.0L * X / d;
        const long double vPrime = 9.0L * Y / d;
        c.u = static_cast<double>(13.0L * c.L * (uPrime - White().u));
        c.v = static_cast<double>(13.0L * c.L * (vPrime - White().v));
    }
    return c;
}

} // namespace

TColourCoordinates ColourCoordinates(TRGBTriple p, bool withLab) { return Coordinates(p, withLab); }

namespace {

struct Measures {
    double NCD = 0, RMSE = 0, NMSE = 0, SNR = 0, PSNR = 0, MSE = 0, MAE = 0, NCDLab = 0;
};

// One pixel's colour terms: distance between the two pixels and size of the reference pixel.
struct ColourTerms {
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

struct Totals {
    // Exact integer sums, in any order. Added to a double pixel by pixel they would give the
    // same value: a double holds every integer below 2^53, far above the sum for any real image.
    std::atomic<std::int64_t> squared = 0, energy = 0, absolute = 0;
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

// Colour coordinates of recently seen colours, with the sizes a reference pixel of that
// colour adds. Photographs repeat colours a lot, and so do the experiments that measure
// many results against one reference; one cache per thread, kept between calls.
template <bool WithLab>
class CoordinateCache {
public:
    struct Entry {
        std::uint32_t key = 0xFFFFFFFFu;  // no colour
        TColourCoordinates c;
        double luvSize = 0, labSize = 0;
    };

    static CoordinateCache& OfThisThread()
    {
        thread_local CoordinateCache cache;
        return cache;
    }

    const Entry& Of(TRGBTriple p)
    {
        const std::uint32_t key = std::uint32_t(p.rgbtRed) << 16 | std::uint32_t(p.rgbtGreen) << 8 | p.rgbtBlue;
        Entry& e = entries_[(key * 2654435761u) >> (32 - Bits)];
        if (e.key != key) {
            e.key = key;
            e.c = Coordinates(p, WithLab);
            e.luvSize = static_cast<double>(Length(e.c.L, e.c.u, e.c.v));
            if constexpr (WithLab)
                e.labSize = static_cast<double>(Length(e.c.L, e.c.a, e.c.b));
        }
        return e;
    }

private:
    CoordinateCache() : entries_(std::make_unique<Entry[]>(Size)) {}
    static constexpr int Bits = 13;
    static constexpr std::size_t Size = std::size_t(1) << Bits;
    std::unique_ptr<Entry[]> entries_;
};

template <bool WithLab>
void PixelTermsOfRows(const TImageRows& reference, const TImageRows& second, int width, std::int32_t rowBegin,
                      std::int32_t rowEnd, std::int32_t firstRow, ColourTerms* terms, Totals& totals)
{
    const int inner = width - 2;
    CoordinateCache<WithLab>& cache = CoordinateCache<WithLab>::OfThisThread();
    std::int64_t squared = 0, energy = 0, absolute = 0;
    for (std::int32_t y = rowBegin; y < rowEnd; ++y) {
        const auto* ref = reinterpret_cast<const TRGBTriple*>(reference.ScanLine(y));
        const auto* sec = reinterpret_cast<const TRGBTriple*>(second.ScanLine(y));
        ColourTerms* out = terms + std::size_t(y - firstRow) * std::size_t(inner);
        for (int x = 1; x <= width - 2; ++x) {
            const TRGBTriple p = ref[x];
            const TRGBTriple q = sec[x];
            const int dr = int(p.rgbtRed) - q.rgbtRed;
            const int dg = int(p.rgbtGreen) - q.rgbtGreen;
            const int db = int(p.rgbtBlue) - q.rgbtBlue;
            squared += dr * dr + dg * dg + db * db;
            energy += int(p.rgbtRed) * p.rgbtRed + int(p.rgbtGreen) * p.rgbtGreen + int(p.rgbtBlue) * p.rgbtBlue;
            absolute += std::abs(dr) + std::abs(dg) + std::abs(db);

            ColourTerms& t = out[x - 1];
            const auto& eRef = cache.Of(p);
            t.luvSize = eRef.luvSize;
            if constexpr (WithLab)
                t.labSize = eRef.labSize;
            if (p == q) {
                // Length(0, 0, 0)
                t.luvDifference = 0;
                if constexpr (WithLab)
                    t.labDifference = 0;
                continue;
            }
            const TColourCoordinates cRef = eRef.c;
            const TColourCoordinates& cSec = cache.Of(q).c;
            const long double dL = static_cast<long double>(cRef.L) - cSec.L;
            t.luvDifference = static_cast<double>(
                Length(dL, static_cast<long double>(cRef.u) - cSec.u, static_cast<long double>(cRef.v) - cSec.v));
            if constexpr (WithLab)
                t.labDifference = static_cast<double>(
                    Length(dL, static_cast<long double>(cRef.a) - cSec.a, static_cast<long double>(cRef.b) - cSec.b));
        }
    }
    totals.squared += squared;
    totals.energy += energy;
    totals.absolute += absolute;
}

// num / den, failing like the run-time's floating-point division when den is 0.
long double Divide(long double num, long double den)
{
    if (den == 0)
        throw EMathError(num == 0 ? "Invalid floating point operation" : "Floating point division by zero");
    return num / den;
}

// Fills m and returns true, or returns false when the sizes differ.
template <bool WithLab>
bool MeasureInterior(TImageEnProcColor& proc, const TImageRows& image2, Measures& m)
{
    proc.EscFlag = false;
    const TImageRows& image1 = proc.Host().Image();
    RequireColourImage(image1, "The image comparison");
    RequireColourImage(image2, "The image comparison");
    const int W = image1.Width();
    const int H = image1.Height();
    if (W != image2.Width() || H != image2.Height()) {
        proc.Host().ShowMessage("Wrong Image Sizes");
        return false;
    }
    // Rows 0 to H - 1 in one pass: the step is (H - 1) div 100 (at least 1) and the
    // percentage y / (H - 1) x 100, as the comparison reports them.
    TOperationFrame frame(proc, 0, H - 1, 1);
    // The first division would be 0 / 0; say why instead of only that it failed.
    if (W < 3 || H < 3)
        throw EMathError("Invalid floating point operation: " + std::to_string(W) + " x " + std::to_string(H) +
                         " images have no interior pixels to measure (the one-pixel border takes no part).");
    const std::int64_t N = std::int64_t(image2.Width() - 2) * (image2.Height() - 2);

    Totals totals;
    const int inner = W - 2;
    const std::int32_t step = frame.Step();
    // Rows per block of terms: those between two progress checks, at most about a million pixels.
    const std::int32_t blockRows = std::min(step, std::max<std::int32_t>(1, (1 << 20) / inner));
    // The call's one block of memory.
    const std::unique_ptr<ColourTerms[]> terms(new ColourTerms[std::size_t(blockRows) * std::size_t(inner)]);
    std::int32_t y = 1;
    while (y <= H - 2) {
        frame.ProgressCheck(y, 1);
        // Up to the next row with a progress check.
        const std::int32_t next = std::min<std::int32_t>(H - 1, (y / step + 1) * step);
        for (std::int32_t begin = y; begin < next; begin += blockRows) {
            const std::int32_t end = std::min(next, begin + blockRows);
            ParallelRuns(begin, end, [&](std::int32_t b, std::int32_t e) {
                PixelTermsOfRows<WithLab>(image1, image2, W, b, e, begin, terms.get(), totals);
            }, 200.0 * inner);
            const ColourTerms* const last = terms.get() + std::size_t(end - begin) * std::size_t(inner);
            for (const ColourTerms* t = terms.get(); t != last; ++t) {
                totals.luvDifference += t->luvDifference;
                totals.luvSize += t->luvSize;
                if constexpr (WithLab) {
                    totals.labDifference += t->labDifference;
                    totals.labSize += t->labSize;
                }
            }
        }
        y = next;
    }

    const long double squared = static_cast<long double>(totals.squared.load());
    const long double energy = static_cast<long double>(totals.energy.load());
    m.NCD = static_cast<double>(Divide(totals.luvDifference, totals.luvSize));
    if constexpr (WithLab)
        m.NCDLab = static_cast<double>(Divide(totals.labDifference, totals.labSize));
    m.MSE = static_cast<double>(Divide(squared / 3.0L, N));
    m.RMSE = static_cast<double>(std::sqrt(static_cast<long double>(m.MSE)));
    m.MAE = static_cast<double>(Divide(static_cast<long double>(totals.absolute.load()) / 3.0L, N));
    m.NMSE = static_cast<double>(Divide(squared, energy));
    const double infinity = std::numeric_limits<double>::infinity();
    m.SNR = squared > 0 ? static_cast<double>(10.0L * std::log10(Divide(energy, squared))) : infinity;
    m.PSNR = m.RMSE > 0 ? static_cast<double>(20.0L * std::log10(Divide(255.0L, m.RMSE))) : infinity;
    return true;
}

// Measures and, only when every measure could be computed, writes the outputs; otherwise
// they keep what the caller put in them.
template <bool Lab>
void CompareInto(TImageEnProcColor& proc, const TImageRows& image2, double& NCD, double& RMSE, double& NMSE,
                 double& SNR, double& PSNR, double& MSE, double& MAE, double& NCDLab)
{
    Measures m;
    if (!MeasureInterior<Lab>(proc, image2, m))
        return;
    NCD = m.NCD;
    RMSE = m.RMSE;
    NMSE = m.NMSE;
    SNR = m.SNR;
    PSNR = m.PSNR;
    MSE = m.MSE;
    MAE = m.MAE;
    if constexpr (Lab)
        NCDLab = m.NCDLab;
}

} // namespace

void TImageEnProcColor::CompareImages(const TImageRows& Image2, double& NCD, double& RMSE, double& NMSE, double& SNR,
                                      double& PSNR, double& MSE, double& MAE)
{
    double unused = 0;
    CompareInto<false>(*this, Image2, NCD, RMSE, NMSE, SNR, PSNR, MSE, MAE, unused);
}

void TImageEnProcColor::CompareImagesLab(const TImageRows& Image2, double& NCD, double& RMSE, double& NMSE,
                                         double& SNR, double& PSNR, double& MSE, double& MAE, double& NCDLab)
{
    CompareInto<true>(*this, Image2, NCD, RMSE, NMSE, SNR, PSNR, MSE, MAE, NCDLab);
}

} // namespace vireo
