#include "ImageOps.h"
#include "ImageOpsSupport.h"

#include "EngineHost.h"

#include "EnginePool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <string>

namespace vireo::imageops {

namespace {

void RequireImage(const Bitmap& image, const char* what)
{
    if (image.IsEmpty())
        throw std::invalid_argument(std::string(what) + ": the image has no pixels");
}

// Rounds n / d to the nearest integer, halves to even (n >= 0, d > 0).
int DivideRounded(int n, int d)
{
    int q = n / d;
    const int r2 = 2 * (n % d);
    if (r2 > d || (r2 == d && (q & 1)))
        ++q;
    return q;
}

bool MonoBit(const Bitmap& image, int x, int y) { return (image.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; }

void SetMonoBit(Bitmap& image, int x, int y, bool white)
{
    std::uint8_t& byte = image.ScanLine(y)[x >> 3];
    const auto m = static_cast<std::uint8_t>(0x80 >> (x & 7));
    byte = white ? std::uint8_t(byte | m) : std::uint8_t(byte & ~m);
}

// A black-and-white image of the source's size; white where `isWhite(x, y, grey)`.
template <class F>
Bitmap ToBlackAndWhite(const Bitmap& source, F isWhite)
{
    const Bitmap image = TrueColor(source);
    Bitmap bw(image.Width(), image.Height(), PixelFormat::Mono1);
    for (int y = 0; y < image.Height(); ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        for (int x = 0; x < image.Width(); ++x)
            SetMonoBit(bw, x, y, isWhite(x, y, GrayOf(row[x])));
    }
    return bw;
}

Bitmap QuarterTurns(const Bitmap& image, int turns)
{
    const int w = image.Width(), h = image.Height();
    if (turns == 2) {
        Bitmap out = image;
        Flip(out, FlipDirection::Horizontal);
        Flip(out, FlipDirection::Vertical);
        return out;
    }
    Bitmap out(h, w);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            // One turn counter-clockwise: the right column becomes the top row.
            out.SetPixel(x, y, turns == 1 ? image.Pixel(w - 1 - y, x) : image.Pixel(y, h - 1 - x));
    return out;
}

} // namespace

Bitmap TrueColor(const Bitmap& image)
{
    if (image.Format() == PixelFormat::Bgr24)
        return image;
    Bitmap out(image.Width(), image.Height());
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            out.SetPixel(x, y, MonoBit(image, x, y) ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0));
    return out;
}

std::uint8_t GrayOf(TRGBTriple p)
{
    return static_cast<std::uint8_t>(
        DivideRounded(299 * p.rgbtRed + 587 * p.rgbtGreen + 114 * p.rgbtBlue, 1000));
}

void Negative(Bitmap& image, const Selection* selection)
{
    ForEachSelected(image, selection, [](TRGBTriple& p) {
        p = TRGBTriple{std::uint8_t(255 - p.rgbtBlue), std::uint8_t(255 - p.rgbtGreen), std::uint8_t(255 - p.rgbtRed)};
    });
}

void ConvertToGray(Bitmap& image, const Selection* selection)
{
    ForEachSelected(image, selection, [](TRGBTriple& p) {
        const std::uint8_t g = GrayOf(p);
        p = TRGBTriple{g, g, g};
    });
}

void Merge(Bitmap& image, const Bitmap& other, int otherPercent, const Selection* selection)
{
    if (otherPercent < 0 || otherPercent > 100)
        throw std::invalid_argument("Merge: the percentage " + std::to_string(otherPercent) +
                                    " is outside 0 to 100");
    RequireImage(other, "Merge");
    if (image.IsEmpty())
        return;
    ConvertTo24Bit(image);
    const Selection sel = selection && !selection->IsEmpty()
                              ? selection->ClippedTo(image.Width(), image.Height())
                              : Selection::Rectangle(0, 0, image.Width() - 1, image.Height() - 1);
    if (sel.IsEmpty())
        return;
    const BoxRect& b = sel.Box();
    Bitmap stretched(b.Width(), b.Height());
    PasteStretched(stretched, Selection::Rectangle(0, 0, b.Width() - 1, b.Height() - 1), TrueColor(other), false);
    const int keep = 100 - otherPercent;
    auto mix = [&](std::uint8_t a, std::uint8_t o) {
        return static_cast<std::uint8_t>(std::clamp(DivideRounded(a * keep + o * otherPercent, 100), 0, 255));
    };
    for (int y = b.y1; y <= b.y2; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        const auto* src = reinterpret_cast<const TRGBTriple*>(stretched.ScanLine(y - b.y1));
        for (int x = b.x1; x <= b.x2; ++x) {
            if (!sel.Contains(x, y))
                continue;
            const TRGBTriple o = src[x - b.x1];
            row[x] = TRGBTriple{mix(row[x].rgbtBlue, o.rgbtBlue), mix(row[x].rgbtGreen, o.rgbtGreen),
                                mix(row[x].rgbtRed, o.rgbtRed)};
        }
    }
}

bool ConvertTo24Bit(Bitmap& image)
{
    if (image.Format() == PixelFormat::Bgr24)
        return false;
    image = TrueColor(image);
    return true;
}

void Clear(Bitmap& image, TRGBTriple background)
{
    ConvertTo24Bit(image);
    image.Fill(background);
}

void Flip(Bitmap& image, FlipDirection direction)
{
    ConvertTo24Bit(image);
    const int w = image.Width(), h = image.Height();
    if (direction == FlipDirection::Vertical) {
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(image.ScanLine(y), image.ScanLine(y) + std::size_t(w) * 3, image.ScanLine(h - 1 - y));
        return;
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        std::reverse(row, row + w);
    }
}

Bitmap Rotate(const Bitmap& source, double angle, bool antialias, TRGBTriple background, Progress* progress)
{
    RequireImage(source, "Rotate");
    if (!std::isfinite(angle))
        throw std::invalid_argument("Rotate: the angle is not a number");
    const Bitmap image = TrueColor(source);
    const double turns = angle / 90.0;
    if (turns == std::round(turns)) {
        const int quarter = static_cast<int>(((static_cast<long long>(turns) % 4) + 4) % 4);
        return quarter == 0 ? image : QuarterTurns(image, quarter);
    }
    const double rad = angle * std::numbers::pi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const int w = image.Width(), h = image.Height();
    auto side = [](double v) { return std::max(1, static_cast<int>(std::ceil(v - 1e-9))); };
    const int ow = side(std::abs(w * c) + std::abs(h * s));
    const int oh = side(std::abs(w * s) + std::abs(h * c));
    Bitmap out(ow, oh);
    out.Fill(background);
    // Where the centre of target pixel (x, y) lies in the source: counter-clockwise on screen
    // (rows grow downwards), undone.
    auto sourceX = [&](int x, double dy) { return (x + 0.5 - ow / 2.0) * c - dy * s + w / 2.0; };
    auto sourceY = [&](int x, double dy) { return (x + 0.5 - ow / 2.0) * s + dy * c + h / 2.0; };
    if (!antialias) {
        // Nearest pixel: the source pixel under the centre.
        ForRows(oh, 20.0 * ow, progress, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const double dy = y + 0.5 - oh / 2.0;
                auto* row = reinterpret_cast<TRGBTriple*>(out.ScanLine(y));
                for (int x = 0; x < ow; ++x) {
                    const double sx = sourceX(x, dy), sy = sourceY(x, dy);
                    const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
                    if (ix >= 0 && ix < w && iy >= 0 && iy < h)
                        row[x] = image.Pixel(ix, iy);
                }
            }
        });
    } else {
        // Bilinear between the four source pixels around the centre, in fixed point: positions
        // in 1/1024 of a pixel, each channel rounded (halves up) from its weighted sum. Beyond
        // the source's edges the background takes part, which smooths the turned edges.
        constexpr int Bits = 10, One = 1 << Bits;
        const int offset = w + h + 2;  // keeps positions positive, so truncation is floor
        const std::uint8_t bg[3]{background.rgbtBlue, background.rgbtGreen, background.rgbtRed};
        static_assert(offsetof(TRGBTriple, rgbtBlue) == 0 && offsetof(TRGBTriple, rgbtRed) == 2);
        auto at = [&](int x, int y) {
            return x >= 0 && x < w && y >= 0 && y < h ? image.ScanLine(y) + 3 * std::ptrdiff_t(x) : bg;
        };
        ForRows(oh, 60.0 * ow, progress, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const double dy = y + 0.5 - oh / 2.0;
                std::uint8_t* row = out.ScanLine(y);
                for (int x = 0; x < ow; ++x) {
                    const int u = static_cast<int>((sourceX(x, dy) - 0.5 + offset) * One) - offset * One;
                    const int v = static_cast<int>((sourceY(x, dy) - 0.5 + offset) * One) - offset * One;
                    const int ix = u >> Bits, iy = v >> Bits;
                    if (ix < -1 || ix >= w || iy < -1 || iy >= h)
                        continue;  // wholly beyond the source: the background
                    const int fx = u & (One - 1), fy = v & (One - 1);
                    const std::uint8_t *p00, *p10, *p01, *p11;
                    if (static_cast<unsigned>(ix) < static_cast<unsigned>(w - 1) &&
                        static_cast<unsigned>(iy) < static_cast<unsigned>(h - 1)) {
                        p00 = image.ScanLine(iy) + 3 * std::ptrdiff_t(ix);
                        p10 = p00 + 3;
                        p01 = image.ScanLine(iy + 1) + 3 * std::ptrdiff_t(ix);
                        p11 = p01 + 3;
                    } else {
                        p00 = at(ix, iy), p10 = at(ix + 1, iy), p01 = at(ix, iy + 1), p11 = at(ix + 1, iy + 1);
                    }
                    std::uint8_t* to = row + 3 * std::ptrdiff_t(x);
                    for (int k = 0; k < 3; ++k) {
                        const int top = p00[k] * (One - fx) + p10[k] * fx;
                        const int bottom = p01[k] * (One - fx) + p11[k] * fx;
                        to[k] = static_cast<std::uint8_t>((top * (One - fy) + bottom * fy + (1 << (2 * Bits - 1))) >> (2 * Bits));
                    }
                }
            }
        });
    }
    if (progress)
        progress->Report(100);
    return out;
}

Bitmap CanvasSize(const Bitmap& image, int width, int height, TRGBTriple background)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Canvas size: width and height must be at least 1");
    return OnCanvas(TrueColor(image), width, height, background);
}

Bitmap Resample(const Bitmap& image, int width, int height, ResampleFilter filter, Progress* progress)
{
    RequireImage(image, "Resample");
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Resample: width and height must be at least 1");
    if (filter == ResampleFilter::None) {
        Bitmap out(width, height);
        PasteStretched(out, Selection::Rectangle(0, 0, width - 1, height - 1), TrueColor(image), false);
        return out;
    }
    static constexpr Magick::FilterTypes kFilters[] = {
        Magick::PointFilter,     Magick::TriangleFilter, Magick::HermiteFilter, Magick::QuadraticFilter,
        Magick::SplineFilter,    Magick::LanczosFilter,  Magick::MitchellFilter,
    };
    return WithMagick(image, progress, [&](Magick::Image& m) {
        m.filterType(kFilters[static_cast<int>(filter)]);
        Magick::Geometry size(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
        size.aspect(true);  // exactly this size, not within it
        m.resize(size);
    });
}

Histogram ComputeHistogram(const Bitmap& source)
{
    Histogram h;
    const Bitmap image = TrueColor(source);
    for (int y = 0; y < image.Height(); ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        for (int x = 0; x < image.Width(); ++x) {
            ++h.red[row[x].rgbtRed];
            ++h.green[row[x].rgbtGreen];
            ++h.blue[row[x].rgbtBlue];
            ++h.gray[GrayOf(row[x])];
        }
    }
    return h;
}

std::uint64_t CountColors(const Bitmap& image, const BoxRect* rect)
{
    BoxRect r{0, 0, image.Width() - 1, image.Height() - 1};
    if (rect)
        r = BoxRect{std::max(rect->x1, 0), std::max(rect->y1, 0), std::min(rect->x2, r.x2), std::min(rect->y2, r.y2)};
    if (r.IsEmpty())
        return 0;
    if (image.Format() == PixelFormat::Mono1) {
        bool seen[2] = {false, false};
        for (int y = r.y1; y <= r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x)
                seen[MonoBit(image, x, y)] = true;
        return std::uint64_t(seen[0]) + std::uint64_t(seen[1]);
    }
    std::vector<std::uint64_t> used((1u << 24) / 64, 0);
    std::uint64_t count = 0;
    for (int y = r.y1; y <= r.y2; ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        for (int x = r.x1; x <= r.x2; ++x) {
            const std::uint32_t c = (std::uint32_t(row[x].rgbtRed) << 16) | (std::uint32_t(row[x].rgbtGreen) << 8) |
                                    row[x].rgbtBlue;
            std::uint64_t& word = used[c >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (c & 63);
            count += (word & bit) == 0;
            word |= bit;
        }
    }
    return count;
}

Bitmap ReduceColors(const Bitmap& image, int colors, Progress* progress)
{
    RequireImage(image, "Reduce colors");
    if (colors < 3)
        return OrderedDitherBW(image);
    if (colors > MaxReducedColors)
        return image;
    return WithMagick(image, progress, [&](Magick::Image& m) {
        m.quantizeColors(static_cast<std::size_t>(colors));
        m.quantizeDither(false);
        m.quantize();
    });
}

Bitmap ThresholdBW(const Bitmap& image, int threshold)
{
    RequireImage(image, "Convert to black and white");
    const int t = threshold == AutoThreshold ? MeanGray(image) : threshold;
    return ToBlackAndWhite(image, [t](int, int, int grey) { return grey > t; });
}

int MeanGray(const Bitmap& source)
{
    const Bitmap image = TrueColor(source);
    std::uint64_t r = 0, g = 0, b = 0;
    for (int y = 0; y < image.Height(); ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        for (int x = 0; x < image.Width(); ++x) {
            r += row[x].rgbtRed;
            g += row[x].rgbtGreen;
            b += row[x].rgbtBlue;
        }
    }
    const std::uint64_t n = std::uint64_t(image.Width()) * std::uint64_t(image.Height());
    if (n == 0)
        return 0;
    // 299 R̄ + 587 Ḡ + 114 B̄ over 1000, rounded once, halves to even.
    const long double mean = (299.0L * r + 587.0L * g + 114.0L * b) / (1000.0L * n);
    return static_cast<int>(std::nearbyint(mean));
}

Bitmap OrderedDitherBW(const Bitmap& image)
{
    RequireImage(image, "Ordered dither");
    static constexpr std::uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
    };
    // grey > 4 (m + 1/2)  <=>  grey > 4 m + 2 for whole numbers
    return ToBlackAndWhite(image, [](int x, int y, int grey) { return grey > 4 * kBayer[y & 7][x & 7] + 2; });
}

std::array<Bitmap, 3> SplitChannels(const Bitmap& source, ChannelSpace space)
{
    RequireImage(source, "Split channels");
    const Bitmap image = TrueColor(source);
    const int w = image.Width(), h = image.Height();
    std::array<Bitmap, 3> out{Bitmap(w, h), Bitmap(w, h), Bitmap(w, h)};
    auto grey = [](int v) { return TRGBTriple{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; };
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = row[x].rgbtRed, g = row[x].rgbtGreen, b = row[x].rgbtBlue;
            int c0 = r, c1 = g, c2 = b;
            if (space == ChannelSpace::HSV) {
                const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
                double hue = 0;  // degrees
                if (d > 0) {
                    if (max == r)
                        hue = 60.0 * (g - b) / d;
                    else if (max == g)
                        hue = 60.0 * (b - r) / d + 120.0;
                    else
                        hue = 60.0 * (r - g) / d + 240.0;
                    if (hue < 0)
                        hue += 360.0;
                }
                c0 = static_cast<int>(std::nearbyint(hue * 255.0 / 360.0));
                c1 = max == 0 ? 0 : DivideRounded(255 * d, max);
                c2 = max;
            }
            out[0].SetPixel(x, y, grey(c0));
            out[1].SetPixel(x, y, grey(c1));
            out[2].SetPixel(x, y, grey(c2));
        }
    }
    return out;
}

void ForRows(int rows, double costPerRow, Progress* progress, const std::function<void(int, int)>& work, int from,
             int to)
{
    RunRows(
        0, rows, PlanRows(0, rows, costPerRow), [&](std::int32_t begin, std::int32_t end) { work(begin, end); },
        [&](std::int32_t firstUntaken) {
            if (!progress)
                return;
            if (progress->StopRequested())
                throw EAbort();
            progress->Report(from + static_cast<int>((to - from) * static_cast<long long>(firstUntaken) / std::max(rows, 1)));
        });
}

} // namespace vireo::imageops
