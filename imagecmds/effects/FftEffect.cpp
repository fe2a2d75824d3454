// The FFT page: each channel goes through a real-to-complex transform of the image's own size,
// the chosen frequencies are removed, and the inverse transform gives the channel back.
// Frequencies are fractions of the sampling rate, -0.5 to 0.5 on each axis; the pass filters'
// radii are percentages of 0.5 (the highest frequency along an axis). The zero frequency (the
// mean level) is kept by every pass filter, so the picture keeps its brightness; only a
// marked area over the centre removes it.
#include "EffectsInternal.h"

#include "EngineHost.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace vireo::effects::detail {

namespace {

// FFTW's planner is not thread-safe; running a plan is.
std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
struct PlanFree {
    void operator()(fftw_plan_s* p) const
    {
        std::lock_guard guard(PlannerLock());
        fftw_destroy_plan(p);
    }
};
using PlanPtr = std::unique_ptr<fftw_plan_s, PlanFree>;

// The forward and inverse plans of one image size, with their buffers.
class Transform {
public:
    Transform(int w, int h) : w_(w), h_(h), cw_(w / 2 + 1)
    {
        real_.reset(static_cast<double*>(fftw_malloc(sizeof(double) * std::size_t(w) * std::size_t(h))));
        spectrum_.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(cw_) * std::size_t(h))));
        if (!real_ || !spectrum_)
            throw std::bad_alloc();
        std::lock_guard guard(PlannerLock());
        forward_.reset(fftw_plan_dft_r2c_2d(h, w, real_.get(), spectrum_.get(), FFTW_ESTIMATE));
        inverse_.reset(fftw_plan_dft_c2r_2d(h, w, spectrum_.get(), real_.get(), FFTW_ESTIMATE));
        if (!forward_ || !inverse_)
            throw std::runtime_error("FFT: no transform for this image size");
    }

    double* Real() { return real_.get(); }
    fftw_complex* Spectrum() { return spectrum_.get(); }
    void Forward() { fftw_execute(forward_.get()); }
    void Inverse() { fftw_execute(inverse_.get()); }
    [[nodiscard]] int SpectrumWidth() const { return cw_; }

    // The frequency (fx, fy) of spectrum cell (kx, ky).
    void Frequency(int kx, int ky, double& fx, double& fy) const
    {
        fx = double(kx) / w_;
        fy = double(ky <= h_ / 2 ? ky : ky - h_) / h_;
    }

private:
    int w_, h_, cw_;
    std::unique_ptr<double, FftwFree> real_;
    std::unique_ptr<fftw_complex, FftwFree> spectrum_;
    PlanPtr forward_, inverse_;
};

} // namespace

} // namespace vireo::effects::detail

namespace vireo::effects {

bool FrequencyKept(const EffectSettings& s, double fx, double fy)
{
    for (const SpectrumMark& m : s.marks) {
        const double r2 = m.radius * m.radius;
        const double a = fx - m.fx, b = fy - m.fy, c = fx + m.fx, d = fy + m.fy;
        if (a * a + b * b <= r2 || c * c + d * d <= r2)
            return false;
    }
    if (fx == 0 && fy == 0)
        return true;
    const double f = std::hypot(fx, fy) / 0.5 * 100;  // percent of the highest frequency
    const double r1 = s.Value("radius"), r2 = s.Value("outer");
    switch (static_cast<int>(s.Value("filter"))) {
    case 1: return f <= r1;
    case 2: return f >= r1;
    case 3: return f >= r1 && f <= r2;
    case 4: return f < r1 || f > r2;
    default: return true;
    }
}

} // namespace vireo::effects

namespace vireo::effects::detail {

void FFT(Bitmap& image, const EffectSettings& s, Progress* progress)
{
    const int w = image.Width(), h = image.Height();
    Transform t(w, h);
    const int cw = t.SpectrumWidth();
    std::vector<std::uint8_t> keep(std::size_t(cw) * std::size_t(h));
    for (int ky = 0; ky < h; ++ky)
        for (int kx = 0; kx < cw; ++kx) {
            double fx, fy;
            t.Frequency(kx, ky, fx, fy);
            keep[std::size_t(ky) * std::size_t(cw) + std::size_t(kx)] = FrequencyKept(s, fx, fy);
        }
    const double norm = double(w) * double(h);
    for (int c = 0; c < 3; ++c) {
        if (progress) {
            if (progress->StopRequested())
                throw EAbort();
            progress->Report(c * 33);
        }
        double* real = t.Real();
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < w; ++x)
                real[std::size_t(y) * std::size_t(w) + std::size_t(x)] = row[3 * x + c];
        }
        t.Forward();
        fftw_complex* f = t.Spectrum();
        for (std::size_t i = 0; i < keep.size(); ++i)
            if (!keep[i])
                f[i][0] = f[i][1] = 0;
        t.Inverse();
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < w; ++x)
                row[3 * x + c] = Level(real[std::size_t(y) * std::size_t(w) + std::size_t(x)] / norm);
        }
    }
}

} // namespace vireo::effects::detail

namespace vireo::effects {

Bitmap SpectrumImage(const Bitmap& source)
{
    const Bitmap image = imageops::TrueColor(source);
    const int w = image.Width(), h = image.Height();
    detail::Transform t(w, h);
    double* real = t.Real();
    for (int y = 0; y < h; ++y) {
        const TRGBTriple* row = detail::Row(image, y);
        for (int x = 0; x < w; ++x)
            real[std::size_t(y) * std::size_t(w) + std::size_t(x)] = imageops::GrayOf(row[x]);
    }
    t.Forward();
    const int cw = t.SpectrumWidth();
    const fftw_complex* f = t.Spectrum();
    // Cell (kx, ky) of the full spectrum, the left half from the mirror of the right.
    auto magnitude = [&](int kx, int ky) {
        if (kx >= cw) {
            kx = w - kx;
            ky = (h - ky) % h;
        }
        const fftw_complex& v = f[std::size_t(ky) * std::size_t(cw) + std::size_t(kx)];
        return std::log1p(std::hypot(v[0], v[1]));
    };
    std::vector<double> level(std::size_t(w) * std::size_t(h));
    double top = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Zero frequency in the middle of the picture.
            const int kx = (x - w / 2 + w) % w, ky = (y - h / 2 + h) % h;
            const double m = magnitude(kx, ky);
            level[std::size_t(y) * std::size_t(w) + std::size_t(x)] = m;
            top = std::max(top, m);
        }
    Bitmap out(w, h);
    for (int y = 0; y < h; ++y) {
        TRGBTriple* row = detail::Row(out, y);
        for (int x = 0; x < w; ++x) {
            const double v = top > 0 ? 255 * level[std::size_t(y) * std::size_t(w) + std::size_t(x)] / top : 0;
            const std::uint8_t g = detail::Level(v);
            row[x] = MakeRGB(g, g, g);
        }
    }
    return out;
}

} // namespace vireo::effects
