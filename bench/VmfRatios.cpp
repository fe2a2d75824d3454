// The vector median filter's kernels beside the literal filter of the test tree, on the
// same image: time per pixel, and how many times faster, on one thread and on two (or
// --threads), with the peak heap each kernel takes beyond the image; then the fast 3 x 3
// filters beside OpenCV's medianBlur where the benchmark was built with OpenCV. The general
// filter is also set beside a plain literal filter (VmfLiteral.h), built with the engine's
// options and with -O3 -march=native; before either is timed, both are checked to give the
// engine's image pixel for pixel (every row where that costs at most CheckDistances
// distances, otherwise rows spread over the image from the first to the last), and the
// benchmark stops if any pixel differs.
//
//   vmf_ratios [--size N] [--masks 1,2,5,10] [--norms 0,1,...] [--threads T] [--image file]
//              [--min-seconds S] [--clock wall|cpu]
//
// The literal filter costs (2n + 1)^4 distances per pixel whatever the image holds, so it is
// timed on a strip of the image just long enough to measure (at least --min-seconds), and
// its time per pixel is compared with the kernels' over the whole image. Each time is the
// least of the runs made within --min-seconds (at least one). `--clock cpu` times the
// literal filter and the one-thread kernels by the processor time of the calling thread,
// which other jobs on the machine disturb far less than the wall clock; the columns of
// several threads always use the wall clock. Printed as a Markdown table.
//
// The vector filter family (bvdf; ddf p 0.25, wvmf weight 3 and avmf threshold 30 under the
// first of --norms) follows the general filter's rows for the masks of --family-masks (default
// 1,2; "none" for none), beside its literal filter of the test tree, which it is first checked
// to equal pixel for pixel on a 32 x 24 corner of the image.
#include "BenchImages.h"
#include "VmfLiteral.h"
#include "HeadlessHost.h"
#include "HeapPeak.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "VectorMedian3x3Kernels.h"
#include "VectorFilterFamily.h"
#include "reference/ReferenceFamily.h"
#include "reference/ReferenceFilters.h"

#ifdef VIREO_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vireo;
using bench::Extended;
using bench::Photo;
using Clock = std::chrono::steady_clock;

std::vector<int> NumberList(const std::string& text)
{
    std::vector<int> v;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        v.push_back(std::stoi(item));
    return v;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool g_cpuClock = false;

// Processor time of the calling thread.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds that f takes: processor time of this thread when asked for and allowed (the work
// runs on this thread alone), otherwise wall time.
template <class F>
double Timed(bool cpuAllowed, F f)
{
    if (g_cpuClock && cpuAllowed) {
        const double start = ThreadSeconds();
        f();
        return ThreadSeconds() - start;
    }
    const auto start = Clock::now();
    f();
    return Seconds(start);
}

struct EngineResult {
    double perPixel;     // seconds
    std::size_t extra;   // peak heap beyond the image, bytes
};

// Seconds per pixel of the engine over the whole image: the least of the runs made within
// minSeconds, and the peak heap of the first run (after one on a small image, which makes
// the tables that the distances build once per program).
template <class Run>
EngineResult EnginePerPixel(const Bitmap& image, int threads, double minSeconds, Run run)
{
    SetEngineThreadCount(threads);
    {
        HeadlessHost small(Photo(16, 16));
        TImageEnProcColor engine(small);
        run(engine);
    }
    // The memory of the first run counts from an empty cache.
    ReleaseFast3x3Buffers();
    EngineResult result{1e99, 0};
    const auto start = Clock::now();
    bool first = true;
    do {
        HeadlessHost host(image);
        TImageEnProcColor engine(host);
        const test::HeapPeak peak;
        result.perPixel = std::min(result.perPixel, Timed(threads == 1, [&] { run(engine); }));
        if (first)
            result.extra = peak.Extra();
        first = false;
    } while (Seconds(start) < minSeconds);
    result.perPixel /= double(image.Width()) * image.Height();
    return result;
}

// Seconds per pixel of the literal filter, on a strip of growing length; the least of
// three runs of the strip that takes minSeconds / 3.
template <class Run>
double LiteralPerPixel(const Bitmap& image, double minSeconds, Run run)
{
    for (int pixels = 4;; pixels *= 4) {
        const int w = std::min(pixels, image.Width());
        const int h = std::min(std::max(1, pixels / image.Width()), image.Height());
        double s = Timed(true, [&] { run(w, h); });
        if (s >= minSeconds / 3 || (w == image.Width() && h == image.Height())) {
            for (int again = 0; again < 2; ++again)
                s = std::min(s, Timed(true, [&] { run(w, h); }));
            return s / (double(w) * h);
        }
    }
}

// The literal filters' check: rows of the image spread from the first to the last, as many
// as cost at most this many distances for one filter and one norm.
constexpr double CheckDistances = 5e8;

Extended ExtendedOf(const Bitmap& image, int n)
{
    Extended S;
    S.width = image.Width();
    S.height = image.Height();
    S.n = n;
    S.stride = S.width + 2 * n;
    S.pixels.assign(std::size_t(S.stride) * std::size_t(S.height + 2 * n), TRGBTriple{});
    for (int y = 0; y < S.height; ++y)
        for (int x = 0; x < S.width; ++x)
            S.pixels[std::size_t(y + n) * std::size_t(S.stride) + std::size_t(x + n)] = image.Pixel(x, y);
    return S;
}

std::vector<int> CheckRows(const Extended& S)
{
    const double w = 2 * S.n + 1;
    const int count = std::clamp(int(CheckDistances / (w * w * w * w * S.width)), std::min(2, S.height), S.height);
    std::vector<int> rows;
    for (int r = 0; r < count; ++r)
        rows.push_back(count == 1 ? 0 : int((long long)r * (S.height - 1) / (count - 1)));
    return rows;
}

// Pixels of the check rows where a literal filter's image differs from the engine's.
template <class Literal>
long DifferingPixels(const Extended& S, const Bitmap& engine, const std::vector<int>& rows, Literal literal)
{
    std::vector<TRGBTriple> out(std::size_t(S.width) * std::size_t(S.height));
    long differing = 0;
    for (int y : rows) {
        literal(0, S.width, y, y + 1, out.data());
        for (int x = 0; x < S.width; ++x)
            differing += out[std::size_t(y) * std::size_t(S.width) + std::size_t(x)] == engine.Pixel(x, y) ? 0 : 1;
    }
    return differing;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

std::string Time(double secondsPerPixel)
{
    char buf[32];
    const double us = secondsPerPixel * 1e6;
    std::snprintf(buf, sizeof buf, us >= 100 ? "%.0f" : us >= 1 ? "%.2f" : "%.4f", us);
    return buf;
}

std::string Times(double r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f×", r);
    return buf;
}

std::string Ratio(double r)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, r >= 100 ? "%.0f×" : "%.1f×", r);
    return buf;
}

} // namespace

int main(int argc, char** argv)
{
    const auto begun = Clock::now();
    int size = 512;
    std::vector<int> masks{1, 2, 5, 10};
    std::vector<int> norms{0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<int> familyMasks{1, 2};
    int threads = 2;
    double minSeconds = 0.2;
    std::string imageFile;
    for (int i = 1; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", opt.c_str());
            return 2;
        }
        const std::string val = argv[i + 1];
        if (opt == "--size")
            size = std::stoi(val);
        else if (opt == "--masks")
            masks = NumberList(val);
        else if (opt == "--norms")
            norms = NumberList(val);
        else if (opt == "--family-masks")
            familyMasks = val == "none" ? std::vector<int>{} : NumberList(val);
        else if (opt == "--threads")
            threads = std::stoi(val);
        else if (opt == "--min-seconds")
            minSeconds = std::stod(val);
        else if (opt == "--image")
            imageFile = val;
        else if (opt == "--clock" && (val == "wall" || val == "cpu"))
            g_cpuClock = val == "cpu";
        else {
            std::fprintf(stderr, "unknown option %s %s\n", opt.c_str(), val.c_str());
            return 2;
        }
    }
    const Bitmap image = imageFile.empty() ? Photo(size, size) : ImageFile::Load(imageFile);
    const double imageBytes = 3.0 * image.Width() * image.Height();
    std::printf("Image %d x %d (%s); times in microseconds per pixel, one pass, %s; %u processors; load "
                "average %s.\n\n",
                image.Width(), image.Height(), imageFile.empty() ? "gradients with noise" : imageFile.c_str(),
                g_cpuClock ? "one thread by processor time" : "wall clock", std::thread::hardware_concurrency(),
                LoadAverage().c_str());
    std::printf("| filter | n | norm | reference | plain | native | 1 thread | × reference | × plain | × native | "
                "%d threads | × plain | speed-up | extra memory |\n",
                threads);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    // plain and native are 0 where there is no plain literal filter (the 3 x 3 rows).
    auto row = [&](const char* filter, int n, int norm, double literal, double plain, double native,
                   EngineResult one, EngineResult all) {
        auto time = [](double t) { return t > 0 ? Time(t) : std::string("–"); };
        auto ratio = [](double a, double b) { return a > 0 ? Ratio(a / b) : std::string("–"); };
        // A negative norm: the filter takes none.
        std::printf("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", filter, n,
                    norm < 0 ? "–" : std::to_string(norm).c_str(),
                    Time(literal).c_str(), time(plain).c_str(), time(native).c_str(), Time(one.perPixel).c_str(),
                    Ratio(literal / one.perPixel).c_str(), ratio(plain, one.perPixel).c_str(),
                    ratio(native, one.perPixel).c_str(), Time(all.perPixel).c_str(),
                    ratio(plain, all.perPixel).c_str(), Ratio(one.perPixel / all.perPixel).c_str(),
                    Times(double(std::max(one.extra, all.extra)) / imageBytes).c_str());
        std::fflush(stdout);
    };
    std::string checked;
    struct Fast {
        int norm;
        EngineResult one, all;
    };
    std::vector<Fast> fast;
    for (int n : masks) {
        if (n == 1)
            for (int norm : norms) {
                if (norm > 3)
                    continue;
                auto run = [&](TImageEnProcColor& e) { e.VectorMedianFilter3x3(1, std::uint8_t(norm), false, ""); };
                const double literal = LiteralPerPixel(image, minSeconds, [&](int w, int h) {
                    Bitmap part(w, h);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            part.SetPixel(x, y, image.Pixel(x, y));
                    (void)reference::VectorMedian3x3(part, 1, std::uint8_t(norm));
                });
                fast.push_back({norm, EnginePerPixel(image, 1, minSeconds, run),
                                EnginePerPixel(image, threads, minSeconds, run)});
                row("3 × 3", 1, norm, literal, 0, 0, fast.back().one, fast.back().all);
            }
        const Extended S = ExtendedOf(image, n);
        const std::vector<int> checkRows = CheckRows(S);
        for (int norm : norms) {
            auto run = [&](TImageEnProcColor& e) { e.VectorMedianFilter(1, std::uint8_t(norm), std::uint8_t(n), false, ""); };
            auto plainRun = [&](int x0, int x1, int y0, int y1, TRGBTriple* out) {
                bench::plain::VectorMedian(S, std::uint8_t(norm), x0, x1, y0, y1, out);
            };
            auto nativeRun = [&](int x0, int x1, int y0, int y1, TRGBTriple* out) {
                bench::native::VectorMedian(S, std::uint8_t(norm), x0, x1, y0, y1, out);
            };
            {
                HeadlessHost host(image);
                TImageEnProcColor engine(host);
                run(engine);
                const long differPlain = DifferingPixels(S, host.Picture(), checkRows, plainRun);
                const long differNative = DifferingPixels(S, host.Picture(), checkRows, nativeRun);
                if (differPlain != 0 || differNative != 0) {
                    std::printf("\nn = %d, norm %d: the plain literal filter differs from the engine in %ld pixels, "
                                "the native one in %ld, of %zu rows checked.\n",
                                n, norm, differPlain, differNative, checkRows.size());
                    return 1;
                }
            }
            std::vector<TRGBTriple> out(std::size_t(image.Width()) * std::size_t(image.Height()));
            const double plain = LiteralPerPixel(image, minSeconds, [&](int w, int h) { plainRun(0, w, 0, h, out.data()); });
            const double native = LiteralPerPixel(image, minSeconds, [&](int w, int h) { nativeRun(0, w, 0, h, out.data()); });
            const double literal = LiteralPerPixel(image, minSeconds, [&](int w, int h) {
                (void)reference::VectorMedianRect(image, 0, 0, w - 1, h - 1, 1, std::uint8_t(norm), n);
            });
            row("general", n, norm, literal, plain, native, EnginePerPixel(image, 1, minSeconds, run),
                EnginePerPixel(image, threads, minSeconds, run));
        }
        if (std::find(familyMasks.begin(), familyMasks.end(), n) != familyMasks.end()) {
            const std::uint8_t norm = std::uint8_t(norms.empty() ? 0 : norms.front());
            struct Member {
                const char* name;
                reference::FamilyCall call;
            };
            std::vector<Member> members(4);
            members[0] = {"bvdf", {}};
            members[1] = {"ddf p 0.25", {}};
            members[1].call.filter = reference::FamilyCall::DDF;
            members[2] = {"wvmf weight 3", {}};
            members[2].call.filter = reference::FamilyCall::WVMF;
            members[2].call.weight = 3;
            members[3] = {"avmf threshold 30", {}};
            members[3].call.filter = reference::FamilyCall::AVMF;
            members[3].call.threshold = 30;
            for (Member& m : members) {
                m.call.mask = n;
                m.call.norm = norm;
                FamilySettings settings;
                settings.filter = static_cast<FamilyFilter>(m.call.filter);
                settings.maskSize = std::uint8_t(n);
                settings.norm = norm;
                settings.weight = m.call.weight;
                settings.threshold = m.call.threshold;
                auto run = [&](TImageEnProcColor& e) { (void)RunVectorFilterFamily(e, settings, std::nullopt); };
                Bitmap corner(std::min(32, image.Width()), std::min(24, image.Height()));
                for (int y = 0; y < corner.Height(); ++y)
                    for (int x = 0; x < corner.Width(); ++x)
                        corner.SetPixel(x, y, image.Pixel(x, y));
                HeadlessHost host(corner);
                TImageEnProcColor engine(host);
                run(engine);
                if (!(host.Picture() == reference::VectorFamily(corner, m.call))) {
                    std::printf("\nn = %d, %s: the engine differs from the literal filter.\n", n, m.name);
                    return 1;
                }
                const double literal = LiteralPerPixel(image, minSeconds, [&](int w, int h) {
                    Bitmap part(w, h);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            part.SetPixel(x, y, image.Pixel(x, y));
                    (void)reference::VectorFamily(part, m.call);
                });
                row(m.name, n, m.call.filter == reference::FamilyCall::BVDF ? -1 : norm, literal, 0, 0,
                    EnginePerPixel(image, 1, minSeconds, run), EnginePerPixel(image, threads, minSeconds, run));
            }
        }
        checked += (checked.empty() ? "" : "; ") + std::string("n = ") + std::to_string(n) + ": " +
                   std::to_string(checkRows.size()) + " of " + std::to_string(S.height) + " rows";
    }
    if (!checked.empty())
        std::printf("\nThe plain literal filters (engine's options and -O3 -march=native) gave the engine's image "
                    "pixel for pixel, every norm, on the rows checked (%s).\n",
                    checked.c_str());
#ifdef VIREO_HAVE_OPENCV
    // OpenCV's 3 x 3 median, channel by channel, on the same image (its rows are blue, green,
    // red like ours).
    cv::Mat source(image.Height(), image.Width(), CV_8UC3), target;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const TRGBTriple p = image.Pixel(x, y);
            source.at<cv::Vec3b>(y, x) = cv::Vec3b(p.rgbtBlue, p.rgbtGreen, p.rgbtRed);
        }
    auto medianBlur = [&](int useThreads) {
        cv::setNumThreads(useThreads);
        cv::medianBlur(source, target, 3);  // once untimed: OpenCV sets itself up on first use
        double best = 1e99;
        const auto start = Clock::now();
        do
            best = std::min(best, Timed(useThreads == 1, [&] { cv::medianBlur(source, target, 3); }));
        while (Seconds(start) < minSeconds);
        return best / (double(image.Width()) * image.Height());
    };
    const double cvOne = medianBlur(1), cvAll = medianBlur(threads);
    std::printf("\nOpenCV %s medianBlur 3 x 3 on the same image: %s (1 thread), %s (%d threads).\n\n",
                CV_VERSION, Time(cvOne).c_str(), Time(cvAll).c_str(), threads);
    if (!fast.empty()) {
        std::printf("| 3 × 3 filter, norm | 1 thread | × medianBlur | %d threads | × medianBlur |\n", threads);
        std::printf("|---|---|---|---|---|\n");
        for (const Fast& f : fast)
            std::printf("| %d | %s | %s | %s | %s |\n", f.norm, Time(f.one.perPixel).c_str(),
                        Times(f.one.perPixel / cvOne).c_str(), Time(f.all.perPixel).c_str(),
                        Times(f.all.perPixel / cvAll).c_str());
    }
#else
    std::printf("\nOpenCV's medianBlur: not measured (built without OpenCV).\n");
#endif
    std::printf("\nRun time %.0f s; load average at the end %s.\n", Seconds(begun), LoadAverage().c_str());
    return 0;
}
