#include "EngineCalls.h"

#include "FilterParameters.h"
#include "ImageView.h"

#include <algorithm>
#include <chrono>

namespace vireo {

std::uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

EngineRect RectForSelectionBox(const BoxRect& box, int imageWidth, int imageHeight)
{
    const BoxRect clipped{std::max(box.x1, 0), std::max(box.y1, 0), std::min(box.x2, imageWidth - 1),
                          std::min(box.y2, imageHeight - 1)};
    if (clipped.IsEmpty())
        return EngineRect{0, 0, -1, -1};
    return EngineRect{clipped.x1, clipped.y1, clipped.x2 - 1, clipped.y2 - 1};
}

std::optional<EngineRect> SelectionRect(const ImageView& view)
{
    if (!view.HasSelection())
        return std::nullopt;
    const Bitmap& image = view.IEBitmap();
    return RectForSelectionBox(view.GetSelection().Box(), image.Width(), image.Height());
}

void RunVectorMedianFilter(TImageEnProcColor& engine, const FilterSettings& s, const std::optional<EngineRect>& rect)
{
    if (rect)
        engine.VectorMedianFilterRect(rect->x1, rect->y1, rect->x2, rect->y2, s.passes, s.norm, s.maskSize, s.toFile,
                                      s.fileName);
    else if (s.maskSize == params::FastMaskSize)
        engine.VectorMedianFilter3x3(s.passes, s.norm, s.toFile, s.fileName);
    else
        engine.VectorMedianFilter(s.passes, s.norm, s.maskSize, s.toFile, s.fileName);
}

void RunArithmeticMeanFilter(TImageEnProcColor& engine, const FilterSettings& s,
                             const std::optional<EngineRect>& rect)
{
    if (rect)
        engine.ArithmeticMeanFilterRect(rect->x1, rect->y1, rect->x2, rect->y2, s.passes, s.maskSize, s.toFile,
                                        s.fileName);
    else
        engine.ArithmeticMeanFilter(s.passes, s.maskSize, s.toFile, s.fileName);
}

void RunNoise(TImageEnProcColor& engine, const NoiseSettings& s, const std::optional<EngineRect>& rect)
{
    switch (s.type) {
    case NoiseUniform:
        if (rect)
            engine.AddUniformNoiseRect(rect->x1, rect->y1, rect->x2, rect->y2, s.p, s.mode);
        else
            engine.AddUniformNoise(s.mode, s.p);
        break;
    case NoiseGaussian:
        if (rect)
            engine.AddGaussianNoiseRect(rect->x1, rect->y1, rect->x2, rect->y2, s.sigma, s.mode);
        else
            engine.AddGaussianNoise(s.mode, s.sigma);
        break;
    case NoiseImpulsive:
        if (rect)
            engine.AddImpulsiveNoiseRect(rect->x1, rect->y1, rect->x2, rect->y2, s.p, s.p1, s.mode);
        else
            engine.AddImpulsiveNoise(s.mode, s.p, s.p1);
        break;
    case NoiseImpulsive2:
        if (rect)
            engine.AddImpulsiveNoise2Rect(rect->x1, rect->y1, rect->x2, rect->y2, s.p, s.p1, s.p2, s.p3);
        else
            engine.AddImpulsiveNoise2(s.p, s.p1, s.p2, s.p3);
        break;
    default:
        break;
    }
}

} // namespace vireo
