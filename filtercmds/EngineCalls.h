// What the filter and noise commands hand the engine: the rectangle of a selection, and the
// choice of engine operation for the dialogs' settings.
#pragma once

#include "ImageEnProcColor.h"
#include "Selection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vireo {

class ImageView;

// The millisecond tick count; differences of two readings are taken modulo 2^32.
[[nodiscard]] std::uint32_t TickCount();

// Inclusive bounds as the engine's rectangle forms take them.
struct EngineRect {
    std::int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    friend bool operator==(const EngineRect&, const EngineRect&) = default;
};

// The rectangle for a selection's bounding box in an image of the given size. The box is
// first clipped to the image; then its last column and its last row are left out
// (x2 and y2 are the box's last column and row less one). A box with nothing inside the
// image gives a rectangle that holds no pixel.
[[nodiscard]] EngineRect RectForSelectionBox(const BoxRect& box, int imageWidth, int imageHeight);
// The rectangle for the view's selection, or nothing when the view has none.
[[nodiscard]] std::optional<EngineRect> SelectionRect(const ImageView& view);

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

enum NoiseType : int { NoiseUniform = 0, NoiseGaussian = 1, NoiseImpulsive = 2, NoiseImpulsive2 = 3 };

struct NoiseSettings {
    int type = NoiseUniform;
    std::int32_t mode = 0;  // channel mode; -1 when none is chosen, which changes no pixel
    double p = 0, p1 = 0, p2 = 0, p3 = 0;  // fractions 0 to 1
    double sigma = 0;
};

// One of the eight noise operations, by type, on the rectangle or the whole image. A type
// outside 0 to 3 calls nothing.
void RunNoise(TImageEnProcColor& engine, const NoiseSettings& s, const std::optional<EngineRect>& rect);

} // namespace vireo
