// The engine's tests run on the headless host, with the files written after each pass kept
// in memory by name instead of on disk; and two image makers.
#pragma once

#include "EnginePool.h"
#include "HeadlessHost.h"
#include "ImageEnProcColor.h"

#include <map>
#include <random>
#include <string>

namespace vireo::test {

class TestHost final : public HeadlessHost {
public:
    explicit TestHost(Bitmap image) : HeadlessHost(std::move(image)) {}

    void SaveImage(const std::string& fileName) override
    {
        files[fileName] = Picture();
        savedFiles.push_back(fileName);
    }

    std::map<std::string, Bitmap> files;
};

// While it lives, the engine uses the given number of threads and shares even the smallest
// work among them, so that small test images exercise the pool.
class EngineThreads {
public:
    explicit EngineThreads(int threads)
    {
        SetEngineThreadCount(threads);
        SetSharedWorkThreshold(0);
    }
    ~EngineThreads()
    {
        SetEngineThreadCount(0);
        SetSharedWorkThreshold(DefaultSharedWorkThreshold);
    }
    EngineThreads(const EngineThreads&) = delete;
    EngineThreads& operator=(const EngineThreads&) = delete;
};

inline Bitmap UniformImage(int w, int h, TRGBTriple p)
{
    Bitmap b(w, h);
    b.Fill(p);
    return b;
}

// A seeded random image; `levels` limits each channel to that many values, which makes
// equal pixels (and so ties) likely when small.
inline Bitmap RandomImage(int w, int h, unsigned seed, int levels = 256)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, levels - 1);
    const int scale = levels > 1 ? 255 / (levels - 1) : 0;
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(d(gen) * scale, d(gen) * scale, d(gen) * scale));
    return b;
}

} // namespace vireo::test
