// The steps of an experiment's pipeline, each as a multiple of one pass of the 5 x 5 L2
// vector median filter over the same image, measured side by side in one run.
//
//   pipeline_bench [--size N] [--threads T] [--min-seconds S] [--only TEXT]
//
// --only times just the steps whose name contains TEXT (the filter always).
// Each time is the least of the runs made within --min-seconds (at least three). With one
// thread (the default) every step is timed by the processor time of the calling thread, which
// other jobs on a busy machine disturb far less than the wall clock; with more, by the wall
// clock. Only ratios are printed. A new step is one more row of Steps(): its name, the ratio
// it should stay within (0 for none), an untimed preparation and the timed run.
#include "BenchImages.h"
#include "HeadlessHost.h"
#include "ImageEnProcColor.h"
#include "Noise.h"
#include "PerceptualMeasures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vireo;
using Clock = std::chrono::steady_clock;

int g_threads = 1;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double Now()
{
    return g_threads == 1 ? ThreadSeconds() : std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Step {
    std::string name;
    double goal;                    // the ratio to the filter it should stay within; 0 for none
    std::function<void()> prepare;  // untimed, before each run
    std::function<void()> run;
};

// The least time of the runs made within minSeconds, at least three.
double LeastTime(const Step& step, double minSeconds)
{
    double best = 1e99;
    const auto start = Clock::now();
    for (int runs = 0; runs < 3 || Seconds(start) < minSeconds; ++runs) {
        if (step.prepare)
            step.prepare();
        const double t0 = Now();
        step.run();
        best = std::min(best, Now() - t0);
    }
    return best;
}

// The engine over a fresh copy of the image for each run.
struct Engine {
    explicit Engine(const Bitmap& image) : image(image) {}
    void Reset()
    {
        proc.reset();
        host = std::make_unique<HeadlessHost>(image);
        proc = std::make_unique<TImageEnProcColor>(*host);
    }
    const Bitmap& image;
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<TImageEnProcColor> proc;
};

std::vector<Step> Steps(const Bitmap& noisy, Engine& e)
{
    auto reset = [&e] { e.Reset(), SetRandomSeed(0); };
    auto compare = [&e, &noisy](bool lab) {
        double ncd, rmse, nmse, snr, psnr, mse, mae, ncdLab;
        if (lab)
            e.proc->CompareImagesLab(noisy, ncd, rmse, nmse, snr, psnr, mse, mae, ncdLab);
        else
            e.proc->CompareImages(noisy, ncd, rmse, nmse, snr, psnr, mse, mae);
    };
    return {
        {"uniform noise, P 0.2, achromatic", 0.1, reset, [&e] { e.proc->AddUniformNoise(ChannelAchromatic, 0.2); }},
        {"uniform noise, P 0.2, colour", 0.1, reset, [&e] { e.proc->AddUniformNoise(ChannelColor, 0.2); }},
        {"Gaussian noise, sigma 20, achromatic", 0.1, reset,
         [&e] { e.proc->AddGaussianNoise(ChannelAchromatic, 20); }},
        {"Gaussian noise, sigma 20, colour", 0.1, reset, [&e] { e.proc->AddGaussianNoise(ChannelColor, 20); }},
        {"impulsive noise, 0.1 white, 0.1 black, achromatic", 0.1, reset,
         [&e] { e.proc->AddImpulsiveNoise(ChannelAchromatic, 0.1, 0.1); }},
        {"impulsive noise, 0.1 white, 0.1 black, colour", 0.1, reset,
         [&e] { e.proc->AddImpulsiveNoise(ChannelColor, 0.1, 0.1); }},
        {"second impulsive noise, P 0.3, shares 0.2 0.2 0.2", 0.1, reset,
         [&e] { e.proc->AddImpulsiveNoise2(0.3, 0.2, 0.2, 0.2); }},
        {"compare with the Gaussian-noised copy, L*u*v* and L*a*b*", 0.15, reset, [compare] { compare(true); }},
        {"compare with the Gaussian-noised copy, L*u*v* only", 0.15, reset, [compare] { compare(false); }},
        {"SSIM of the Gaussian-noised copy", 0.15, reset, [&e, &noisy] { (void)StructuralSimilarity(e.image, noisy); }},
        {"DE2000 of the Gaussian-noised copy", 0.15, reset, [&e, &noisy] { (void)MeanCiede2000(e.image, noisy); }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    int size = 512;
    double minSeconds = 1.0;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--size")
            size = std::stoi(argv[i + 1]);
        else if (opt == "--threads")
            g_threads = std::max(1, std::stoi(argv[i + 1]));
        else if (opt == "--min-seconds")
            minSeconds = std::stod(argv[i + 1]);
        else if (opt == "--only")
            only = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    SetEngineThreadCount(g_threads);
    const Bitmap image = bench::Photo(size, size);
    Engine e(image);
    // The second image of the comparisons: the photograph with Gaussian noise, sigma 20, per channel.
    e.Reset();
    e.proc->AddGaussianNoise(ChannelColor, 20);
    const Bitmap noisy = e.host->Picture();

    const Step filter{"5 x 5 L2 vector median filter", 0, [&e] { e.Reset(); },
                      [&e] { e.proc->VectorMedianFilter(1, NormL2, 2, false, ""); }};
    const double filterTime = LeastTime(filter, minSeconds);
    std::printf("Image %d x %d (gradients with noise); %d thread%s, %s; each step as a multiple of one pass of "
                "the %s (%.2f ms).\n\n",
                size, size, g_threads, g_threads == 1 ? "" : "s",
                g_threads == 1 ? "processor time" : "wall clock", filter.name.c_str(), filterTime * 1e3);
    std::printf("| step | × filter | goal |\n|---|---|---|\n");
    for (const Step& step : Steps(noisy, e)) {
        if (step.name.find(only) == std::string::npos)
            continue;
        const double ratio = LeastTime(step, minSeconds) / filterTime;
        char goal[32] = "";
        if (step.goal > 0)
            std::snprintf(goal, sizeof goal, "%s %.2f", ratio <= step.goal ? "within" : "OVER", step.goal);
        std::printf("| %s | %.4f | %s |\n", step.name.c_str(), ratio, goal);
        std::fflush(stdout);
    }
    return 0;
}
