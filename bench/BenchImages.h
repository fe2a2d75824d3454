// The image the benchmarks filter: smooth gradients with noise, closer to a photograph than
// uniform noise, the same on every run.
#pragma once

#include "Bitmap.h"

#include <random>

namespace vireo::bench {

inline Bitmap Photo(int w, int h)
{
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0, 12);
    Bitmap b(w, h);
    auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(clamp(x * 255.0 / w + noise(gen)), clamp(y * 255.0 / h + noise(gen)),
                                     clamp(128 + noise(gen))));
    return b;
}

} // namespace vireo::bench
