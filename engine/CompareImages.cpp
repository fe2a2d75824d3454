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
#include "ColorSpaces.h"
#include "ImageEnProcColor.h"
#include "OperationFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

} // namespace

TColourCoordinates ColourCoordinates(TRGBTriple p, bool withLab)
{
    const long double R = p.rgbtRed;
    const long double G = p.rgbtGreen;
    const long double B = p.rgbtBlue;
    const double X = static_cast<double>((0.412453L * R + 0.357580L * G + 0.180423L * B) / 255.0L);
    const double Y = static_cast<double>((0.212671L * R + 0.715160L * G + 0.072169L * B) / 255.0L);
    const double Z = static_cast<double>((0.019334L * R + 0.119193L * G + 0.950227L * B) / 255.0L);
    TColourCoordinates c;
    const double fy = LabF(Y / WhiteY);
    if (withLab) {
        c.a = static_cast<double>(500.0L * (static_cast<long double>(LabF(X / WhiteX)) - fy));
        c.b = static_cast<double>(200.0L * (static_cast<long double>(fy) - LabF(Z / WhiteZ)));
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

namespace {

struct Measures {
    double NCD = 0, RMSE = 0, NMSE = 0, SNR = 0, PSNR = 0, MSE = 0, MAE = 0, NCDLab = 0;
};

// One pixel's colour terms: distance between the two pixels and size of the reference pixel.
struct ColourTerms {
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

// One row's integer terms, exact whatever order they are added in.
struct RowIntegers {
    std::int64_t squared = 0, energy = 0, absolute = 0;
};

struct Totals {
    // Exact integer sums. Added to a double pixel by pixel they would give the same value:
    // a double holds every integer below 2^53, far above the sum for any real image.
    std::int64_t squared = 0, energy = 0, absolute = 0;
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

std::vector<TRGBTriple> RowMajorCopy(const TImageRows& image)
{
    const std::size_t w = std::size_t(image.Width());
    std::vector<TRGBTriple> copy(w * std::size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        std::copy(row, row + w, copy.begin() + std::ptrdiff_t(std::size_t(y) * w));
    }
    return copy;
}

// Colour coordinates of recently seen colours. Photographs repeat colours a lot, and a
// conversion costs several extended-precision logarithms and exponentials.
template <bool WithLab>
class CoordinateCache {
public:
    CoordinateCache() : entries_(Size) {}

    const TColourCoordinates& Of(TRGBTriple p)
    {
        const std::uint32_t key = std::uint32_t(p.rgbtRed) << 16 | std::uint32_t(p.rgbtGreen) << 8 | p.rgbtBlue;
        Entry& e = entries_[(key * 2654435761u) >> (32 - Bits)];
        if (e.key != key) {
            e.key = key;
            e.coordinates = ColourCoordinates(p, WithLab);
        }
        return e.coordinates;
    }

private:
    static constexpr int Bits = 12;
    static constexpr std::size_t Size = std::size_t(1) << Bits;
    struct Entry {
        std::uint32_t key = 0xFFFFFFFFu;  // no colour
        TColourCoordinates coordinates;
    };
    std::vector<Entry> entries_;
};

template <bool WithLab>
void PixelTermsOfRows(const std::vector<TRGBTriple>& reference, const std::vector<TRGBTriple>& second, int width,
                      std::int32_t rowBegin, std::int32_t rowEnd, std::int32_t firstRow, ColourTerms* terms,
                      RowIntegers* integers)
{
    const int inner = width - 2;
    CoordinateCache<WithLab> cache;
    for (std::int32_t y = rowBegin; y < rowEnd; ++y) {
        const TRGBTriple* ref = reference.data() + std::size_t(y) * std::size_t(width);
        const TRGBTriple* sec = second.data() + std::size_t(y) * std::size_t(width);
        ColourTerms* out = terms + std::size_t(y - firstRow) * std::size_t(inner);
        RowIntegers sums;
        for (int x = 1; x <= width - 2; ++x) {
            const TRGBTriple p = ref[x];
            const TRGBTriple q = sec[x];
            const int dr = int(p.rgbtRed) - q.rgbtRed;
            const int dg = int(p.rgbtGreen) - q.rgbtGreen;
            const int db = int(p.rgbtBlue) - q.rgbtBlue;
            sums.squared += dr * dr + dg * dg + db * db;
            sums.energy += int(p.rgbtRed) * p.rgbtRed + int(p.rgbtGreen) * p.rgbtGreen + int(p.rgbtBlue) * p.rgbtBlue;
            sums.absolute += std::abs(dr) + std::abs(dg) + std::abs(db);

            const TColourCoordinates cRef = cache.Of(p);
            const TColourCoordinates& cSec = cache.Of(q);
            const long double dL = static_cast<long double>(cRef.L) - cSec.L;
            ColourTerms& t = out[x - 1];
            t.luvDifference = static_cast<double>(
                Length(dL, static_cast<long double>(cRef.u) - cSec.u, static_cast<long double>(cRef.v) - cSec.v));
            t.luvSize = static_cast<double>(Length(cRef.L, cRef.u, cRef.v));
            if constexpr (WithLab) {
                t.labDifference = static_cast<double>(
                    Length(dL, static_cast<long double>(cRef.a) - cSec.a, static_cast<long double>(cRef.b) - cSec.b));
                t.labSize = static_cast<double>(Length(cRef.L, cRef.a, cRef.b));
            }
        }
        integers[y - firstRow] = sums;
    }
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
    const std::vector<TRGBTriple> reference = RowMajorCopy(image1);
    const std::vector<TRGBTriple> second = RowMajorCopy(image2);
    const std::int64_t N = std::int64_t(image2.Width() - 2) * (image2.Height() - 2);

    Totals totals;
    const int inner = std::max(W - 2, 0);
    // Rows per block of terms, so that the buffer stays near a million pixels.
    const std::int32_t blockRows = std::max<std::int32_t>(1, (1 << 20) / std::max(inner, 1));
    std::vector<ColourTerms> terms;
    std::vector<RowIntegers> integers;
    const std::int32_t step = frame.Step();
    std::int32_t y = 1;
    while (y <= H - 2) {
        frame.ProgressCheck(y, 1);
        // Up to the next row with a progress check.
        const std::int32_t next = std::min<std::int32_t>(H - 1, (y / step + 1) * step);
        for (std::int32_t begin = y; begin < next; begin += blockRows) {
            const std::int32_t end = std::min(next, begin + blockRows);
            terms.resize(std::size_t(end - begin) * std::size_t(inner));
            integers.resize(std::size_t(end - begin));
            ParallelRuns(begin, end, [&](std::int32_t b, std::int32_t e) {
                PixelTermsOfRows<WithLab>(reference, second, W, b, e, begin, terms.data(), integers.data());
            }, 200.0 * inner);
            for (const RowIntegers& r : integers) {
                totals.squared += r.squared;
                totals.energy += r.energy;
                totals.absolute += r.absolute;
            }
            for (const ColourTerms& t : terms) {
                totals.luvDifference += t.luvDifference;
                totals.luvSize += t.luvSize;
                if constexpr (WithLab) {
                    totals.labDifference += t.labDifference;
                    totals.labSize += t.labSize;
                }
            }
        }
        y = next;
    }

    const long double squared = static_cast<long double>(totals.squared);
    const long double energy = static_cast<long double>(totals.energy);
    m.NCD = static_cast<double>(Divide(totals.luvDifference, totals.luvSize));
    if constexpr (WithLab)
        m.NCDLab = static_cast<double>(Divide(totals.labDifference, totals.labSize));
    m.MSE = static_cast<double>(Divide(squared / 3.0L, N));
    m.RMSE = static_cast<double>(std::sqrt(static_cast<long double>(m.MSE)));
    m.MAE = static_cast<double>(Divide(static_cast<long double>(totals.absolute) / 3.0L, N));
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
