// The effects that look at a pixel's neighbours or move pixels: the user's convolution, relief
// shading, the lens, the waves, the morphological filters and the unsharp mask. Pixels beyond
// the border repeat the outermost ones, except where the wave's edge mode says otherwise.
//
// The neighbourhood filters work on a row's channel values as the bitmap interleaves them, so
// that "the pixel c to the right" is the value 3c further on and every inner loop runs over
// one contiguous row: the compiler turns them into vector instructions. Rows go to the
// engine's threads; each output row depends on the source alone, so the result is the same
// whatever the number of threads.
#include "EffectsInternal.h"

#include "ImageOpsSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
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
    imageops::ForRows(image.Height(), 80.0 * image.Width(), progress, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            TRGBTriple* row = Row(image, y);
            for (int x = 0; x < image.Width(); ++x) {
                double sx = x, sy = y;
                if (from(x, y, sx, sy))
                    row[x] = Bilinear(src, sx, sy, index);
            }
        }
    });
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

// Row y of the source (clamped into the image) with r pixels on either side repeating the
// outermost ones: 3 (w + 2r) channel values as T.
template <class T>
void PaddedRow(const Bitmap& src, int y, int r, T* out)
{
    const int w = src.Width();
    const std::uint8_t* row = src.ScanLine(ClampIndex(y, src.Height()));
    for (int x = 0; x < r; ++x)
        for (int k = 0; k < 3; ++k) {
            out[3 * x + k] = row[k];
            out[3 * (w + r + x) + k] = row[3 * (w - 1) + k];
        }
    std::copy(row, row + 3 * w, out + 3 * r);
}

// The same for a row already in T, without the row lookup.
template <class T>
void PadInPlace(T* row, int w, int r)
{
    // row holds the w pixels at 3r; the margins are filled from them.
    for (int x = 0; x < r; ++x)
        for (int k = 0; k < 3; ++k) {
            row[3 * x + k] = row[3 * r + k];
            row[3 * (w + r + x) + k] = row[3 * (w + r - 1) + k];
        }
}

// n / divisor rounded to the nearest whole number, halves to even, for |n| up to `limit`
// (below 2^24), in integer steps: a multiplication by a fixed-point reciprocal gives the
// exact floor (the reciprocal's error stays below one step while n + offset < 2^25 and the
// divisor <= 2^14), the remainder decides the rounding.
class RoundedQuotient {
public:
    RoundedQuotient(int divisor, int limit)
        : d_(divisor), whole_(limit / divisor + 1), offset_(whole_ * divisor),
          reciprocal_(((std::uint64_t(1) << Shift) / std::uint64_t(divisor)) + 1)
    {
    }
    [[nodiscard]] int operator()(int n) const
    {
        if (d_ == 1)
            return n;
        const auto u = static_cast<std::uint64_t>(n + offset_);  // positive, a multiple of d_ above n
        const int q = static_cast<int>((u * reciprocal_) >> Shift);
        const int twice = 2 * (static_cast<int>(u) - q * d_);
        const int quotient = q - whole_;
        return quotient + ((twice > d_ || (twice == d_ && (quotient & 1))) ? 1 : 0);
    }

private:
    static constexpr int Shift = 39;
    int d_, whole_, offset_;
    std::uint64_t reciprocal_;
};

// Integer factors with weight(r, c) = column[r] x row[c], when the kernel has them (a blur,
// a box, a Gaussian): the filter then takes 2n instead of n^2 steps per value, with the
// same sums.
bool Factorise(const Kernel& k, std::array<int, MaxKernelSize>& column, std::array<int, MaxKernelSize>& row)
{
    int r0 = -1;
    for (int r = 0; r < k.size && r0 < 0; ++r)
        for (int c = 0; c < k.size; ++c)
            if (k.At(r, c) != 0) {
                r0 = r;
                break;
            }
    if (r0 < 0)
        return false;
    int g = 0;
    for (int c = 0; c < k.size; ++c)
        g = std::gcd(g, k.At(r0, c));
    int c0 = -1;
    for (int c = 0; c < k.size; ++c) {
        row[std::size_t(c)] = k.At(r0, c) / g;  // with gcd 1, every column factor is whole
        if (c0 < 0 && row[std::size_t(c)] != 0)
            c0 = c;
    }
    for (int r = 0; r < k.size; ++r) {
        if (k.At(r, c0) % row[std::size_t(c0)] != 0)
            return false;
        column[std::size_t(r)] = k.At(r, c0) / row[std::size_t(c0)];
        for (int c = 0; c < k.size; ++c)
            if (column[std::size_t(r)] * row[std::size_t(c)] != k.At(r, c))
                return false;
    }
    return true;
}

// The minimum (erode) or maximum (dilate) of each channel over a square window of radius r:
// along the rows, then down the columns (the window is separable). Along a row, windows of
// 2, 4, 8 ... pixels are built by pairing, and the window of 2r + 1 is two overlapping ones
// of them; down the columns, the 2r + 1 rows are compared in turn.
template <bool Maximum>
void Extremum(Bitmap& image, int r, Progress* progress, int from, int to)
{
    if (r <= 0)
        return;
    const int w = image.Width(), h = image.Height(), n = 2 * r + 1;
    const std::size_t padded = std::size_t(3) * std::size_t(w + 2 * r);
    auto pick = [](std::uint8_t a, std::uint8_t b) { return Maximum ? std::max(a, b) : std::min(a, b); };
    Bitmap along(w, h);
    imageops::ForRows(h, 3.0 * w * 6, progress, [&](int y0, int y1) {
        std::vector<std::uint8_t> a(padded), b(padded);
        for (int y = y0; y < y1; ++y) {
            PaddedRow(image, y, r, a.data());
            int span = 1;  // a[i] is the extremum of the `span` pixels from i on
            for (; 2 * span <= n; span *= 2) {
                const std::size_t count = padded - std::size_t(3 * span);
                const std::uint8_t* __restrict in = a.data();
                std::uint8_t* __restrict out = b.data();
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = pick(in[i], in[i + std::size_t(3 * span)]);
                a.swap(b);
            }
            const std::size_t rest = std::size_t(3 * (n - span)), values = std::size_t(3 * w);
            std::uint8_t* __restrict out = along.ScanLine(y);
            const std::uint8_t* __restrict in = a.data();
            for (std::size_t i = 0; i < values; ++i)
                out[i] = pick(in[i], in[i + rest]);
        }
    }, from, (from + to) / 2);
    imageops::ForRows(h, 3.0 * w * n, progress, [&](int y0, int y1) {
        const std::size_t values = std::size_t(3 * w);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* __restrict out = image.ScanLine(y);
            std::copy_n(along.ScanLine(ClampIndex(y - r, h)), values, out);
            for (int d = -r + 1; d <= r; ++d) {
                const std::uint8_t* __restrict in = along.ScanLine(ClampIndex(y + d, h));
                for (std::size_t i = 0; i < values; ++i)
                    out[i] = pick(out[i], in[i]);
            }
        }
    }, (from + to) / 2, to);
}

} // namespace

void UserFilter(Bitmap& image, const EffectSettings& s, double, Progress* progress)
{
    // Each channel becomes round(sum of weight x neighbour / divisor) + bias, halves to even,
    // clamped to 0..255. All in whole numbers: the sums are exact, so the separable form of a
    // kernel that has one gives the same pixels as the full one.
    const Kernel& k = s.kernel;
    const int divisor = static_cast<int>(s.Value("divisor"));
    const int bias = static_cast<int>(s.Value("bias"));
    const int r = k.size / 2, n = k.size, w = image.Width(), h = image.Height();
    const RoundedQuotient quotient(divisor, MaxKernelSize * MaxKernelSize * KernelWeightLimit * 255);
    std::array<int, MaxKernelSize> column{}, across{};
    const bool separable = Factorise(k, column, across);
    const std::size_t values = std::size_t(3) * std::size_t(w), padded = std::size_t(3) * std::size_t(w + 2 * r);
    const Bitmap src = image;
    imageops::ForRows(h, 3.0 * w * (separable ? 2 * n : n * n), progress, [&](int y0, int y1) {
        std::vector<int> line(padded), sum(values);
        for (int y = y0; y < y1; ++y) {
            std::fill(sum.begin(), sum.end(), 0);
            if (separable) {
                // Down the column first, into the padded line; then along it.
                int* __restrict v = line.data() + 3 * r;
                std::fill_n(v, values, 0);
                for (int d = 0; d < n; ++d) {
                    const int f = column[std::size_t(d)];
                    const std::uint8_t* __restrict in = src.ScanLine(ClampIndex(y + d - r, h));
                    if (f != 0)
                        for (std::size_t i = 0; i < values; ++i)
                            v[i] += f * in[i];
                }
                PadInPlace(line.data(), w, r);
                for (int c = 0; c < n; ++c) {
                    const int f = across[std::size_t(c)];
                    const int* __restrict in = line.data() + 3 * c;
                    int* __restrict out = sum.data();
                    if (f != 0)
                        for (std::size_t i = 0; i < values; ++i)
                            out[i] += f * in[i];
                }
            } else {
                for (int d = 0; d < n; ++d) {
                    PaddedRow(src, y + d - r, r, line.data());
                    for (int c = 0; c < n; ++c) {
                        const int f = k.At(d, c);
                        const int* __restrict in = line.data() + 3 * c;
                        int* __restrict out = sum.data();
                        if (f != 0)
                            for (std::size_t i = 0; i < values; ++i)
                                out[i] += f * in[i];
                    }
                }
            }
            std::uint8_t* out = image.ScanLine(y);
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<std::uint8_t>(std::clamp(quotient(sum[i]) + bias, 0, 255));
        }
    });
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
    imageops::ForRows(h, 60.0 * w, progress, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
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
    });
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
            const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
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
    const bool firstMax = op == 1 || op == 3;
    const bool twice = op >= 2;
    (firstMax ? Extremum<true> : Extremum<false>)(image, r, progress, 0, twice ? 50 : 100);
    if (twice)
        (firstMax ? Extremum<false> : Extremum<true>)(image, r, progress, 50, 100);
}

void Sharpen(Bitmap& image, const EffectSettings& s, double scale, Progress* progress)
{
    // Unsharp mask: the Gaussian blur of standard deviation `radius` (its weights cut off at
    // three deviations and summed to 1) is subtracted and amount/100 of the difference added
    // back: v + amount (v - blur), rounded, halves to even. The blur is separable: down the
    // columns, then along the row, in single precision.
    const double sigma = std::max(Scaled(s, "radius", scale), 0.1);
    const float amount = static_cast<float>(s.Value("amount") / 100);
    const int r = effects::SharpenReach(sigma);
    const int n = 2 * r + 1, w = image.Width(), h = image.Height();
    std::vector<float> weights(static_cast<std::size_t>(n));
    double total = 0;
    for (int d = -r; d <= r; ++d)
        total += weights[std::size_t(d + r)] = static_cast<float>(std::exp(-d * d / (2 * sigma * sigma)));
    for (float& g : weights)
        g = static_cast<float>(g / total);
    const std::size_t values = std::size_t(3) * std::size_t(w), padded = std::size_t(3) * std::size_t(w + 2 * r);
    const Bitmap src = image;
    imageops::ForRows(h, 3.0 * w * 2 * n, progress, [&](int y0, int y1) {
        std::vector<float> line(padded), blur(values);
        for (int y = y0; y < y1; ++y) {
            float* __restrict v = line.data() + 3 * r;
            std::fill_n(v, values, 0.0f);
            for (int d = 0; d < n; ++d) {
                const float g = weights[std::size_t(d)];
                const std::uint8_t* __restrict in = src.ScanLine(ClampIndex(y + d - r, h));
                for (std::size_t i = 0; i < values; ++i)
                    v[i] += g * static_cast<float>(in[i]);
            }
            PadInPlace(line.data(), w, r);
            std::fill(blur.begin(), blur.end(), 0.0f);
            for (int c = 0; c < n; ++c) {
                const float g = weights[std::size_t(c)];
                const float* __restrict in = line.data() + 3 * c;
                float* __restrict out = blur.data();
                for (std::size_t i = 0; i < values; ++i)
                    out[i] += g * in[i];
            }
            const std::uint8_t* in = src.ScanLine(y);
            std::uint8_t* out = image.ScanLine(y);
            for (std::size_t i = 0; i < values; ++i) {
                const float value = in[i];
                out[i] = Level(value + amount * (value - blur[i]));
            }
        }
    });
}

} // namespace vireo::effects::detail

namespace vireo::effects {

int SharpenReach(double sigma) { return std::max(1, static_cast<int>(std::ceil(3 * sigma))); }

} // namespace vireo::effects
