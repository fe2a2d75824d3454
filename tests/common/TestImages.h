// Small images the tests share: seeded random colours or bytes, and one colour.
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <random>

namespace vireo::test {

// Every channel of every pixel drawn from a generator seeded with `seed`.
inline Bitmap RandomImage(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(gen() & 255, gen() & 255, gen() & 255));
    return b;
}

// Every byte of the rows, in memory order, drawn from a generator seeded with `seed`.
inline Bitmap RandomBytes(int width, int height, unsigned seed)
{
    Bitmap b(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            b.ScanLine(y)[x] = std::uint8_t(random() % 256);
    return b;
}

inline Bitmap UniformImage(int w, int h, TRGBTriple c)
{
    Bitmap b(w, h);
    b.Fill(c);
    return b;
}

} // namespace vireo::test
