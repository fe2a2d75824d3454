// The engine calls of the filter and noise commands, shared by the workbench's dialogs and
// the command line so that a click and a script run the same operation on the same pixels.
#pragma once

#include "ImageEnProcColor.h"
#include "Noise.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vireo {

// Inclusive bounds as the engine's rectangle forms take them.
struct EngineRect {
    std::int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    friend bool operator==(const EngineRect&, const EngineRect&) = default;
};

// Why the rectangle does not fit a width x height image, or "" when it does. An empty
// rectangle (x2 = x1 - 1 or y2 = y1 - 1) fits; a bound outside the image does not.
[[nodiscard]] std::string RectangleOutsideImage(const EngineRect& rect, int width, int height);

struct FilterSettings {
    std::int32_t passes = 1;
    std::uint8_t norm = 0;
    std::uint8_t maskSize = 1;
    bool toFile = false;
    std::string fileName;
};

// The vector median filter: the rectangle form with a selection; on the whole image the
// fast 3 x 3 filters for mask size 1, the general filter otherwise.
void RunVectorMedianFilter(TImageEnProcColor& engine, const FilterSettings& s, const std::optional<EngineRect>& rect);
// The arithmetic mean filter, on the rectangle or the whole image. The norm is not used.
void RunArithmeticMeanFilter(TImageEnProcColor& engine, const FilterSettings& s,
                             const std::optional<EngineRect>& rect);

struct NoiseSettings {
    int type = NoiseUniform;
    std::int32_t mode = ChannelAchromatic;  // ignored by the second impulsive model
    double p = 0, p1 = 0, p2 = 0, p3 = 0;  // fractions 0 to 1
    double sigma = 0;
};

// One of the eight noise operations, by type, on the rectangle or the whole image. A type
// that names no model is refused with EEngineError.
void RunNoise(TImageEnProcColor& engine, const NoiseSettings& s, const std::optional<EngineRect>& rect);

} // namespace vireo
