// A piece of the test photograph: smooth areas, edges and texture, unlike uniform noise.
#pragma once

#include "Bitmap.h"
#include "ImageFile.h"

#include <string>

namespace vireo {

inline Bitmap Photograph(int x0, int y0, int w, int h)
{
    static const Bitmap photo = ImageFile::Load(std::string(VIREO_TEST_DATA) + "/chelsea.png");
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, photo.Pixel(x0 + x, y0 + y));
    return b;
}

} // namespace vireo
