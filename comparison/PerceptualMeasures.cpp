#include "PerceptualMeasures.h"

#include "EngineHost.h"
#include "OperationFrame.h"
#include "ResultText.h"
#include "Simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
// that a measure allocates nothing per row or pixel. It starts on a cache line, so that
// whole vectors at multiples of eight doubles from it never straddle two.
double* ThreadBuffer(std::size_t size)
{
    constexpr std::size_t Line = 64 / sizeof(double);
    thread_local std::vector<double> buffer;
    if (buffer.size() < size + Line)
        buffer.resize(size + Line);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return buffer.data() + (Line - address / sizeof(double) % Line) % Line;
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
struct TWeights {
    double w[Radius + 1];
};

const TWeights& GaussianWeights()
{
    static const TWeights weights = [] {
        constexpr double sigma = 1.5;
        std::array<double, Taps> e{};
        double sum = 0;
        for (int i = 0; i < Taps; ++i) {
            const int k = i - Radius;
            e[std::size_t(i)] = std::exp(-0.5 / (sigma * sigma) * double(k * k));
            sum += e[std::size_t(i)];
        }
        TWeights w{};
        for (int j = 0; j <= Radius; ++j)
            w.w[j] = e[std::size_t(Radius + j)] / sum;
        return w;
    }();
    return weights;
}

// L doubles handled as one, in the widest registers the build or the processor offers: the
// lanes are independent, so every double is rounded as it would be one at a time. The helpers
// that take or give them are always inlined into the kernels compiled for their width (the
// build turns off the compilers' notes on passing such vectors without AVX). The kernels use
// no template of the standard library: its instances could be compiled for the wide kernels'
// processors and end up serving the whole program.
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

using Bytes16 [[gnu::vector_size(16)]] = std::uint8_t;

// Channel C (0 blue, 1 green, 2 red) of eight pixels whose 24 bytes are low's and the first
// half of high's, high's second half zeros: byte shuffles put each value into a 32-bit lane
// with zeros above it, which converts to a double exactly.
template <int C>
[[gnu::always_inline]] inline void ChannelOf(Bytes16 low, Bytes16 high, double* out)
{
    using Ints8 [[gnu::vector_size(32)]] = std::int32_t;
    using Doubles8 [[gnu::vector_size(64)]] = double;
    constexpr int z = 24;  // a zero of high
    const Bytes16 first =
        __builtin_shufflevector(low, high, C, z, z, z, C + 3, z, z, z, C + 6, z, z, z, C + 9, z, z, z);
    const Bytes16 second =
        __builtin_shufflevector(low, high, C + 12, z, z, z, C + 15, z, z, z, C + 18, z, z, z, C + 21, z, z, z);
    const auto both = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const Doubles8 d = __builtin_convertvector(reinterpret_cast<const Ints8&>(both), Doubles8);
    std::memcpy(out, &d, sizeof d);
}

// The red, green and blue values of eight pixels as doubles, each into its plane. The last
// eight bytes come from a load of the 16 that end them, moved down (no wider load could
// reach past the row, and no narrower one be merged without a trip through memory).
[[gnu::always_inline]] inline void Deinterleave(const TRGBTriple* pixels, double* red, double* green, double* blue)
{
    Bytes16 low, end;
    std::memcpy(&low, pixels, 16);
    std::memcpy(&end, reinterpret_cast<const std::uint8_t*>(pixels) + 8, 16);
    const Bytes16 high =
        __builtin_shufflevector(end, Bytes16{}, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16, 16, 16, 16, 16);
    ChannelOf<0>(low, high, blue);
    ChannelOf<1>(low, high, green);
    ChannelOf<2>(low, high, red);
}

// The L values from lane k of a on, followed by those of b: a[k], ..., a[L - 1], b[0], ...
template <int k, class V>
[[gnu::always_inline]] inline V Shifted(V a, V b)
{
    constexpr int L = sizeof(V) / sizeof(double);
    if constexpr (k == 0)
        return a;
    else if constexpr (L == 2)
        return __builtin_shufflevector(a, b, k, k + 1);
    else if constexpr (L == 4)
        return __builtin_shufflevector(a, b, k, k + 1, k + 2, k + 3);
    else
        return __builtin_shufflevector(a, b, k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7);
}

// The L values from offset O of the vectors of column sums at b.
template <int O, class V>
[[gnu::always_inline]] inline V At(const V* b)
{
    constexpr int L = sizeof(V) / sizeof(double);
    if constexpr (O % L == 0)
        return b[O / L];
    else
        return Shifted<O % L>(b[O / L], b[O / L + 1]);
}

// The pairs of offsets from J down to 1 added onto s, weighted.
template <int J, class V>
[[gnu::always_inline]] inline V AddPairs(V s, const V* b, const double* w)
{
    if constexpr (J == 0)
        return s;
    else
        return AddPairs<J - 1>(s + (At<Radius - J>(b) + At<Radius + J>(b)) * w[J], b, w);
}

// How many vectors of column sums the window along a row of L centres reaches: from Radius
// columns left of the first centre to Radius right of the last.
template <class V>
constexpr int Blocks = (2 * Radius + int(sizeof(V) / sizeof(double)) - 1) / int(sizeof(V) / sizeof(double)) + 1;

// The window's sum along a row of L centres, from the column sums b, Blocks<V> vectors from
// Radius columns left of the first centre on: each offset's values are shifted out of two of
// them.
template <class V>
[[gnu::always_inline]] inline V Across(const V* b, const double* w)
{
    return AddPairs<Radius>(At<Radius>(b) * w[0], b, w);
}

// The centres in columns [x0, x1) of the rows [begin, end): each row's SSIM values per
// channel added onto its sums. The input rows, from Radius columns left of x0 to Radius right
// of x1, pass through a ring of Taps rows held as planes of doubles; the window is applied
// down the columns, then along the row, pairing the offsets -j and +j before weighting them.
// Both passes work on L columns at once, the column sums going from the first straight into
// the second in registers; each row's values are added in column order.
template <int L>
[[gnu::always_inline]] inline void SsimRowsOf(const TImageRows& reference, const TImageRows& image, int x0, int x1,
                                              int begin, int end, const TRowSums& sums)
{
    using V = Lanes<L>;
    const double* const w = GaussianWeights().w;
    const int left = x0 - Radius;
    const int width = x1 - x0 + 2 * Radius;
    // Planes are padded to whole vectors, with room for the last centres' column sums
    // (Blocks<V> vectors from Radius columns left of them); the padding's values reach no sum.
    const std::size_t W = std::size_t(width);
    const std::size_t S = (W + Blocks<V> * L + L - 1) / L * L;
    double* const ring = ThreadBuffer((Taps * Planes + 1) * S);
    double* const terms = ring + Taps * Planes * S;
    auto plane = [&](int row, int p) { return ring + (std::size_t(row % Taps) * Planes + std::size_t(p)) * S; };
    auto load = [&](int row) __attribute__((always_inline)) {
        const TRGBTriple* a = RowOf(reference, row) + left;
        const TRGBTriple* b = RowOf(image, row) + left;
        double* ar = plane(row, 0);
        double* ag = plane(row, 1);
        double* ab = plane(row, 2);
        double* br = plane(row, 3);
        double* bg = plane(row, 4);
        double* bb = plane(row, 5);
        // Eight pixels at a time where the kernel has byte shuffles (not in the baseline).
        std::size_t x = 0;
        for (; L >= 4 && x + 8 <= W; x += 8) {
            Deinterleave(a + x, ar + x, ag + x, ab + x);
            Deinterleave(b + x, br + x, bg + x, bb + x);
        }
        for (; x < W; ++x) {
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
            // Down the columns, the five sums of L columns from x on: the offsets from Radius
            // to 1, as one would add them singly.
            const double* a0[Radius + 1];
            const double* a1[Radius + 1];
            const double* b0[Radius + 1];
            const double* b1[Radius + 1];
            for (int j = 0; j <= Radius; ++j) {
                a0[j] = plane(y - j, c), a1[j] = plane(y + j, c);
                b0[j] = plane(y - j, c + 3), b1[j] = plane(y + j, c + 3);
            }
            V column[Sums][Blocks<V>];
            auto down = [&](std::size_t x, int block) __attribute__((always_inline)) {
                const V a = Load<V>(a0[0] + x);
                const V b = Load<V>(b0[0] + x);
                V sA = a * w[0];
                V sB = b * w[0];
                V sAA = a * a * w[0];
                V sBB = b * b * w[0];
                V sAB = a * b * w[0];
#pragma GCC unroll 8
                for (int j = Radius; j >= 1; --j) {
                    const V p = Load<V>(a0[j] + x);
                    const V q = Load<V>(a1[j] + x);
                    const V r = Load<V>(b0[j] + x);
                    const V t = Load<V>(b1[j] + x);
                    const double wj = w[j];
                    sA += (p + q) * wj;
                    sB += (r + t) * wj;
                    sAA += (p * p + q * q) * wj;
                    sBB += (r * r + t * t) * wj;
                    sAB += (p * r + q * t) * wj;
                }
                column[0][block] = sA, column[1][block] = sB, column[2][block] = sAA;
                column[3][block] = sBB, column[4][block] = sAB;
            };
            // Along the row, L centres at a time, from the column sums as registers: each step
            // works out the last vector of sums the centres reach and moves the others down
            // by one. The values of the vectors before are added onto the row's sum meanwhile,
            // one by one in column order: that chain of additions then overlaps the vectors'
            // work instead of following it.
#pragma GCC unroll 8
            for (int k = 0; k + 1 < Blocks<V>; ++k)
                down(std::size_t(k * L), k);
            double sum = sums.Of(y, c);
            int added = 0;
            for (int x = Radius; x < width - Radius; x += L) {
                down(std::size_t(x - Radius + (Blocks<V> - 1) * L), Blocks<V> - 1);
                const V ux = Across<V>(column[0], w);
                const V uy = Across<V>(column[1], w);
                const V vx = Across<V>(column[2], w) - ux * ux;
                const V vy = Across<V>(column[3], w) - uy * uy;
                const V vxy = Across<V>(column[4], w) - ux * uy;
                const V a1 = 2 * ux * uy + C1;
                const V a2 = 2 * vxy + C2;
                const V b1 = ux * ux + uy * uy + C1;
                const V b2 = vx + vy + C2;
                Store(terms + (x - Radius), a1 * a2 / (b1 * b2));
#pragma GCC unroll 8
                for (int q = 0; q < Sums; ++q)
#pragma GCC unroll 8
                    for (int k = 0; k + 1 < Blocks<V>; ++k)
                        column[q][k] = column[q][k + 1];
                for (; added < x - Radius; ++added)
                    sum += terms[added];
            }
            for (; added < width - 2 * Radius; ++added)
                sum += terms[added];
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
using RowsKernel = void (*)(const TImageRows&, const TImageRows&, int, int, int, int, const TRowSums&);
RowsKernel Ssim()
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
struct TLevels {
    double linear[256];
};

const TLevels& LinearLevels()
{
    static const TLevels levels = [] {
        TLevels l{};
        for (int v = 0; v < 256; ++v) {
            const double s = v * (1.0 / 255);
            l.linear[v] = s > 0.04045 ? std::pow((s + 0.055) / 1.055, 2.4) : s / 12.92;
        }
        return l;
    }();
    return levels;
}

double Radians(double degrees) { return degrees * (Pi / 180); }

// The differences are worked out for L pixels at a time, with the square roots in vector
// instructions (this file is built without errno for them) and everything else a lane at a
// time in the same order of operations; only the arc tangents, sines, cosines and exponentials
// are glibc's own calls, one lane after another, between the vector steps.

template <int L>
using Words [[gnu::vector_size(L * sizeof(double))]] = std::uint64_t;

// v in every lane (v - 0 is v, -0 included).
template <class V>
[[gnu::always_inline]] inline V Splat(double v)
{
    return v - V{};
}

template <class V>
[[gnu::always_inline]] inline V Sqrt(V x)
{
    for (int k = 0; k < int(sizeof(V) / sizeof(double)); ++k)
        x[k] = std::sqrt(x[k]);
    return x;
}

// t > 0.008856, the arguments of the conversion's cube roots, lie in [2^-7, 2): frexp's
// exponents -6 to 1. For each, the factor 2^(e mod 3 / 3) and the power 2^(e / 3) of glibc's
// cube root (C's truncating division and remainder).
struct TCubeRootSteps {
    double factor[8], power[8];
};

const TCubeRootSteps& CubeRootSteps()
{
    static const TCubeRootSteps steps = [] {
        constexpr double Cbrt2 = 1.2599210498948731648;     // 2^(1/3)
        constexpr double SqrCbrt2 = 1.5874010519681994748;  // 2^(2/3)
        const double factor[5] = {1.0 / SqrCbrt2, 1.0 / Cbrt2, 1.0, Cbrt2, SqrCbrt2};
        TCubeRootSteps s{};
        for (int e = -6; e <= 1; ++e) {
            s.factor[e + 6] = factor[2 + e % 3];
            s.power[e + 6] = std::ldexp(1.0, e / 3);
        }
        return s;
    }();
    return steps;
}

// The cube root of t in [2^-7, 2) as glibc's cbrt computes it, to the bit: the mantissa m in
// [0.5, 1) and exponent e of frexp, a polynomial first guess u, one rational step
// u (u^3 + 2m) / (2u^3 + m), then the factor and the power of two of e. The comparison tests
// check the conversion of every colour against one through std::cbrt.
template <class V>
[[gnu::always_inline]] inline V CubeRoot(V t)
{
    constexpr int L = sizeof(V) / sizeof(double);
    using U = Words<L>;
    const U bits = (U)t;
    const V m = (V)((bits & 0x000FFFFFFFFFFFFFull) | 0x3FE0000000000000ull);
    const V u =
        (0.354895765043919860 +
         ((1.50819193781584896 +
           ((-2.11499494167371287 +
             ((2.44693122563534430 + ((-1.83469277483613086 + (0.784932344976639262 - 0.145263899385486377 * m) * m) * m)) *
              m)) *
            m)) *
          m));
    const V u3 = u * u * u;
    const TCubeRootSteps& steps = CubeRootSteps();
    V factor, power;
    for (int k = 0; k < L; ++k) {
        const int exponent = int(bits[k] >> 52) - 1022;
        const int e = exponent < -6 ? -6 : exponent > 1 ? 1 : exponent;
        factor[k] = steps.factor[e + 6];
        power[k] = steps.power[e + 6];
    }
    return u * (u3 + 2.0 * m) / (2.0 * u3 + m) * factor * power;
}

template <class V>
[[gnu::always_inline]] inline V CieF(V t)
{
    const auto above = t > 0.008856;
    const V root = CubeRoot<V>(above ? t : Splat<V>(1));
    return above ? root : 7.787 * t + 16.0 / 116.0;
}

// L*a*b* of the L colours at c.
template <class V>
[[gnu::always_inline]] inline void LabOf(const TRGBTriple* c, V& Ls, V& as, V& bs)
{
    constexpr int L = sizeof(V) / sizeof(double);
    const double* const linear = LinearLevels().linear;
    V r, g, b;
    for (int k = 0; k < L; ++k) {
        r[k] = linear[c[k].rgbtRed];
        g[k] = linear[c[k].rgbtGreen];
        b[k] = linear[c[k].rgbtBlue];
    }
    const V X = r * 0.412453 + g * 0.357580 + b * 0.180423;
    const V Y = r * 0.212671 + g * 0.715160 + b * 0.072169;
    const V Z = r * 0.019334 + g * 0.119193 + b * 0.950227;
    const V fx = CieF(X / 0.95047);
    const V fy = CieF(Y / 1.0);
    const V fz = CieF(Z / 1.08883);
    Ls = 116.0 * fy - 16.0;
    as = 500.0 * (fx - fy);
    bs = 200.0 * (fy - fz);
}

// Up to Batch pairs of colours in L*a*b* and the values handed from one step of the
// difference to the next.
constexpr int Batch = 128;
struct TDifferences {
    double L1[Batch], a1[Batch], b1[Batch], L2[Batch], a2[Batch], b2[Batch];
    double stretched1[Batch], stretched2[Batch];  // a* stretched by the pair's mean chroma
    double h1[Batch], h2[Batch];
    double lightness[Batch], chroma[Batch], meanC[Batch], root[Batch], meanHue[Batch], halfDh[Batch];
    double sinHalfDh[Batch], cosHue[Batch], sinHue[Batch];
    double hue[Batch], RC[Batch], angle[Batch], sinRotation[Batch];
};

template <class V>
[[gnu::always_inline]] inline V Seventh(V c)
{
    const V c2 = c * c;
    return c2 * c2 * c2 * c;
}

constexpr double Pow25To7 = 6103515625.0;  // 25^7

// cos and sin of 30, 6 and 63 degrees.
struct TTurns {
    double cos30, sin30, cos6, sin6, cos63, sin63;
};

const TTurns& Turns()
{
    static const TTurns turns{std::cos(Radians(30)), std::sin(Radians(30)), std::cos(Radians(6)),
                              std::sin(Radians(6)),  std::cos(Radians(63)), std::sin(Radians(63))};
    return turns;
}

// The CIEDE2000 differences of the first n pairs of d's L*a*b* colours into out, n a whole
// number of vectors up to Batch.
template <int L>
[[gnu::always_inline]] inline void Differences(TDifferences& d, int n, double* out)
{
    using V = Lanes<L>;
    // a* stretched by the mean chroma, then polar coordinates (hue in [0, 2 pi)).
    for (int i = 0; i < n; i += L) {
        const V a1 = Load<V>(d.a1 + i), b1 = Load<V>(d.b1 + i);
        const V a2 = Load<V>(d.a2 + i), b2 = Load<V>(d.b2 + i);
        const V meanChroma = 0.5 * (Sqrt(a1 * a1 + b1 * b1) + Sqrt(a2 * a2 + b2 * b2));
        const V c7 = Seventh(meanChroma);
        const V scale = 1.0 + 0.5 * (1.0 - Sqrt(c7 / (c7 + Pow25To7)));
        Store(d.stretched1 + i, a1 * scale);
        Store(d.stretched2 + i, a2 * scale);
    }
    for (int i = 0; i < n; ++i) {
        double hue = std::atan2(d.b1[i], d.stretched1[i]);
        d.h1[i] = hue < 0 ? hue + 2 * Pi : hue;
        hue = std::atan2(d.b2[i], d.stretched2[i]);
        d.h2[i] = hue < 0 ? hue + 2 * Pi : hue;
    }
    for (int i = 0; i < n; i += L) {
        const V a1 = Load<V>(d.stretched1 + i), b1 = Load<V>(d.b1 + i);
        const V a2 = Load<V>(d.stretched2 + i), b2 = Load<V>(d.b2 + i);
        const V C1 = Sqrt(a1 * a1 + b1 * b1);
        const V C2 = Sqrt(a2 * a2 + b2 * b2);
        const V h1 = Load<V>(d.h1 + i), h2 = Load<V>(d.h2 + i);
        const V L1 = Load<V>(d.L1 + i), L2 = Load<V>(d.L2 + i);

        const V meanL = 0.5 * (L1 + L2);
        const V l50 = (meanL - 50.0) * (meanL - 50.0);
        const V SL = 1.0 + 0.015 * l50 / Sqrt(20.0 + l50);
        Store(d.lightness + i, (L2 - L1) / SL);

        const V meanC = 0.5 * (C1 + C2);
        const V SC = 1.0 + 0.045 * meanC;
        Store(d.chroma + i, (C2 - C1) / SC);
        Store(d.meanC + i, meanC);

        const V hueDifference = h2 - h1;
        const V CC = C1 * C2;
        const auto beyondPi = hueDifference > Pi;
        const auto belowMinusPi = hueDifference < -Pi;
        V dh = beyondPi ? hueDifference - 2 * Pi : belowMinusPi ? hueDifference + 2 * Pi : hueDifference;
        dh = CC == 0.0 ? V{} : dh;
        Store(d.root + i, 2.0 * Sqrt(CC));
        Store(d.halfDh + i, dh / 2.0);

        V meanHue = h1 + h2;
        const V turn = meanHue < 2 * Pi ? Splat<V>(2 * Pi) : Splat<V>(-2 * Pi);
        meanHue = CC == 0.0 ? meanHue * 2.0 : (beyondPi | belowMinusPi) ? meanHue + turn : meanHue;
        Store(d.meanHue + i, meanHue * 0.5);
    }
    for (int i = 0; i < n; ++i) {
        d.sinHalfDh[i] = std::sin(d.halfDh[i]);
        const double meanHue = d.meanHue[i];
        d.cosHue[i] = std::cos(meanHue);
        d.sinHue[i] = std::sin(meanHue);
    }
    // cos(H - 30 deg), cos(2H), cos(3H + 6 deg) and cos(4H - 63 deg) from one sine and cosine
    // (within a few units of 2^-53 of the four cosines).
    const TTurns& turns = Turns();
    for (int i = 0; i < n; i += L) {
        const V dH = Load<V>(d.root + i) * Load<V>(d.sinHalfDh + i);
        const V c1 = Load<V>(d.cosHue + i);
        const V s1 = Load<V>(d.sinHue + i);
        const V c2 = 2.0 * c1 * c1 - 1.0;
        const V s2 = 2.0 * s1 * c1;
        const V c3 = c2 * c1 - s2 * s1;
        const V s3 = s2 * c1 + c2 * s1;
        const V c4 = 2.0 * c2 * c2 - 1.0;
        const V s4 = 2.0 * s2 * c2;
        const V T = 1.0 - 0.17 * (c1 * turns.cos30 + s1 * turns.sin30) + 0.24 * c2 +
                    0.32 * (c3 * turns.cos6 - s3 * turns.sin6) - 0.20 * (c4 * turns.cos63 + s4 * turns.sin63);
        const V meanC = Load<V>(d.meanC + i);
        const V SH = 1.0 + 0.015 * meanC * T;
        Store(d.hue + i, dH / SH);

        const V meanC7 = Seventh(meanC);
        Store(d.RC + i, 2.0 * Sqrt(meanC7 / (meanC7 + Pow25To7)));
        const V degrees = Load<V>(d.meanHue + i) * (180 / Pi);
        Store(d.angle + i, (degrees - 275.0) / 25.0);
    }
    for (int i = 0; i < n; ++i) {
        const double angle = d.angle[i];
        const double dTheta = Radians(30) * std::exp(-angle * angle);
        d.sinRotation[i] = std::sin(2 * dTheta);
    }
    for (int i = 0; i < n; i += L) {
        const V lightness = Load<V>(d.lightness + i);
        const V chroma = Load<V>(d.chroma + i);
        const V hue = Load<V>(d.hue + i);
        const V rotation = -Load<V>(d.sinRotation + i) * Load<V>(d.RC + i) * chroma * hue;
        V squared = lightness * lightness;
        squared += chroma * chroma;
        squared += hue * hue;
        squared += rotation;
        Store(out + i, Sqrt(squared < 0.0 ? V{} : squared));
    }
}

// The pixels in columns [x0, x1) of the rows [begin, end): each row's differences added onto
// its sum (channel 0 of `sums`) in column order. Equal colours differ by exactly 0 and are
// left out; the others go through Differences in batches.
template <int L>
[[gnu::always_inline]] inline void De2000RowsOf(const TImageRows& reference, const TImageRows& image, int x0, int x1,
                                                int begin, int end, const TRowSums& sums)
{
    using V = Lanes<L>;
    TDifferences d;
    TRGBTriple first[Batch], second[Batch];
    double out[Batch];
    for (int y = begin; y < end; ++y) {
        const TRGBTriple* a = RowOf(reference, y);
        const TRGBTriple* b = RowOf(image, y);
        double sum = sums.Of(y, 0);
        for (int x = x0; x < x1;) {
            int n = 0;
            for (; x < x1 && n < Batch; ++x)
                if (!(a[x] == b[x])) {
                    first[n] = a[x];
                    second[n] = b[x];
                    ++n;
                }
            if (n == 0)
                break;
            // The last vector's spare lanes repeat the last pair; their differences are not added.
            int lanes = n;
            for (; lanes % L != 0; ++lanes)
                first[lanes] = first[n - 1], second[lanes] = second[n - 1];
            for (int i = 0; i < lanes; i += L) {
                V Ls, as, bs;
                LabOf<V>(first + i, Ls, as, bs);
                Store(d.L1 + i, Ls), Store(d.a1 + i, as), Store(d.b1 + i, bs);
                LabOf<V>(second + i, Ls, as, bs);
                Store(d.L2 + i, Ls), Store(d.a2 + i, as), Store(d.b2 + i, bs);
            }
            Differences<L>(d, lanes, out);
            for (int i = 0; i < n; ++i)
                sum += out[i];
        }
        sums.Of(y, 0) = sum;
    }
}

void De2000Rows(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
                const TRowSums& sums)
{
    De2000RowsOf<2>(reference, image, x0, x1, begin, end, sums);
}

#if VIREO_X86_KERNELS
VIREO_TARGET_BEGIN("avx2")
void De2000RowsAvx2(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
                    const TRowSums& sums)
{
    De2000RowsOf<4>(reference, image, x0, x1, begin, end, sums);
}
VIREO_TARGET_END

VIREO_TARGET_BEGIN("avx2,avx512f,avx512bw")
void De2000RowsAvx512(const TImageRows& reference, const TImageRows& image, int x0, int x1, int begin, int end,
                      const TRowSums& sums)
{
    De2000RowsOf<8>(reference, image, x0, x1, begin, end, sums);
}
VIREO_TARGET_END
#endif

// The widest of the kernels above the processor offers.
RowsKernel De2000()
{
#if VIREO_X86_KERNELS
    if (simd::Avx512())
        return De2000RowsAvx512;
    if (simd::Avx2())
        return De2000RowsAvx2;
#endif
    return De2000Rows;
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
    Lanes<1> L, a, b;
    LabOf<Lanes<1>>(&colour, L, a, b);
    return {L[0], a[0], b[0]};
}

double Ciede2000(const TLab& first, const TLab& second)
{
    TDifferences d;
    d.L1[0] = first.L, d.a1[0] = first.a, d.b1[0] = first.b;
    d.L2[0] = second.L, d.a2[0] = second.a, d.b2[0] = second.b;
    double difference;
    Differences<1>(d, 1, &difference);
    return difference;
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
        100.0 * width, 2 * Taps);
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
        [&, kernel = De2000()](std::int32_t begin, std::int32_t end) {
            kernel(reference, image, 1, width - 1, begin, end, sums);
        },
        500.0 * width);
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
            100.0 * (box.x1 - box.x0 + 2 * Radius), 2 * Taps);
    }
    if (!Empty(de2000Pixels)) {
        RequireInside(de2000Pixels, reference, 0, "The DE2000 pixels");
        const TRowSums rowSums{sums + 3, 0, PerceptualSumColumns};
        const TPixelBox& box = de2000Pixels;
        ParallelRuns(
            box.y0, box.y1,
            [&, kernel = De2000()](std::int32_t begin, std::int32_t end) {
                kernel(reference, image, box.x0, box.x1, begin, end, rowSums);
            },
            500.0 * (box.x1 - box.x0));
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
