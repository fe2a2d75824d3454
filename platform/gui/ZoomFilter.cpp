/*
 * Resamples a 24-bit image area to a given output size with a separable filter. MakeTaps works
 * out, once for each output column and once for each output row, which source pixels contribute
 * and with what normalised weights. ResampleArea applies the column taps along each source row it
 * needs, writing into a float buffer, and then applies the row taps down that buffer. When
 * shrinking, the kernel is widened by the scale so that every source pixel is covered, and reads
 * past the edges are clamped to the edge pixels.
 */
#include "ZoomFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vireo {

namespace {

// Normalised sinc, sin(pi x) / (pi x); x = 0 is handled on its own and returns the limit 1 instead
// of 0 / 0.
double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Weights of one output coordinate: the first source index and the normalised weights.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Output pixel d samples the source at start + (d + 0.5) * scale. E.g. length 100 onto 50 outputs
// with Triangle gives scale 2 and support 2, and d = 0 is centred at start + 1; with start 0 the
// taps run from -1 to 3 with weights 0.25, 0.75, 0.75, 0.25 and 0, before division by their sum of
// 2. The first tap may lie outside 0 to inSize - 1, and ResampleArea clamps it.
std::vector<Taps> MakeTaps(double start, double length, int outSize, int inSize, ZoomFilter filter)
{
    std::vector<Taps> taps(static_cast<std::size_t>(outSize));
    const double scale = length / outSize;  // source pixels per output pixel
    // The kernel is stretched only when shrinking (scale above 1); enlarging keeps it at one
    // source pixel per unit.
    const double stretch = std::max(1.0, scale);
    const double support = ZoomFilterSupport(filter) * stretch;
    for (int d = 0; d < outSize; ++d) {
        const double centre = start + (d + 0.5) * scale;
        Taps& t = taps[std::size_t(d)];
        if (filter == ZoomFilter::None) {
            // Nearest pixel: the one containing the sample centre, kept within the image.
            t.first = std::clamp(static_cast<int>(std::floor(centre)), 0, inSize - 1);
            t.weights = {1.0f};
            continue;
        }
        const int lo = static_cast<int>(std::floor(centre - support));
        const int hi = static_cast<int>(std::ceil(centre + support));
        t.first = lo;
        double sum = 0;
        std::vector<double> w;
        w.reserve(std::size_t(hi - lo + 1));
        for (int s = lo; s <= hi; ++s) {
            // The distance from the sample centre to the centre of source pixel s, divided by the
            // stretch so that the kernel keeps its shape.
            const double v = ZoomFilterWeight(filter, (s + 0.5 - centre) / stretch);
            w.push_back(v);
            sum += v;
        }
        if (sum == 0.0) {  // cannot happen for these kernels, but never divide by zero
            t.first = std::clamp(static_cast<int>(std::floor(centre)), 0, inSize - 1);
            t.weights = {1.0f};
            continue;
        }
        // Dividing by the sum makes the weights add up to 1, so flat areas keep their value even
        // where the sampled taps of a kernel do not sum to 1 on their own.
        t.weights.resize(w.size());
        for (std::size_t i = 0; i < w.size(); ++i)
            t.weights[i] = static_cast<float>(w[i] / sum);
    }
    return taps;
}

} // namespace

double ZoomFilterSupport(ZoomFilter filter)
{
    switch (filter) {
    case ZoomFilter::None: return 0.5;
    case ZoomFilter::Triangle: return 1.0;
    case ZoomFilter::Hermite: return 1.0;
    case ZoomFilter::Bell: return 1.5;
    case ZoomFilter::BSpline: return 2.0;
    case ZoomFilter::Lanczos3: return 3.0;
    case ZoomFilter::Mitchell: return 2.0;
    }
    return 1.0;
}

double ZoomFilterWeight(ZoomFilter filter, double x)
{
    // Every kernel is symmetric, so only the distance matters.
    x = std::fabs(x);
    switch (filter) {
    case ZoomFilter::None: return x < 0.5 ? 1.0 : 0.0;
    case ZoomFilter::Triangle: return x < 1.0 ? 1.0 - x : 0.0;
    case ZoomFilter::Hermite: return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
    case ZoomFilter::Bell:
        if (x < 0.5)
            return 0.75 - x * x;
        if (x < 1.5)
            return 0.5 * (x - 1.5) * (x - 1.5);
        return 0.0;
    case ZoomFilter::BSpline:
        if (x < 1.0)
            return 0.5 * x * x * x - x * x + 2.0 / 3.0;
        if (x < 2.0) {
            const double t = 2.0 - x;
            return t * t * t / 6.0;
        }
        return 0.0;
    case ZoomFilter::Lanczos3: return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
    case ZoomFilter::Mitchell: {
        // A Mitchell–Netravali cubic with B = C = 1/3; its value at 0 is (6 - 2B) / 6 = 8/9.
        constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
        if (x < 1.0)
            return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6.0;
        if (x < 2.0)
            return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) /
                   6.0;
        return 0.0;
    }
    }
    return 0.0;
}

Bitmap ResampleArea(const Bitmap& source, double sx, double sy, double sw, double sh, int dw, int dh, ZoomFilter filter)
{
    // When there is nothing to sample or the source is not Bgr24, the result is a bitmap of the
    // requested size (negative sizes taken as 0) that is not resampled from the source.
    if (dw <= 0 || dh <= 0 || source.IsEmpty() || source.Format() != PixelFormat::Bgr24 || sw <= 0 || sh <= 0)
        return Bitmap(std::max(dw, 0), std::max(dh, 0));
    const int w = source.Width(), h = source.Height();
    const std::vector<Taps> xt = MakeTaps(sx, sw, dw, w, filter);
    const std::vector<Taps> yt = MakeTaps(sy, sh, dh, h, filter);

    // Source rows the vertical pass will read.
    int rowLo = h, rowHi = -1;
    // Only the rows the taps reach are filtered horizontally, so showing a small part of a large
    // image does not process its whole height. Clamping here matches the clamping in the vertical
    // pass, which keeps s - rowLo within 0 to rows - 1.
    for (const Taps& t : yt) {
        rowLo = std::min(rowLo, std::clamp(t.first, 0, h - 1));
        rowHi = std::max(rowHi, std::clamp(t.first + int(t.weights.size()) - 1, 0, h - 1));
    }
    const int rows = rowHi - rowLo + 1;

    // Horizontal pass: those rows at the output width, three floats per pixel.
    std::vector<float> mid(std::size_t(rows) * std::size_t(dw) * 3);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* line = source.ScanLine(rowLo + r);
        float* out = &mid[std::size_t(r) * std::size_t(dw) * 3];
        for (int d = 0; d < dw; ++d) {
            const Taps& t = xt[std::size_t(d)];
            float b = 0, g = 0, rr = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const int s = std::clamp(t.first + int(k), 0, w - 1);
                const std::uint8_t* p = line + std::size_t(s) * 3;
                // Bgr24 layout: byte 0 is blue, byte 1 green and byte 2 red.
                b += t.weights[k] * p[0];
                g += t.weights[k] * p[1];
                rr += t.weights[k] * p[2];
            }
            out[std::size_t(d) * 3] = b;
            out[std::size_t(d) * 3 + 1] = g;
            out[std::size_t(d) * 3 + 2] = rr;
        }
    }

    Bitmap result(dw, dh);
    // Kernels with negative lobes (Lanczos3, Mitchell) can overshoot the range 0 to 255, so values
    // are rounded and then clamped.
    const auto toByte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < dh; ++y) {
        const Taps& t = yt[std::size_t(y)];
        std::uint8_t* line = result.ScanLine(y);
        for (int d = 0; d < dw; ++d) {
            float c[3] = {0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const int s = std::clamp(t.first + int(k), 0, h - 1) - rowLo;
                const float* p = &mid[(std::size_t(s) * std::size_t(dw) + std::size_t(d)) * 3];
                c[0] += t.weights[k] * p[0];
                c[1] += t.weights[k] * p[1];
                c[2] += t.weights[k] * p[2];
            }
            line[std::size_t(d) * 3] = toByte(c[0]);
            line[std::size_t(d) * 3 + 1] = toByte(c[1]);
            line[std::size_t(d) * 3 + 2] = toByte(c[2]);
        }
    }
    return result;
}

} // namespace vireo
