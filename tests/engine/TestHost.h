// An engine host for the engine's own tests: the image is a Bitmap in memory, files written
// after each pass are kept as snapshots by name, and every service call is counted.
#pragma once

#include "Bitmap.h"
#include "EngineHost.h"
#include "EnginePool.h"
#include "ImageEnProcColor.h"

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace vireo::test {

class TestHost final : public TEngineHost {
public:
    explicit TestHost(Bitmap image) : image(std::move(image)) {}

    TImageRows& Image() override { return image; }
    void Refresh() override { ++refreshes; }
    void ImageChanged() override { ++imageChanges; }
    void SetNewestUndoCaption(const std::string& caption) override
    {
        if (!undo.empty())
            undo.back() = caption;
    }
    void SaveImage(const std::string& fileName) override
    {
        files[fileName] = image;
        fileOrder.push_back(fileName);
    }
    void ProcessMessages() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    Bitmap image;
    std::vector<std::string> undo;
    std::map<std::string, Bitmap> files;
    std::vector<std::string> fileOrder;
    std::vector<std::string> messages;
    std::function<void()> onPump;
    int refreshes = 0;
    int imageChanges = 0;
    int pumps = 0;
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
