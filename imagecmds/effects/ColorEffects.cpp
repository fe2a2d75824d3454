// The colour adjustments: per-channel level tables (contrast, RGB, gamma, equalisation) and
// the per-pixel colour-model shifts (HSV, HSL). All leave the image byte-identical at their
// neutral settings.
#include "EffectsInternal.h"

#include "ImageOpsSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace vireo::effects::detail {

namespace {

using Table = std::array<std::uint8_t, 256>;

// Maps every pixel's red, green and blue through its own 256-entry table. ForRows hands out row
// ranges, which may run on several threads at once, and each range touches only its own rows.
// `from` and 100 go to ForRows as the share of progress this pass covers, so Equalization can
// start it at 50 after its counting pass.
void ApplyTables(Bitmap& image, const Table& red, const Table& green, const Table& blue, Progress* progress,
                 int from = 0)
{
    imageops::ForRows(
        image.Height(), 6.0 * image.Width(), progress,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                TRGBTriple* row = Row(image, y);
                for (int x = 0; x < image.Width(); ++x) {
                    row[x].rgbtRed = red[row[x].rgbtRed];
                    row[x].rgbtGreen = green[row[x].rgbtGreen];
                    row[x].rgbtBlue = blue[row[x].rgbtBlue];
                }
            }
        },
        from, 100);
}

// Builds a level table by calling f once for each level 0 to 255; the callers' f returns through
// Level, so entries come already rounded and clamped.
template <class F>
Table MakeTable(F f)
{
    Table t{};
    for (int v = 0; v < 256; ++v)
        t[std::size_t(v)] = f(v);
    return t;
}

// The table that leaves every level as it is, for the channels an adjustment leaves alone.
Table Identity()
{
    return MakeTable([](int v) { return static_cast<std::uint8_t>(v); });
}

// Hue in degrees [0, 360), the rest in 0..1.
struct Shade {
    // a holds the saturation and b the value or lightness, in HSV and HSL alike; ShiftModel adds
    // the offsets to them field by field.
    double h, a, b;
};

double WrapHue(double h)
{
    // std::fmod keeps the sign of h, so a negative remainder is lifted by 360: -30 gives 330 and
    // 370 gives 10.
    h = std::fmod(h, 360.0);
    return h < 0 ? h + 360.0 : h;
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The hue of r, g, b (0..1) with max and spread d > 0.
double HueOf(double r, double g, double b, double max, double d)
{
    // The largest channel picks the formula, and a negative result wraps. Example: r 1, g 0.5, b 0
    // gives max r, d 1 and h 0.5, so 30 degrees; r 1, g 0, b 0.5 gives -0.5, so -30 and then 330.
    double h;
    if (max == r)
        h = (g - b) / d;
    else if (max == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    return WrapHue(60 * h);
}

// The colour of hue h with chroma c, lifted by m.
TRGBTriple FromHue(double h, double c, double m)
{
    // hp lies in 0 to 6 because hues arrive wrapped; x is the middle channel before lifting.
    // Example: h 30, c 1, m 0 gives hp 0.5, x 0.5 and sector 0, so red 255 and green Level(127.5),
    // which rounds to even as 128.
    const double hp = h / 60;
    const double x = c * (1 - std::abs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hp) % 6) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    return MakeRGB(Level(255 * (r + m)), Level(255 * (g + m)), Level(255 * (b + m)));
}

// Shifts every pixel in a colour model given by `to` (pixel -> shade) and `from` (shade -> pixel).
template <class To, class From>
void ShiftModel(Bitmap& image, Progress* progress, const Shade& by, To to, From from)
{
    // Each pixel goes into the model, has the hue offset added and wrapped and the other two added
    // and clamped to 0..1, then comes back. The cost passed per pixel is 100, against 6 for the
    // table passes.
    imageops::ForRows(image.Height(), 100.0 * image.Width(), progress, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            TRGBTriple* row = Row(image, y);
            for (int x = 0; x < image.Width(); ++x) {
                Shade p = to(row[x]);
                p.h = WrapHue(p.h + by.h);
                p.a = Clamp01(p.a + by.a);
                p.b = Clamp01(p.b + by.b);
                row[x] = from(p);
            }
        }
    });
}

} // namespace

void Contrast(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    // Contrast stretches or flattens the levels about the middle grey: -100 flattens them all
    // to it, +100 (factor 256) leaves only black and white. Brightness then adds up to a
    // full scale of 255.
    const double c = s.Value("contrast");
    // For c >= 0 the factor is 1 / (1 - c/100), capped at 256 once 1 - c/100 falls below 1/256: c
    // 50 gives 2, c 100 gives 256. For c < 0 it is 1 + c/100, so -50 gives 0.5 and -100 gives 0.
    const double factor = c >= 0 ? 1.0 / std::max(1.0 - c / 100.0, 1.0 / 256.0) : 1.0 + c / 100.0;
    const double offset = s.Value("brightness") * 255.0 / 100.0;
    // Example: contrast 50, brightness 0: v 200 gives 72.5 x 2 + 127.5 = 272.5, clamped to 255; v
    // 100 gives 72.5, rounded to even as 72.
    const Table t = MakeTable([&](int v) { return Level((v - 127.5) * factor + 127.5 + offset); });
    ApplyTables(image, t, t, t, progress);
}

void RGB(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    // Each channel gets its own table that adds a fixed amount and clamps, so red 100 turns a red
    // level 200 into 255 and -100 turns 50 into 0.
    auto shift = [](double by) { return MakeTable([by](int v) { return Level(v + by); }); };
    ApplyTables(image, shift(s.Value("red")), shift(s.Value("green")), shift(s.Value("blue")), progress);
}

void Gamma(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    const double gamma = s.Value("gamma");
    const Table t = MakeTable([gamma](int v) { return GammaLevel(v, gamma); });
    const Table same = Identity();
    // Channel 1 corrects red only, 2 green, 3 blue; 0 (the "All" choice) and any other value
    // correct all three.
    switch (static_cast<int>(s.Value("channel"))) {
    case 1: ApplyTables(image, t, same, same, progress); break;
    case 2: ApplyTables(image, same, t, same, progress); break;
    case 3: ApplyTables(image, same, same, t, progress); break;
    default: ApplyTables(image, t, t, t, progress); break;
    }
}

void Equalization(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    // Each channel's levels from `low` to `high` are spread over that same range by their
    // cumulative count; levels outside the range stay. The lowest level present maps to `low`.
    const int low = static_cast<int>(s.Value("low")), high = static_cast<int>(s.Value("high"));
    using Counts = std::array<std::array<std::uint64_t, 256>, 3>;
    // counts[c][v] is how many pixels have level v in channel c (0 red, 1 green, 2 blue) over the
    // whole image.
    Counts counts{};
    std::mutex merging;
    imageops::ForRows(
        image.Height(), 6.0 * image.Width(), progress,
        [&](int y0, int y1) {
            // Each row range counts into its own histogram and merges it under the lock, so ranges
            // never add into counts at the same time; this pass reports progress from 0 to 50.
            Counts part{};
            for (int y = y0; y < y1; ++y) {
                const TRGBTriple* row = Row(image, y);
                for (int x = 0; x < image.Width(); ++x) {
                    ++part[0][row[x].rgbtRed];
                    ++part[1][row[x].rgbtGreen];
                    ++part[2][row[x].rgbtBlue];
                }
            }
            std::lock_guard lock(merging);
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t v = 0; v < 256; ++v)
                    counts[c][v] += part[c][v];
        },
        0, 50);
    std::array<Table, 3> tables{Identity(), Identity(), Identity()};
    for (int c = 0; c < 3; ++c) {
        // first ends as the count of the lowest level in low..high that occurs, since it stays 0
        // until a nonzero count arrives; total counts every pixel in the range.
        std::uint64_t total = 0, first = 0;
        for (int v = low; v <= high; ++v) {
            if (first == 0)
                first = counts[std::size_t(c)][std::size_t(v)];
            total += counts[std::size_t(c)][std::size_t(v)];
        }
        if (total == first)
            continue;  // one level or none: nothing to spread
        // Each occurring level maps by the share of the range's pixels at or below it, less the
        // lowest level's, so the lowest goes to low and the highest to high. Example: low 0, high
        // 255, levels 10, 20, 30 counted 2, 3, 5: first 2, total 10, so 10 maps to 0, 20 to
        // Level(255 x 3/8) = 96 and 30 to 255. Levels with no pixels keep identity entries no
        // pixel uses.
        std::uint64_t cumulative = 0;
        for (int v = low; v <= high; ++v) {
            cumulative += counts[std::size_t(c)][std::size_t(v)];
            if (counts[std::size_t(c)][std::size_t(v)] == 0)
                continue;
            const double share = double(cumulative - first) / double(total - first);
            tables[std::size_t(c)][std::size_t(v)] = Level(low + share * (high - low));
        }
    }
    ApplyTables(image, tables[0], tables[1], tables[2], progress, 50);
}

void HSV(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    // Saturation and value offsets arrive as -100..100 and become fractions; the hue offset stays
    // in degrees.
    const Shade by{s.Value("hue"), s.Value("saturation") / 100.0, s.Value("value") / 100.0};
    ShiftModel(
        image, progress, by,
        [](TRGBTriple p) {
            const double r = p.rgbtRed / 255.0, g = p.rgbtGreen / 255.0, b = p.rgbtBlue / 255.0;
            const double max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
            // Grey pixels (d 0) get hue 0 and black gets saturation 0, so neither divides by zero.
            return Shade{d > 0 ? HueOf(r, g, b, max, d) : 0.0, max > 0 ? d / max : 0.0, max};
        },
        [](const Shade& p) {
            // Chroma is value x saturation, and m = value - c lifts the hue colour so its largest
            // channel equals the value.
            const double c = p.b * p.a;
            return FromHue(p.h, c, p.b - c);
        });
}

void HSL(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    const Shade by{s.Value("hue"), s.Value("saturation") / 100.0, s.Value("lightness") / 100.0};
    ShiftModel(
        image, progress, by,
        [](TRGBTriple p) {
            const double r = p.rgbtRed / 255.0, g = p.rgbtGreen / 255.0, b = p.rgbtBlue / 255.0;
            const double max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
            const double l = (max + min) / 2;
            // Saturation is the spread over 1 - |2l - 1|, computed only for pixels with a spread;
            // Clamp01 bounds the ratio to 0..1.
            const double sat = d > 0 ? d / (1 - std::abs(2 * l - 1)) : 0.0;
            return Shade{d > 0 ? HueOf(r, g, b, max, d) : 0.0, Clamp01(sat), l};
        },
        [](const Shade& p) {
            // Chroma comes from lightness and saturation, and m = l - c/2 centres the colour on
            // the lightness.
            const double c = (1 - std::abs(2 * p.b - 1)) * p.a;
            return FromHue(p.h, c, p.b - c / 2);
        });
}

} // namespace vireo::effects::detail
