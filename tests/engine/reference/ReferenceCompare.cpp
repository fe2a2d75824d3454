// The quality measures as they were first written: every pixel converted on its own in
// extended precision, every term added as it comes, in pixel order.
#include "ReferenceMeasures.h"

#include "EngineHost.h"

#include <cmath>
#include <limits>
#include <string>

namespace vireo::reference {

namespace {

// The reference white that both the Lab and the Luv conversions below divide by. whiteU and whiteV
// are derived from it.
constexpr double WhiteX = 0.950456;
constexpr double WhiteY = 1.0;
constexpr double WhiteZ = 1.088754;

// The Lab companding function, evaluated in long double and rounded back to double. At or below
// 0.008856 it is the linear segment 7.787 t + 16/116. Above that it is the cube root, taken as
// exp(log t / 3), so log only ever sees positive t.
double LabF(double t)
{
    if (static_cast<long double>(t) <= 0.008856L)
        return static_cast<double>(7.787L * t + 16.0L / 116.0L);
    return static_cast<double>(std::exp(std::log(static_cast<long double>(t)) / 3.0L));
}

long double Length(long double a, long double b, long double c) { return std::sqrt(a * a + b * b + c * c); }

// Stands in for a floating-point trap. 0/0 throws "Invalid floating point operation", and a
// nonzero numerator over 0 throws "division by zero". For example, an all-black reference makes
// energy 0, so NMSE throws before SNR is reached.
long double Divide(long double num, long double den)
{
    if (den == 0)
        throw EMathError(num == 0 ? "Invalid floating point operation" : "Floating point division by zero");
    return num / den;
}

} // namespace

// Scales RGB by 1/255 into XYZ. It fills a and b only when withLab is set, and fills L, u and v
// only when X + Y + Z is positive. fy is computed either way because L needs it.
ColourPoint ColourCoordinates(TRGBTriple p, bool withLab)
{
    const double d0 = WhiteX + 15 * WhiteY + 3 * WhiteZ;
    const double whiteU = 4 * WhiteX / d0;
    const double whiteV = 9 * WhiteY / d0;
    const long double R = p.rgbtRed;
    const long double G = p.rgbtGreen;
    const long double B = p.rgbtBlue;
    const double X = static_cast<double>((0.412453L * R + 0.357580L * G + 0.180423L * B) / 255.0L);
    const double Y = static_cast<double>((0.212671L * R + 0.715160L * G + 0.072169L * B) / 255.0L);
    const double Z = static_cast<double>((0.019334L * R + 0.119193L * G + 0.950227L * B) / 255.0L);
    ColourPoint c;
    const double fy = LabF(Y / WhiteY);
    if (withLab) {
        c.a = static_cast<double>(500.0L * (static_cast<long double>(LabF(X / WhiteX)) - fy));
        c.b = static_cast<double>(200.0L * (static_cast<long double>(fy) - LabF(Z / WhiteZ)));
    }
    // A black pixel makes X + Y + Z zero, and with it the denominator d. This branch is skipped in
    // that case, so L, u and v keep whatever values ColourPoint starts with.
    if (static_cast<long double>(X) + Y + Z > 0) {
        const double yr = Y / WhiteY;
        c.L = yr > 0.008856 ? static_cast<double>(116.0L * fy - 16.0L) : static_cast<double>(903.3L * yr);
        const long double d = static_cast<long double>(X) + 15.0L * Y + 3.0L * Z;
        const long double uPrime = 4.0L * X / d;
        const long double vPrime = 9.0L * Y / d;
        c.u = static_cast<double>(13.0L * c.L * (uPrime - whiteU));
        c.v = static_cast<double>(13.0L * c.L * (vPrime - whiteV));
    }
    return c;
}

double Distance(double p1, double p2, double p3, double q1, double q2, double q3)
{
    return static_cast<double>(Length(static_cast<long double>(p1) - q1, static_cast<long double>(p2) - q2,
                                      static_cast<long double>(p3) - q3));
}

// Only the interior is measured, with the one-pixel border left out, so a 10 x 8 image gives N =
// 48. second is read at reference's coordinates, so it must be at least as large as reference.
Measures Compare(const Bitmap& reference, const Bitmap& second, bool withLab)
{
    const int W = reference.Width();
    const int H = reference.Height();
    if (W < 3 || H < 3)
        throw EMathError("Invalid floating point operation: " + std::to_string(W) + " x " + std::to_string(H) +
                         " images have no interior pixels to measure (the one-pixel border takes no part).");
    const std::int64_t N = std::int64_t(W - 2) * (H - 2);
    // Each pixel adds at most 3 * 255² = 195075 to squaredSum or energySum, which is why they are
    // 64-bit integers. The double sums are added in scan order, and a different order could round
    // differently.
    std::int64_t squaredSum = 0, energySum = 0, absoluteSum = 0;
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
    for (int y = 1; y <= H - 2; ++y)
        for (int x = 1; x <= W - 2; ++x) {
            const TRGBTriple p = reference.Pixel(x, y);
            const TRGBTriple q = second.Pixel(x, y);
            const int dr = int(p.rgbtRed) - q.rgbtRed;
            const int dg = int(p.rgbtGreen) - q.rgbtGreen;
            const int db = int(p.rgbtBlue) - q.rgbtBlue;
            squaredSum += dr * dr + dg * dg + db * db;
            energySum += int(p.rgbtRed) * p.rgbtRed + int(p.rgbtGreen) * p.rgbtGreen + int(p.rgbtBlue) * p.rgbtBlue;
            absoluteSum += std::abs(dr) + std::abs(dg) + std::abs(db);

            const ColourPoint cRef = ColourCoordinates(p, withLab);
            const ColourPoint cSec = ColourCoordinates(q, withLab);
            // L is the same in Luv and Lab, so one dL serves both differences.
            const long double dL = static_cast<long double>(cRef.L) - cSec.L;
            luvDifference += static_cast<double>(
                Length(dL, static_cast<long double>(cRef.u) - cSec.u, static_cast<long double>(cRef.v) - cSec.v));
            luvSize += static_cast<double>(Length(cRef.L, cRef.u, cRef.v));
            if (withLab) {
                labDifference += static_cast<double>(
                    Length(dL, static_cast<long double>(cRef.a) - cSec.a, static_cast<long double>(cRef.b) - cSec.b));
                labSize += static_cast<double>(Length(cRef.L, cRef.a, cRef.b));
            }
        }

    Measures m;
    const long double squared = static_cast<long double>(squaredSum);
    const long double energy = static_cast<long double>(energySum);
    m.NCD = static_cast<double>(Divide(luvDifference, luvSize));
    if (withLab)
        m.NCDLab = static_cast<double>(Divide(labDifference, labSize));
    // MSE and MAE are per channel: each channel sum is divided by 3, then by N.
    m.MSE = static_cast<double>(Divide(squared / 3.0L, N));
    m.RMSE = static_cast<double>(std::sqrt(static_cast<long double>(m.MSE)));
    m.MAE = static_cast<double>(Divide(static_cast<long double>(absoluteSum) / 3.0L, N));
    m.NMSE = static_cast<double>(Divide(squared, energy));
    const double infinity = std::numeric_limits<double>::infinity();
    // Identical images give infinity for SNR and PSNR rather than reaching Divide with a zero
    // denominator. PSNR is taken from the RMSE already rounded to double; an RMSE of 1 gives about
    // 48.13.
    m.SNR = squared > 0 ? static_cast<double>(10.0L * std::log10(Divide(energy, squared))) : infinity;
    m.PSNR = m.RMSE > 0 ? static_cast<double>(20.0L * std::log10(Divide(255.0L, m.RMSE))) : infinity;
    return m;
}

} // namespace vireo::reference
