#include "EngineCommands.h"

#include "FilterParameters.h"

namespace vireo {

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
