// Speed of the filters on a photograph-sized image. Run with
//   cmake -B build-bench -DVIREO_BUILD_BENCH=ON -DVIREO_BUILD_GUI=OFF && ninja -C build-bench engine_bench
//   build-bench/bench/engine_bench
#include "BenchImages.h"
#include "HeadlessHost.h"
#include "ImageEnProcColor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace vireo;
using bench::Photo;

// Built from Photo on the first call and kept for the program's life, so every iteration starts
// from the same unfiltered 512 x 512 image.
const Bitmap& Image512()
{
    static const Bitmap image = Photo(512, 512);
    return image;
}

void BM_VectorMedianFilter(benchmark::State& state)
{
    // The benchmark's three arguments are norm, mask and threads, as ArgNames labels them; for
    // Args({1, 2, 0}), norm 1 and mask 2 go to the filter and 0 goes to SetEngineThreadCount.
    const auto norm = static_cast<std::uint8_t>(state.range(0));
    const auto mask = static_cast<std::uint8_t>(state.range(1));
    SetEngineThreadCount(static_cast<int>(state.range(2)));
    for (auto _ : state) {
        // A fresh host each iteration keeps the filter from running on its own output; building it
        // falls inside the timed loop.
        HeadlessHost host(Image512());
        TImageEnProcColor engine(host);
        engine.VectorMedianFilter(1, norm, mask, false, "");
        benchmark::DoNotOptimize(host.Picture().Bits());
    }
    // One item is one pixel, 512 * 512 = 262144 per iteration, so the report shows pixels per
    // second.
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_VectorMedianFilter)
    ->ArgNames({"norm", "mask", "threads"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({3, 1, 1})
    ->Args({6, 1, 1})
    ->Args({0, 2, 1})
    ->Args({1, 2, 1})
    ->Args({1, 2, 0})
    ->Args({1, 3, 0})
    ->Unit(benchmark::kMillisecond);

void BM_VectorMedianFilter3x3(benchmark::State& state)
{
    const auto norm = static_cast<std::uint8_t>(state.range(0));
    SetEngineThreadCount(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        HeadlessHost host(Image512());
        TImageEnProcColor engine(host);
        // The 3 x 3 form takes no mask argument, so only the norm and the thread count vary.
        engine.VectorMedianFilter3x3(1, norm, false, "");
        benchmark::DoNotOptimize(host.Picture().Bits());
    }
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_VectorMedianFilter3x3)
    ->ArgNames({"norm", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace
