// The vector median filter's kernels beside the literal filter of the test tree, on the
// same image: time per pixel, and how many times faster, on one thread and on two (or
// --threads), with the peak heap each kernel takes beyond the image; then the fast 3 x 3
// filters beside OpenCV's medianBlur where the benchmark was built with OpenCV.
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
#include "BenchImages.h"
#include "HeadlessHost.h"
#include "HeapPeak.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "VectorMedian3x3Kernels.h"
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
    std::printf("| filter | n | norm | literal | 1 thread | ratio | %d threads | ratio | speed-up | extra memory |\n",
                threads);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    auto row = [&](const char* filter, int n, int norm, double literal, EngineResult one, EngineResult all) {
        std::printf("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s |\n", filter, n, norm, Time(literal).c_str(),
                    Time(one.perPixel).c_str(), Ratio(literal / one.perPixel).c_str(), Time(all.perPixel).c_str(),
                    Ratio(literal / all.perPixel).c_str(), Ratio(one.perPixel / all.perPixel).c_str(),
                    Times(double(std::max(one.extra, all.extra)) / imageBytes).c_str());
        std::fflush(stdout);
    };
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
                row("3 × 3", 1, norm, literal, fast.back().one, fast.back().all);
            }
        for (int norm : norms) {
            auto run = [&](TImageEnProcColor& e) { e.VectorMedianFilter(1, std::uint8_t(norm), std::uint8_t(n), false, ""); };
            const double literal = LiteralPerPixel(image, minSeconds, [&](int w, int h) {
                (void)reference::VectorMedianRect(image, 0, 0, w - 1, h - 1, 1, std::uint8_t(norm), n);
            });
            row("general", n, norm, literal, EnginePerPixel(image, 1, minSeconds, run),
                EnginePerPixel(image, threads, minSeconds, run));
        }
    }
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
