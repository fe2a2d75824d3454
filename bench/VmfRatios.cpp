// The vector median filter's kernels beside the literal filter of the test tree, on the
// same image: time per pixel, and how many times faster, on one thread and on all.
//
//   vmf_ratios [--size N] [--masks 1,2,5,10] [--norms 0,1,...] [--threads T] [--image file]
//
// The literal filter costs (2n + 1)^4 distances per pixel whatever the image holds, so it is
// timed on a strip of the image just long enough to measure (at least --min-seconds), and
// its time per pixel is compared with the kernels' over the whole image. Printed as a
// Markdown table.
#include "BenchImages.h"
#include "HeadlessHost.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "reference/ReferenceFilters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Seconds per pixel of the engine over the whole image, repeated up to minSeconds.
template <class Run>
double EnginePerPixel(const Bitmap& image, int threads, double minSeconds, Run run)
{
    SetEngineThreadCount(threads);
    int runs = 0;
    const auto start = Clock::now();
    do {
        HeadlessHost host(image);
        TImageEnProcColor engine(host);
        run(engine);
        ++runs;
    } while (Seconds(start) < minSeconds);
    return Seconds(start) / runs / (double(image.Width()) * image.Height());
}

// Seconds per pixel of the literal filter, on a strip of growing length.
template <class Run>
double LiteralPerPixel(const Bitmap& image, double minSeconds, Run run)
{
    for (int pixels = 4;; pixels *= 4) {
        const int w = std::min(pixels, image.Width());
        const int h = std::min(std::max(1, pixels / image.Width()), image.Height());
        const auto start = Clock::now();
        run(w, h);
        const double s = Seconds(start);
        if (s >= minSeconds || (w == image.Width() && h == image.Height()))
            return s / (double(w) * h);
    }
}

std::string Time(double secondsPerPixel)
{
    char buf[32];
    const double us = secondsPerPixel * 1e6;
    std::snprintf(buf, sizeof buf, us >= 100 ? "%.0f" : us >= 1 ? "%.2f" : "%.4f", us);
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
    int size = 512;
    std::vector<int> masks{1, 2, 5, 10};
    std::vector<int> norms{0, 1, 2, 3, 4, 5, 6, 7};
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double minSeconds = 0.2;
    std::string imageFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], val = argv[i + 1];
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
        else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    const Bitmap image = imageFile.empty() ? Photo(size, size) : ImageFile::Load(imageFile);
    std::printf("Image %d x %d (%s); times in microseconds per pixel; one pass.\n\n", image.Width(), image.Height(),
                imageFile.empty() ? "gradients with noise" : imageFile.c_str());
    std::printf("| filter | n | norm | literal | 1 thread | ratio | %d threads | ratio | speed-up |\n", threads);
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    auto row = [&](const char* filter, int n, int norm, double literal, double one, double all) {
        std::printf("| %s | %d | %d | %s | %s | %s | %s | %s | %s |\n", filter, n, norm, Time(literal).c_str(),
                    Time(one).c_str(), Ratio(literal / one).c_str(), Time(all).c_str(), Ratio(literal / all).c_str(),
                    Ratio(one / all).c_str());
        std::fflush(stdout);
    };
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
                row("3 × 3", 1, norm, literal, EnginePerPixel(image, 1, minSeconds, run),
                    EnginePerPixel(image, threads, minSeconds, run));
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
    return 0;
}
