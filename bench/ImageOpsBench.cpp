// Every command of the "Image" and "Colors" menus (and `vireo image`) on a 12-megapixel
// photograph-like image, on one thread and on two: milliseconds per run and how many times
// faster two threads are. Each runs with a Progress, as the workbench and `vireo` run them.
// Each time is the least of --runs runs (3 unless given); the wall clock. Printed as a
// Markdown table. With --cpu yes it adds the processor time of the same runs: of every thread
// of the process on one thread and on two, and of the calling thread alone on two. On
// a busy machine these say more than the wall clock: the work is shared well when the calling
// thread's time is about half of all, and the larger of the calling thread's time and the
// rest's is about what two threads take on a quiet machine.
//
//   imageops_bench [--runs N] [--size W,H] [--only NAME] [--cpu yes]
#include "BenchImages.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "ImageOps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace vireo;
using namespace vireo::imageops;
using Clock = std::chrono::steady_clock;

const TRGBTriple kWhite = MakeRGB(255, 255, 255);

struct Command {
    const char* name;
    // Runs the command on `image`, which it may change in place.
    std::function<void(Bitmap& image, Progress& progress)> run;
};

std::vector<Command> Commands(const Bitmap& other)
{
    return {
        {"negative", [](Bitmap& b, Progress& p) { Negative(b, nullptr, &p); }},
        {"grey", [](Bitmap& b, Progress& p) { ConvertToGray(b, nullptr, &p); }},
        {"merge 40 %", [&other](Bitmap& b, Progress& p) { Merge(b, other, 40, nullptr, &p); }},
        {"flip horizontal", [](Bitmap& b, Progress& p) { Flip(b, FlipDirection::Horizontal, &p); }},
        {"flip vertical", [](Bitmap& b, Progress& p) { Flip(b, FlipDirection::Vertical, &p); }},
        {"rotate 90", [](Bitmap& b, Progress& p) { (void)Rotate(b, 90, false, kWhite, &p); }},
        {"rotate 180", [](Bitmap& b, Progress& p) { (void)Rotate(b, 180, false, kWhite, &p); }},
        {"rotate 30", [](Bitmap& b, Progress& p) { (void)Rotate(b, 30, false, kWhite, &p); }},
        {"rotate 30 antialiased", [](Bitmap& b, Progress& p) { (void)Rotate(b, 30, true, kWhite, &p); }},
        {"canvas +10 %", [](Bitmap& b, Progress& p) {
             (void)CanvasSize(b, b.Width() * 11 / 10, b.Height() * 11 / 10, kWhite, &p);
         }},
        {"resample none, half", [](Bitmap& b, Progress& p) {
             (void)Resample(b, b.Width() / 2, b.Height() / 2, ResampleFilter::None, &p);
         }},
        {"resample Lanczos3, half", [](Bitmap& b, Progress& p) {
             (void)Resample(b, b.Width() / 2, b.Height() / 2, ResampleFilter::Lanczos3, &p);
         }},
        {"reduce to 256 colours", [](Bitmap& b, Progress& p) { (void)ReduceColors(b, 256, &p); }},
        {"black and white, automatic", [](Bitmap& b, Progress& p) { (void)ThresholdBW(b, AutoThreshold, &p); }},
        {"black and white, ordered", [](Bitmap& b, Progress& p) { (void)OrderedDitherBW(b, &p); }},
        {"split RGB", [](Bitmap& b, Progress& p) { (void)SplitChannels(b, ChannelSpace::RGB, &p); }},
        {"split HSV", [](Bitmap& b, Progress& p) { (void)SplitChannels(b, ChannelSpace::HSV, &p); }},
        {"count colours", [](Bitmap& b, Progress& p) { (void)CountColors(b, nullptr, &p); }},
        {"histogram", [](Bitmap& b, Progress& p) { (void)ComputeHistogram(b, &p); }},
        {"edges", [](Bitmap& b, Progress& p) { (void)EdgeDetect(b, {}, &p); }},
    };
}

// Processor time (user and system) in milliseconds: of the process or of the calling thread.
double ProcessorMilliseconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Timing {
    double wall = 0, processor = 0, callingThread = 0;  // milliseconds
};

// The run with the least wall time of `runs` runs on `threads` threads; each run on a fresh copy.
Timing Measure(const Command& command, const Bitmap& image, int threads, int runs)
{
    SetEngineThreadCount(threads);
    Timing best;
    for (int i = 0; i < runs; ++i) {
        Bitmap copy = image;
        Progress progress;
        const double processor = ProcessorMilliseconds(RUSAGE_SELF), calling = ProcessorMilliseconds(RUSAGE_THREAD);
        const auto start = Clock::now();
        command.run(copy, progress);
        const Timing t{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                       ProcessorMilliseconds(RUSAGE_SELF) - processor, ProcessorMilliseconds(RUSAGE_THREAD) - calling};
        if (i == 0 || t.wall < best.wall)
            best = t;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3, width = 4000, height = 3000;
    std::string only;
    bool cpu = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%d,%d", &width, &height) == 2)
            continue;
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
        else if (std::strcmp(argv[i], "--cpu") == 0)
            cpu = std::strcmp(argv[i + 1], "yes") == 0;
        else {
            std::fprintf(stderr, "usage: imageops_bench [--runs N] [--size W,H] [--only NAME] [--cpu yes]\n");
            return 2;
        }
    }
    ImageFile::Prepare();
    const Bitmap image = bench::Photo(width, height);
    const Bitmap other = bench::Photo(width / 3, height / 3);
    std::printf("%d x %d pixels, least of %d runs, milliseconds\n\n", width, height, runs);
    std::printf("| command | 1 thread | 2 threads | 1 / 2 |%s\n|---|---|---|---|%s\n",
                cpu ? " CPU, 1 thread | CPU, 2 threads | CPU, calling thread |" : "", cpu ? "---|---|---|" : "");
    for (const Command& command : Commands(other)) {
        if (!only.empty() && only != command.name)
            continue;
        const Timing one = Measure(command, image, 1, runs);
        const Timing two = Measure(command, image, 2, runs);
        std::printf("| %s | %.1f | %.1f | %.2f |", command.name, one.wall, two.wall, one.wall / two.wall);
        if (cpu)
            std::printf(" %.1f | %.1f | %.1f |", one.processor, two.processor, two.callingThread);
        std::printf("\n");
        std::fflush(stdout);
    }
    SetEngineThreadCount(0);
    return 0;
}
