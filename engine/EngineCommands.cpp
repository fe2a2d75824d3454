/*
 * Turns the filter and noise settings into the matching engine call: the rectangle form when a
 * rectangle is given, the whole-image form otherwise. RectangleOutsideImage builds the text that
 * explains why a rectangle does not fit.
 */
#include "EngineCommands.h"

#include "FilterParameters.h"

#include <string>

namespace vireo {

std::string RectangleOutsideImage(const EngineRect& rect, int width, int height)
{
    const int x1 = rect.x1, y1 = rect.y1, x2 = rect.x2, y2 = rect.y2;
    const int w = width, h = height;
    // x2 = x1 - 1 is an empty run that still fits: on a 10 x 5 image, 0,0,-1,-1 passes. x1 must
    // still lie in 0..w-1, so on a zero-width image no rectangle passes.
    const bool ok = x1 >= 0 && x1 <= w - 1 && y1 >= 0 && y1 <= h - 1 && x2 >= x1 - 1 && x2 <= w - 1 &&
                    y2 >= y1 - 1 && y2 <= h - 1;
    if (ok)
        return {};
    return "the rectangle " + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) + "," +
           std::to_string(y2) + " does not lie inside the " + std::to_string(w) + " x " + std::to_string(h) +
           " image (columns 0 to " + std::to_string(w - 1) + ", rows 0 to " + std::to_string(h - 1) + ")";
}

void RunVectorMedianFilter(TImageEnProcColor& engine, const FilterSettings& s, const std::optional<EngineRect>& rect)
{
    // The rectangle is tested first, so mask size 1 with a selection takes the rectangle form, not
    // the fast 3 x 3 one.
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
    // The rectangle forms take their parameters before the mode, and the whole-image forms take
    // the mode first. Keep that order when editing these calls.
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
    // Any type outside the four cases throws before the engine is called, so the image is left
    // unchanged.
    default:
        throw EEngineError("Unknown noise model " + std::to_string(s.type) + ": the models are numbered 0 to " +
                           std::to_string(NoiseTypeCount - 1) + ".");
    }
}

} // namespace vireo
