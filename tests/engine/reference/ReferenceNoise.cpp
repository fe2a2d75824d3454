// The noise models as they were first written: one call to the generator per value, the
// Gaussian deviate and its rounding in extended precision, each pixel through a callback.
#include "ReferenceMeasures.h"

#include <algorithm>
#include <cmath>

namespace vireo::reference {

namespace {

// The generator state shared by every helper below. ForEachPixel and GaussianDeviate load it from
// the caller's seed before drawing and store it back afterwards, so the caller's seed carries the
// sequence from one call to the next.
std::uint32_t g_seed = 0;

double RandomValue()
{
    // Unsigned arithmetic wraps modulo 2^32, and the new state is scaled by 2^-32 into [0, 1): a
    // state of 2^31 gives 0.5.
    g_seed = g_seed * 134775813u + 1u;
    return static_cast<double>(g_seed) * 0x1p-32;
}

// Draws one value and gives 255 when it is below p, else 0; with p = 0.5 white and black are
// equally likely.
std::uint8_t RandomChance(double p) { return RandomValue() < p ? 255 : 0; }

double Deviate(double sigma)
{
    long double u;
    long double s;
    // Each attempt draws u before v, two values, and repeats until the point lies strictly inside
    // the unit circle and off its centre, where log(s) / s is defined. The product and the square
    // root stay in long double until the final conversion.
    do {
        u = 2.0L * RandomValue() - 1.0L;
        const long double v = 2.0L * RandomValue() - 1.0L;
        s = v * v + u * u;
    } while (s >= 1.0L || s == 0.0L);
    return static_cast<double>(sigma * u * std::sqrt(-2.0L * std::log(s) / s));
}

// Draws one value and rounds value × 255 to a level from 0 to 255; values from about 0.998 up
// round to 255.
std::uint8_t RandomLevel() { return static_cast<std::uint8_t>(std::nearbyint(RandomValue() * 255.0)); }

using Channel = std::uint8_t TRGBTriple::*;

Channel ChannelOfMode(std::int32_t mode)
{
    // Mode 2 selects red and mode 3 green; every other mode selects blue.
    return mode == 2 ? &TRGBTriple::rgbtRed : mode == 3 ? &TRGBTriple::rgbtGreen : &TRGBTriple::rgbtBlue;
}

void SetAll(TRGBTriple& p, std::uint8_t v) { p.rgbtRed = p.rgbtGreen = p.rgbtBlue = v; }

// Runs perPixel on every pixel of the rectangle clipped to the image, with the generator
// at seed, and leaves the generator's state in seed.
template <class PerPixel>
void ForEachPixel(Bitmap& image, int x1, int y1, int x2, int y2, std::uint32_t& seed, PerPixel perPixel)
{
    // The rectangle is clipped before any drawing, so an empty rectangle, or one entirely outside
    // the image, visits no pixel, draws nothing and hands seed back unchanged.
    g_seed = seed;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image.Width() - 1);
    y2 = std::min(y2, image.Height() - 1);
    // Rows go top to bottom and each row left to right, which fixes the order in which pixels
    // consume draws.
    for (int y = y1; y <= y2; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        for (int x = x1; x <= x2; ++x)
            perPixel(row[x]);
    }
    seed = g_seed;
}

} // namespace

double GaussianDeviate(double sigma, std::uint32_t& seed)
{
    g_seed = seed;
    const double n = Deviate(sigma);
    seed = g_seed;
    return n;
}

std::uint8_t AddDeviate(std::uint8_t c, double n)
{
    // The sum is rounded in long double under the current rounding mode and then clamped: c = 250
    // and n = 7.6 give 258, so 255; a NaN deviate leaves c as it was.
    const long double v = std::nearbyint(static_cast<long double>(c) + n);
    if (std::isnan(v))
        return c;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0L, 255.0L));
}

void UniformNoise(Bitmap& image, int x1, int y1, int x2, int y2, double P, std::int32_t mode, std::uint32_t& seed)
{
    auto hit = [P] { return RandomValue() < P; };
    switch (mode) {
    case 0:
        // A hit draws a single level and sets all three channels to that grey.
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            if (hit())
                SetAll(p, RandomLevel());
        });
        break;
    case 1:
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            // All three chance draws come before any level is drawn, which fixes the generator's
            // sequence: a hit on green alone then draws exactly one level.
            const bool red = hit();
            const bool green = hit();
            const bool blue = hit();
            if (red)
                p.rgbtRed = RandomLevel();
            if (green)
                p.rgbtGreen = RandomLevel();
            if (blue)
                p.rgbtBlue = RandomLevel();
        });
        break;
    case 5:
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            // One chance draw decides the whole pixel, and a hit then draws three separate levels,
            // red first.
            if (hit()) {
                p.rgbtRed = RandomLevel();
                p.rgbtGreen = RandomLevel();
                p.rgbtBlue = RandomLevel();
            }
        });
        break;
    default: {
        const Channel channel = ChannelOfMode(mode);
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            if (hit())
                p.*channel = RandomLevel();
        });
    }
    }
}

void GaussianNoise(Bitmap& image, int x1, int y1, int x2, int y2, double sigma, std::int32_t mode,
                   std::uint32_t& seed)
{
    switch (mode) {
    case 0:
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            // One deviate is shared by the three channels, so a grey pixel stays grey apart from
            // clamping.
            const double n = Deviate(sigma);
            p.rgbtRed = AddDeviate(p.rgbtRed, n);
            p.rgbtGreen = AddDeviate(p.rgbtGreen, n);
            p.rgbtBlue = AddDeviate(p.rgbtBlue, n);
        });
        break;
    case 1:
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            // Three deviates are drawn, each with its own rejection loop, before any channel
            // changes.
            const double nRed = Deviate(sigma);
            const double nGreen = Deviate(sigma);
            const double nBlue = Deviate(sigma);
            p.rgbtRed = AddDeviate(p.rgbtRed, nRed);
            p.rgbtGreen = AddDeviate(p.rgbtGreen, nGreen);
            p.rgbtBlue = AddDeviate(p.rgbtBlue, nBlue);
        });
        break;
    default: {
        const Channel channel = ChannelOfMode(mode);
        ForEachPixel(image, x1, y1, x2, y2, seed,
                     [&](TRGBTriple& p) { p.*channel = AddDeviate(p.*channel, Deviate(sigma)); });
    }
    }
}

void ImpulsiveNoise(Bitmap& image, int x1, int y1, int x2, int y2, double pWhite, double pBlack, std::int32_t mode,
                    std::uint32_t& seed)
{
    // 1 − pBlack is formed in long double, and each draw is promoted to long double in the
    // comparison. With pWhite = 0.2 and pBlack = 0.1, draws below 0.2 whiten and draws above 0.9
    // blacken.
    const long double blackAbove = 1.0L - pBlack;
    auto white = [pWhite](double t) { return t < pWhite; };
    auto black = [blackAbove](double t) { return t > blackAbove; };
    switch (mode) {
    case 0:
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            const double t = RandomValue();
            if (white(t))
                SetAll(p, 255);
            // Black is tested after white, so where the two ranges overlap, when pWhite + pBlack >
            // 1, black wins.
            if (black(t))
                SetAll(p, 0);
        });
        break;
    case 1:
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            // Three draws, one per channel, come first, and all white tests are applied before the
            // black tests.
            const double tRed = RandomValue();
            const double tGreen = RandomValue();
            const double tBlue = RandomValue();
            if (white(tRed))
                p.rgbtRed = 255;
            if (white(tGreen))
                p.rgbtGreen = 255;
            if (white(tBlue))
                p.rgbtBlue = 255;
            if (black(tRed))
                p.rgbtRed = 0;
            if (black(tGreen))
                p.rgbtGreen = 0;
            if (black(tBlue))
                p.rgbtBlue = 0;
        });
        break;
    default: {
        const Channel channel = ChannelOfMode(mode);
        ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
            const double t = RandomValue();
            if (white(t))
                p.*channel = 255;
            if (black(t))
                p.*channel = 0;
        });
    }
    }
}

void ImpulsiveNoise2(Bitmap& image, int x1, int y1, int x2, int y2, double P, double P1, double P2, double P3,
                     std::uint32_t& seed)
{
    // The thresholds are cumulative: P = 0.3, P1 = 0.1, P2 = 0.2 and P3 = 0.05 give red below
    // 0.03, green below 0.09, blue below 0.105, and all three channels from there up to 0.3.
    const long double redBelow = static_cast<long double>(P) * P1;
    const long double greenBelow = static_cast<long double>(P) * (static_cast<long double>(P1) + P2);
    const long double blueBelow = static_cast<long double>(P) * (static_cast<long double>(P1) + P2 + P3);
    // A second draw, taken only on a hit, gives 255 below 0.5 and 0 otherwise.
    auto extreme = [] { return RandomChance(0.5); };
    ForEachPixel(image, x1, y1, x2, y2, seed, [&](TRGBTriple& p) {
        const double t = RandomValue();
        if (t < redBelow)
            p.rgbtRed = extreme();
        else if (t < greenBelow)
            p.rgbtGreen = extreme();
        else if (t < blueBelow)
            p.rgbtBlue = extreme();
        else if (t < P)
            SetAll(p, extreme());
    });
}

} // namespace vireo::reference
