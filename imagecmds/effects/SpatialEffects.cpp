// The effects that look at a pixel's neighbours or move pixels: the user's convolution, relief
// shading, the lens, the waves, the morphological filters and the unsharp mask. Pixels beyond
// the border repeat the outermost ones, except where the wave's edge mode says otherwise.
#include "EffectsInternal.h"

#include "ImageOpsSupport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vireo::effects::detail {

namespace {

int ClampIndex(int i, int n) { return std::clamp(i, 0, n - 1); }

// Mirrors an index into 0..n-1 (…, 2, 1, 0, 0, 1, 2, …).
int Reflect(int i, int n)
{
    const int period = 2 * n;
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - 1 - i;
}

// The colour at (sx, sy), bilinear between the four nearest pixels; `index` maps indices
// outside the image inside it.
template <class Index>
TRGBTriple Bilinear(const Bitmap& src, double sx, double sy, Index index)
{
    const double fx = std::floor(sx), fy = std::floor(sy);
    const double ax = sx - fx, ay = sy - fy;
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int w = src.Width(), h = src.Height();
    const TRGBTriple p00 = Row(src, index(y0, h))[index(x0, w)];
    const TRGBTriple p10 = Row(src, index(y0, h))[index(x0 + 1, w)];
    const TRGBTriple p01 = Row(src, index(y0 + 1, h))[index(x0, w)];
    const TRGBTriple p11 = Row(src, index(y0 + 1, h))[index(x0 + 1, w)];
    auto mix = [&](std::uint8_t TRGBTriple::*c) {
        const double top = p00.*c + (p10.*c - p00.*c) * ax;
        const double bottom = p01.*c + (p11.*c - p01.*c) * ax;
        return Level(top + (bottom - top) * ay);
    };
    return MakeRGB(mix(&TRGBTriple::rgbtRed), mix(&TRGBTriple::rgbtGreen), mix(&TRGBTriple::rgbtBlue));
}

// Moves pixels: each target pixel takes the source colour at `from(x, y, sx, sy)`; where it
// returns false the pixel keeps its own colour.
template <class From, class Index>
void Displace(Bitmap& image, Progress* progress, From from, Index index)
{
    const Bitmap src = image;
    for (int y = 0; y < image.Height(); ++y) {
        RowDone(progress, y, image.Height());
        TRGBTriple* row = Row(image, y);
        for (int x = 0; x < image.Width(); ++x) {
            double sx = x, sy = y;
            if (from(x, y, sx, sy))
                row[x] = Bilinear(src, sx, sy, index);
        }
    }
}

// Grey level 0..1 of every pixel.
std::vector<float> Heights(const Bitmap& image)
{
    std::vector<float> h(std::size_t(image.Width()) * std::size_t(image.Height()));
    for (int y = 0; y < image.Height(); ++y) {
        const TRGBTriple* row = Row(image, y);
        for (int x = 0; x < image.Width(); ++x)
            h[std::size_t(y) * std::size_t(image.Width()) + std::size_t(x)] =
                float((0.299 * row[x].rgbtRed + 0.587 * row[x].rgbtGreen + 0.114 * row[x].rgbtBlue) / 255.0);
    }
    return h;
}

// Minimum (erode) or maximum (dilate) of each channel over a square window of radius r,
// one direction at a time.
void Extremum(Bitmap& image, int r, bool maximum)
{
    if (r <= 0)
        return;
    const int w = image.Width(), h = image.Height();
    auto pick = [maximum](std::uint8_t a, std::uint8_t b) { return maximum ? std::max(a, b) : std::min(a, b); };
    auto pass = [&](bool horizontal) {
        const Bitmap src = image;
        for (int y = 0; y < h; ++y) {
            TRGBTriple* row = Row(image, y);
            for (int x = 0; x < w; ++x) {
                TRGBTriple m = horizontal ? Row(src, y)[ClampIndex(x - r, w)] : Row(src, ClampIndex(y - r, h))[x];
                for (int k = -r + 1; k <= r; ++k) {
                    const TRGBTriple p = horizontal ? Row(src, y)[ClampIndex(x + k, w)] : Row(src, ClampIndex(y + k, h))[x];
                    m.rgbtRed = pick(m.rgbtRed, p.rgbtRed);
                    m.rgbtGreen = pick(m.rgbtGreen, p.rgbtGreen);
                    m.rgbtBlue = pick(m.rgbtBlue, p.rgbtBlue);
                }
                row[x] = m;
            }
        }
    };
    pass(true);
    pass(false);
}

} // namespace

void UserFilter(Bitmap& image, const EffectSettings& s, double, Progress* progress)
{
    // Each channel becomes round(sum of weight x neighbour / divisor) + bias, halves to even,
    // clamped to 0..255. Weights of 0 are skipped.
    const Kernel& k = s.kernel;
    const int divisor = static_cast<int>(s.Value("divisor"));
    const int bias = static_cast<int>(s.Value("bias"));
    const int r = k.size / 2, w = image.Width(), h = image.Height();
    struct Tap {
        int dx, dy, weight;
    };
    std::vector<Tap> taps;
    for (int ky = 0; ky < k.size; ++ky)
        for (int kx = 0; kx < k.size; ++kx)
            if (k.At(ky, kx) != 0)
                taps.push_back({kx - r, ky - r, k.At(ky, kx)});
    const Bitmap src = image;
    std::vector<int> columns(std::size_t(w + 2 * r));
    for (int x = -r; x < w + r; ++x)
        columns[std::size_t(x + r)] = ClampIndex(x, w);
    std::vector<const TRGBTriple*> rows(std::size_t(k.size));
    for (int y = 0; y < h; ++y) {
        RowDone(progress, y, h);
        for (int d = -r; d <= r; ++d)
            rows[std::size_t(d + r)] = Row(src, ClampIndex(y + d, h));
        TRGBTriple* out = Row(image, y);
        for (int x = 0; x < w; ++x) {
            int red = 0, green = 0, blue = 0;
            for (const Tap& t : taps) {
                const TRGBTriple p = rows[std::size_t(t.dy + r)][columns[std::size_t(x + t.dx + r)]];
                red += t.weight * p.rgbtRed;
                green += t.weight * p.rgbtGreen;
                blue += t.weight * p.rgbtBlue;
            }
            auto level = [&](int sum) { return Level(std::nearbyint(double(sum) / divisor) + bias); };
            out[x] = MakeRGB(level(red), level(green), level(blue));
        }
    }
}

void BumpMap(Bitmap& image, const EffectSettings& s, double scale, Progress* progress)
{
    // The grey image is a height field; each pixel is lit by a distant light from `azimuth`
    // (degrees, counter-clockwise from the right) at `elevation`, and its colour scaled by the
    // light on its slope over the light on flat ground, so flat areas keep their colour.
    const double az = s.Value("azimuth") * std::numbers::pi / 180;
    const double el = s.Value("elevation") * std::numbers::pi / 180;
    const double depth = Scaled(s, "depth", scale);  // slopes steepen as the image shrinks
    const double lx = std::cos(az) * std::cos(el), ly = -std::sin(az) * std::cos(el), lz = std::sin(el);
    const int w = image.Width(), h = image.Height();
    const std::vector<float> height = Heights(image);
    auto at = [&](int x, int y) { return double(height[std::size_t(ClampIndex(y, h)) * std::size_t(w) + std::size_t(ClampIndex(x, w))]); };
    for (int y = 0; y < h; ++y) {
        RowDone(progress, y, h);
        TRGBTriple* row = Row(image, y);
        for (int x = 0; x < w; ++x) {
            // Sobel slopes, a quarter of the weights so a step of 1 over one pixel gives 1.
            const double gx = (at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                               2 * at(x - 1, y) - at(x - 1, y + 1)) / 8;
            const double gy = (at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                               2 * at(x, y - 1) - at(x + 1, y - 1)) / 8;
            const double nx = -gx * depth, ny = -gy * depth;
            const double light = std::max(0.0, nx * lx + ny * ly + lz) / std::sqrt(nx * nx + ny * ny + 1) / lz;
            row[x] = MakeRGB(Level(row[x].rgbtRed * light), Level(row[x].rgbtGreen * light),
                             Level(row[x].rgbtBlue * light));
        }
    }
}

void Lens(Bitmap& image, const EffectSettings& s, double, Progress* progress)
{
    // A glass half-sphere on the image: inside it a point at distance d from the centre shows
    // the point at d (1 - (1 - 1/n) sqrt(1 - (d/R)^2)), n the refraction. The centre is
    // magnified n times, the rim not at all; n = 1 is plain glass.
    const double w = image.Width(), h = image.Height();
    const double cx = s.Value("x") / 100 * (w - 1), cy = s.Value("y") / 100 * (h - 1);
    const double radius = s.Value("radius") / 100 * std::min(w, h) / 2;
    const double bend = 1 - 1 / s.Value("refraction");
    Displace(
        image, progress,
        [&](int x, int y, double& sx, double& sy) {
            const double dx = x - cx, dy = y - cy;
            const double t2 = (dx * dx + dy * dy) / (radius * radius);
            if (t2 >= 1)
                return false;
            const double k = 1 - bend * std::sqrt(1 - t2);
            sx = cx + dx * k;
            sy = cy + dy * k;
            return true;
        },
        ClampIndex);
}

void Wave(Bitmap& image, const EffectSettings& s, double scale, Progress* progress)
{
    // Circular ripples about the centre: every pixel shows the point moved along its radius by
    // amplitude x sin(2 pi d / wavelength + phase). Reflective edges mirror what falls outside;
    // transparent ones let the pixel keep its own colour.
    const double amplitude = Scaled(s, "amplitude", scale);
    const double wavelength = std::max(Scaled(s, "wavelength", scale), 1.0);
    const double phase = s.Value("phase") * std::numbers::pi / 180;
    const bool transparent = s.Value("edges") == 1;
    const double w = image.Width(), h = image.Height();
    const double cx = (w - 1) / 2, cy = (h - 1) / 2;
    Displace(
        image, progress,
        [&](int x, int y, double& sx, double& sy) {
            const double dx = x - cx, dy = y - cy, d = std::hypot(dx, dy);
            if (d == 0)
                return false;
            const double shift = amplitude * std::sin(2 * std::numbers::pi * d / wavelength + phase);
            sx = x + dx / d * shift;
            sy = y + dy / d * shift;
            return !transparent || (sx >= 0 && sy >= 0 && sx <= w - 1 && sy <= h - 1);
        },
        Reflect);
}

void Morph(Bitmap& image, const EffectSettings& s, double scale, Progress* progress)
{
    // Erode takes each channel's minimum over the window, dilate the maximum; open is erode
    // then dilate, close the reverse. A reduced preview uses the nearest odd window.
    const int size = std::max(1, 2 * static_cast<int>(std::lround((Scaled(s, "size", scale) - 1) / 2)) + 1);
    const int r = size / 2;
    const int op = static_cast<int>(s.Value("operation"));
    RowDone(progress, 0, 2);
    const bool firstMax = op == 1 || op == 3;
    Extremum(image, r, firstMax);
    RowDone(progress, 16, 32);
    if (op >= 2)
        Extremum(image, r, !firstMax);
}

void Sharpen(Bitmap& image, const EffectSettings& s, double scale, Progress* progress)
{
    // The image library's unsharp mask: the Gaussian blur of standard deviation `radius` is
    // subtracted and amount/100 of the difference added back.
    const double sigma = std::max(Scaled(s, "radius", scale), 0.1);
    const double amount = s.Value("amount") / 100;
    image = imageops::WithMagick(image, progress, [&](Magick::Image& m) { m.unsharpmask(0, sigma, amount, 0); });
}

} // namespace vireo::effects::detail
