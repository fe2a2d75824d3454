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
// A call takes one block of memory, for the terms of a batch of rows; each thread converts
// whole rows of colours and works out their terms in vectors (four lanes where the processor
// has AVX2 and fused multiply-add, eight where it has AVX-512 too).
#include "ColorSpaces.h"
#include "ImageEnProcColor.h"
#include "OperationFrame.h"
#include "Simd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#if VIREO_X86_KERNELS
#include <immintrin.h>
#endif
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

// The length of a colour's (L*, u*, v*), or with lab of its (L*, a*, b*); with q, that of the
// difference p - q, each coordinate's taken in extended precision.
double DistanceOf(const TColourCoordinates& p, const TColourCoordinates* q, bool lab)
{
    const TColourCoordinates zero;
    const TColourCoordinates& o = q != nullptr ? *q : zero;
    return static_cast<double>(Length(static_cast<long double>(p.L) - o.L,
                                      static_cast<long double>(lab ? p.a : p.u) - (lab ? o.a : o.u),
                                      static_cast<long double>(lab ? p.b : p.v) - (lab ? o.b : o.v)));
}

// One pixel's colour terms: distance between the two pixels and size of the reference pixel.
struct ColourTerms {
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

ColourTerms TermsOf(const TColourCoordinates& reference, const TColourCoordinates& second, bool withLab)
{
    ColourTerms t;
    t.luvSize = DistanceOf(reference, nullptr, false);
    t.luvDifference = DistanceOf(reference, &second, false);
    if (withLab) {
        t.labSize = DistanceOf(reference, nullptr, true);
        t.labDifference = DistanceOf(reference, &second, true);
    }
    return t;
}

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
// extended precision and rounded to double: within 2^-60.5 of the true cube root (two
// units of the logarithm and of the exponential, a rounding of the division by 3, with
// |ln t| < 4.8). Here the cube root y is taken to within 2^-61.3 from a table and a series,
// so E and y differ by under 2^-58.8 of the power of two below them; where y lies more than
// 2^-58 of it from every half-way point between doubles, E rounds to the double nearest y.
// Otherwise, and outside [2^-7, 2), LabF itself decides: about three arguments in a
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
            const double cube = root * root * root;  // exact: 51 bits
            entries_[std::size_t(i)] = {root, cube, 1.0 / cube};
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
        // up to 2^-68. t - cube is exact (they are within a factor 2); d, through the
        // cube's rounded reciprocal, is within 2^-52 of itself, which moves y by under
        // 2^-62.5; the series' roundings by under 2^-62.5 more, the tail's by 2^-63.4.
        const double d = (t - e.cube) * e.inverseCube;
        constexpr double c1 = 1.0 / 3, c2 = -1.0 / 9, c3 = 5.0 / 81, c4 = -10.0 / 243, c5 = 22.0 / 729,
                         c6 = -154.0 / 6561;
        const double series = d * (c1 + d * (c2 + d * (c3 + d * (c4 + d * (c5 + d * c6)))));
        // y = root + tail exactly, to within 2^-61.3 of the cube root.
        const double tail = e.root * series;
        const double nearest = e.root + tail;
        const double beyond = tail - (nearest - e.root);  // y - nearest, exactly
        // The power of two of `nearest`; a power of two itself has a closer half-way point
        // below, which is left to LabF.
        const std::uint64_t nearestBits = std::bit_cast<std::uint64_t>(nearest);
        if ((nearestBits & 0x000FFFFFFFFFFFFFu) == 0)
            return LabF(t);
        const double power = std::bit_cast<double>(nearestBits & 0x7FF0000000000000u);
        if (std::fabs(beyond) < power * (0x1p-53 - 0x1p-58))
            return nearest;
        return LabF(t);
    }

    static constexpr int Size = 8 * 256;  // 256 intervals in each power of two from 2^-7 to 2
    struct Entry {
        double root, cube, inverseCube;
    };
    const Entry* Entries() const { return entries_.data(); }

private:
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

// The whole-number sums of `bytes` channel values of the reference p and the second image q.
void ChannelSums(const std::uint8_t* p, const std::uint8_t* q, int bytes, std::int64_t& squared, std::int64_t& energy,
                 std::int64_t& absolute)
{
    for (int i = 0; i < bytes; ++i) {
        const int d = int(p[i]) - q[i];
        squared += d * d;
        energy += int(p[i]) * p[i];
        absolute += d < 0 ? -d : d;
    }
}

#if VIREO_X86_KERNELS

// Four or eight colours at a time without extended precision, giving the same doubles as
// Coordinates. An extended value is held as two doubles high + low whose sum it is exactly,
// low a multiple of 2^-11 of the unit in the last place of high and at most half of it; the
// last rounding to double is then one addition. Each extended rounding is done on such a
// pair: exactly where the value is exact (sums of doubles of the colours' magnitudes, which
// fit in two doubles), and where it is approximate (quotients, products: to within 2^-100
// of it) only when no half-way point between extended values lies within the error. A lane
// where a step cannot tell (a high part that is 0 or a power of two, whose neighbours are
// closer below; an approximation too near a half-way point; dark colours, whose L* has
// another formula) is worked out by Coordinates. A tristimulus value near a half-way point
// between doubles (two colours in a hundred) is taken in extended precision for its lane
// alone, and where FastLabF cannot tell, LabF itself is called for that lane alone. The
// engine tests compare the result with the literal conversion for every colour.
//
// The conversion is in CompareLanes.h, for four lanes (AVX2 and fused multiply-add) and
// eight (AVX-512); each lane gives the same doubles.
VIREO_TARGET_BEGIN("avx2,fma")
namespace lanes4 {

constexpr int Lanes = 4;
typedef double D __attribute__((vector_size(32)));
typedef std::int64_t I __attribute__((vector_size(32)));
typedef std::uint64_t U __attribute__((vector_size(32)));

inline D Splat(double x) { return D(_mm256_set1_pd(x)); }
inline D Fma(D a, D b, D c) { return D(_mm256_fmadd_pd(__m256d(a), __m256d(b), __m256d(c))); }
inline D Gather(const double* base, I index) { return D(_mm256_i64gather_pd(base, __m256i(index), 8)); }
inline bool Any(I mask) { return !_mm256_testz_si256(__m256i(mask), __m256i(mask)); }
inline D Sqrt(D x) { return D(_mm256_sqrt_pd(__m256d(x))); }

#include "CompareLanes.h"

// ChannelSums 32 values at a time: the absolute differences by sums of absolute differences
// into 64-bit lanes, the squares of the differences and of the reference's values by
// multiply-add into 32-bit lanes (two squares of 255^2 at most a step), emptied into the
// totals every 4096 steps (4096 x 2 x 2 x 255^2 < 2^31).
void ChannelSums(const std::uint8_t* p, const std::uint8_t* q, int bytes, std::int64_t& squared, std::int64_t& energy,
                 std::int64_t& absolute)
{
    int i = 0;
    __m256i absolute4 = _mm256_setzero_si256();
    while (bytes - i >= 32) {
        __m256i squared8 = _mm256_setzero_si256(), energy8 = _mm256_setzero_si256();
        for (int steps = 0; steps < 4096 && bytes - i >= 32; ++steps, i += 32) {
            const __m256i p32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i q32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
            absolute4 = _mm256_add_epi64(absolute4, _mm256_sad_epu8(p32, q32));
            for (int half = 0; half < 32; half += 16) {
                auto widened = [&](const std::uint8_t* c) {
                    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i + half)));
                };
                const __m256i p16 = widened(p), q16 = widened(q);
                const __m256i d16 = _mm256_sub_epi16(p16, q16);
                squared8 = _mm256_add_epi32(squared8, _mm256_madd_epi16(d16, d16));
                energy8 = _mm256_add_epi32(energy8, _mm256_madd_epi16(p16, p16));
            }
        }
        alignas(32) std::int32_t s[8], e[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(s), squared8);
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), energy8);
        for (int l = 0; l < 8; ++l)
            squared += s[l], energy += e[l];
    }
    alignas(32) std::int64_t a[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(a), absolute4);
    absolute += (a[0] + a[1]) + (a[2] + a[3]);
    vireo::ChannelSums(p + i, q + i, bytes - i, squared, energy, absolute);
}

} // namespace lanes4
VIREO_TARGET_END

VIREO_TARGET_BEGIN("avx2,fma,avx512f,avx512bw")
namespace lanes8 {

constexpr int Lanes = 8;
typedef double D __attribute__((vector_size(64)));
typedef std::int64_t I __attribute__((vector_size(64)));
typedef std::uint64_t U __attribute__((vector_size(64)));

inline D Splat(double x) { return D(_mm512_set1_pd(x)); }
inline D Fma(D a, D b, D c) { return D(_mm512_fmadd_pd(__m512d(a), __m512d(b), __m512d(c))); }
// Every lane over zeros: the plain gather's and root's undefined first operand troubles GCC
// 12's checks.
inline D Gather(const double* base, I index)
{
    return D(_mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, __m512i(index), base, 8));
}
inline bool Any(I mask) { return _mm512_test_epi64_mask(__m512i(mask), __m512i(mask)) != 0; }
inline D Sqrt(D x) { return D(_mm512_mask_sqrt_pd(_mm512_setzero_pd(), 0xFF, __m512d(x))); }

#include "CompareLanes.h"

} // namespace lanes8
VIREO_TARGET_END
#endif // VIREO_X86_KERNELS

#if VIREO_X86_KERNELS
// The lanes of the vector kernels the processor offers: 8, 4, or 0 for the baseline code.
int KernelLanes()
{
    static const bool fma = __builtin_cpu_supports("fma");
    if (fma && simd::Avx512())
        return 8;
    if (fma && simd::Avx2())
        return 4;
    return 0;
}
#endif

} // namespace

TColourCoordinates ColourCoordinates(TRGBTriple p, bool withLab) { return Coordinates(p, withLab); }

void ColourCoordinates(const TRGBTriple* colours, int count, bool withLab, TColourCoordinates* out)
{
#if VIREO_X86_KERNELS
    if (KernelLanes() == 8)
        return lanes8::Convert(colours, count, withLab, out);
    if (KernelLanes() == 4)
        return lanes4::Convert(colours, count, withLab, out);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = Coordinates(colours[i], withLab);
}

void ColourDistances(const TColourCoordinates* p, const TColourCoordinates* q, int count, bool lab, double* out)
{
#if VIREO_X86_KERNELS
    if (KernelLanes() == 8)
        return lanes8::Distances(p, q, count, lab, out);
    if (KernelLanes() == 4)
        return lanes4::Distances(p, q, count, lab, out);
#endif
    for (int i = 0; i < count; ++i)
        out[i] = DistanceOf(p[i], q == nullptr ? nullptr : &q[i], lab);
}

namespace {

struct Measures {
    double NCD = 0, RMSE = 0, NMSE = 0, SNR = 0, PSNR = 0, MSE = 0, MAE = 0, NCDLab = 0;
};

struct Totals {
    // Exact integer sums, in any order. Added to a double pixel by pixel they would give the
    // same value: a double holds every integer below 2^53, far above the sum for any real image.
    std::atomic<std::int64_t> squared = 0, energy = 0, absolute = 0;
    double luvDifference = 0, luvSize = 0, labDifference = 0, labSize = 0;
};

// The colour terms of reference[0 .. count) against second[0 .. count) into terms[0 .. count).
void TermsOfRow(const TRGBTriple* reference, const TRGBTriple* second, int count, bool withLab, ColourTerms* terms)
{
#if VIREO_X86_KERNELS
    if (KernelLanes() == 8)
        return lanes8::Terms(reference, second, count, withLab, terms);
    if (KernelLanes() == 4)
        return lanes4::Terms(reference, second, count, withLab, terms);
#endif
    for (int x = 0; x < count; ++x) {
        const TColourCoordinates c = Coordinates(reference[x], withLab);
        if (reference[x] == second[x]) {
            // Length(0, 0, 0)
            terms[x] = {0, DistanceOf(c, nullptr, false), 0, withLab ? DistanceOf(c, nullptr, true) : 0};
            continue;
        }
        terms[x] = TermsOf(c, Coordinates(second[x], withLab), withLab);
    }
}

// The terms of columns firstColumn to firstColumn + inner - 1 of rows rowBegin to rowEnd - 1;
// row y's go to terms + (y - firstRow) x inner.
void PixelTermsOfRows(const TImageRows& reference, const TImageRows& second, int firstColumn, int inner,
                      std::int32_t rowBegin, std::int32_t rowEnd, std::int32_t firstRow, bool withLab,
                      ColourTerms* terms, Totals& totals)
{
    std::int64_t squared = 0, energy = 0, absolute = 0;
    for (std::int32_t y = rowBegin; y < rowEnd; ++y) {
        const auto* ref = reinterpret_cast<const TRGBTriple*>(reference.ScanLine(y)) + firstColumn;
        const auto* sec = reinterpret_cast<const TRGBTriple*>(second.ScanLine(y)) + firstColumn;
        static_assert(sizeof(TRGBTriple) == 3);
        const auto* p = reinterpret_cast<const std::uint8_t*>(ref);
        const auto* q = reinterpret_cast<const std::uint8_t*>(sec);
#if VIREO_X86_KERNELS
        if (KernelLanes() != 0)
            lanes4::ChannelSums(p, q, 3 * inner, squared, energy, absolute);
        else
#endif
            ChannelSums(p, q, 3 * inner, squared, energy, absolute);
        TermsOfRow(ref, sec, inner, withLab, terms + std::size_t(y - firstRow) * std::size_t(inner));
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

// The measures from their sums.
void Finish(const TMeasureSums& sums, bool withLab, Measures& m)
{
    const long double squared = static_cast<long double>(sums.squared);
    const long double energy = static_cast<long double>(sums.energy);
    const std::int64_t N = sums.pixels;
    m.NCD = static_cast<double>(Divide(sums.luvDifference, sums.luvSize));
    if (withLab)
        m.NCDLab = static_cast<double>(Divide(sums.labDifference, sums.labSize));
    m.MSE = static_cast<double>(Divide(squared / 3.0L, N));
    m.RMSE = static_cast<double>(std::sqrt(static_cast<long double>(m.MSE)));
    m.MAE = static_cast<double>(Divide(static_cast<long double>(sums.absolute) / 3.0L, N));
    m.NMSE = static_cast<double>(Divide(squared, energy));
    const double infinity = std::numeric_limits<double>::infinity();
    m.SNR = squared > 0 ? static_cast<double>(10.0L * std::log10(Divide(energy, squared))) : infinity;
    m.PSNR = m.RMSE > 0 ? static_cast<double>(20.0L * std::log10(Divide(255.0L, m.RMSE))) : infinity;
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
    // Rows per batch of terms: about 64K pixels, enough for the engine's threads to share
    // even on small images. The progress checks come between the rows as they are added,
    // at the rows and in the order of one pass over the image.
    const std::int32_t batchRows = std::max<std::int32_t>(1, (1 << 16) / inner);
    // The call's one block of memory.
    const std::unique_ptr<ColourTerms[]> terms(new ColourTerms[std::size_t(batchRows) * std::size_t(inner)]);
    std::int32_t nextCheck = 1;
    for (std::int32_t begin = 1; begin <= H - 2; begin += batchRows) {
        const std::int32_t end = std::min<std::int32_t>(H - 1, begin + batchRows);
        ParallelRuns(begin, end, [&](std::int32_t b, std::int32_t e) {
            PixelTermsOfRows(image1, image2, 1, inner, b, e, begin, WithLab, terms.get(), totals);
        }, 200.0 * inner);
        for (std::int32_t y = begin; y < end; ++y) {
            if (y == nextCheck) {
                frame.ProgressCheck(y, 1);
                nextCheck = (y / step + 1) * step;
            }
            const ColourTerms* t = terms.get() + std::size_t(y - begin) * std::size_t(inner);
            for (const ColourTerms* const last = t + inner; t != last; ++t) {
                totals.luvDifference += t->luvDifference;
                totals.luvSize += t->luvSize;
                if constexpr (WithLab) {
                    totals.labDifference += t->labDifference;
                    totals.labSize += t->labSize;
                }
            }
        }
    }

    TMeasureSums sums;
    sums.squared = totals.squared.load();
    sums.energy = totals.energy.load();
    sums.absolute = totals.absolute.load();
    sums.pixels = N;
    sums.luvDifference = totals.luvDifference;
    sums.luvSize = totals.luvSize;
    sums.labDifference = totals.labDifference;
    sums.labSize = totals.labSize;
    Finish(sums, WithLab, m);
    return true;
}

// The measures into the caller's variables; NCDLab only when it was measured.
void CopyOut(const Measures& m, bool withLab, double& NCD, double& RMSE, double& NMSE, double& SNR, double& PSNR,
             double& MSE, double& MAE, double& NCDLab)
{
    NCD = m.NCD;
    RMSE = m.RMSE;
    NMSE = m.NMSE;
    SNR = m.SNR;
    PSNR = m.PSNR;
    MSE = m.MSE;
    MAE = m.MAE;
    if (withLab)
        NCDLab = m.NCDLab;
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
    CopyOut(m, Lab, NCD, RMSE, NMSE, SNR, PSNR, MSE, MAE, NCDLab);
}

} // namespace

void AddMeasureTerms(const TImageRows& reference, const TImageRows& second, int x0, int y0, int x1, int y1,
                     bool withLab, TMeasureSums& sums)
{
    RequireColourImage(reference, "The image comparison");
    RequireColourImage(second, "The image comparison");
    if (reference.Width() != second.Width() || reference.Height() != second.Height())
        throw EEngineError("Wrong Image Sizes");
    if (x0 < 0 || y0 < 0 || x1 > reference.Width() || y1 > reference.Height())
        throw EEngineError("the measured rectangle lies outside the images");
    if (x1 <= x0 || y1 <= y0)
        return;
    const int columns = x1 - x0;
    Totals totals;
    std::vector<ColourTerms> terms(static_cast<std::size_t>(columns));
    for (int y = y0; y < y1; ++y) {
        PixelTermsOfRows(reference, second, x0, columns, y, y + 1, y, withLab, terms.data(), totals);
        for (const ColourTerms& t : terms) {
            sums.luvDifference += t.luvDifference;
            sums.luvSize += t.luvSize;
            if (withLab) {
                sums.labDifference += t.labDifference;
                sums.labSize += t.labSize;
            }
        }
    }
    sums.squared += totals.squared.load();
    sums.energy += totals.energy.load();
    sums.absolute += totals.absolute.load();
    sums.pixels += std::int64_t(columns) * (y1 - y0);
}

void MeasuresFromSums(const TMeasureSums& sums, bool withLab, double& NCD, double& RMSE, double& NMSE, double& SNR,
                      double& PSNR, double& MSE, double& MAE, double& NCDLab)
{
    Measures m;
    Finish(sums, withLab, m);
    CopyOut(m, withLab, NCD, RMSE, NMSE, SNR, PSNR, MSE, MAE, NCDLab);
}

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
