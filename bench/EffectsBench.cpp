// Preview latency of every effects-dialog page: one ApplyEffect on a 1024 x 768 copy, the
// largest the dialog previews, with settings that make each effect do real work. Aims:
// within 100 ms per page, FFT within 300 ms. The second argument is the number of threads
// (0: one per processor, as the dialog runs); the CPU column counts every thread's time.
//   build-bench/bench/effects_bench
#include "Effects.h"
#include "ImageEnProcColor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace vireo;
using namespace vireo::effects;

const Bitmap& Preview()
{
    static const Bitmap image = [] {
        std::mt19937 gen(1);
        std::normal_distribution<double> noise(0, 12);
        Bitmap b(1024, 768);
        auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
                b.SetPixel(x, y, MakeRGB(clamp(x / 4.0 + noise(gen)), clamp(y / 3.0 + noise(gen)), clamp(128 + noise(gen))));
        // glibc's malloc gives a block as large as the preview fresh pages from the kernel on
        // every allocation until a larger block has been freed; the workbench has long freed
        // larger ones (its document images) when the dialog previews, so do the same here.
        (void)Bitmap(4096, 2048);
        return b;
    }();
    return image;
}

EffectSettings Working(EffectId id)
{
    EffectSettings s = EffectSettings::Defaults(id);
    switch (id) {
    case EffectId::UserFilter:  // the worst case: a full 7 x 7 kernel
        s.kernel.size = 7;
        s.kernel.weights.fill(1);
        s.Set("divisor", 49);
        break;
    case EffectId::Rotate: s.Set("angle", 30); break;
    case EffectId::Morph: s.Set("operation", 2); s.Set("size", 15); break;
    case EffectId::Contrast: s.Set("contrast", 30); break;
    case EffectId::HSV: s.Set("hue", 30); break;
    case EffectId::HSL: s.Set("saturation", 20); break;
    case EffectId::RGB: s.Set("red", 20); break;
    case EffectId::FFT: s.Set("filter", 3); s.marks.push_back({0.1, 0.1, 0.05}); break;
    case EffectId::Gamma: s.Set("gamma", 2.2); break;
    case EffectId::Sharpen: s.Set("radius", 3); break;
    default: break;
    }
    return s;
}

void BM_Preview(benchmark::State& state)
{
    const EffectInfo& info = AllEffects()[std::size_t(state.range(0))];
    state.SetLabel(std::string(info.name));
    const EffectSettings s = Working(info.id);
    (void)Preview();  // made once, outside the timing
    SetEngineThreadCount(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Bitmap image = Preview();
        ApplyEffect(image, s);
        benchmark::DoNotOptimize(image.Bits());
    }
    SetEngineThreadCount(0);
}
BENCHMARK(BM_Preview)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {1, 0}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
