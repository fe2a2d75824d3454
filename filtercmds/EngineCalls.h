// What the filter and noise commands hand the engine: the rectangle of a selection and the
// elapsed time; the choice of engine operation is in EngineCommands.h.
#pragma once

#include "EngineCommands.h"
#include "Selection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vireo {

class ImageView;

// The millisecond tick count; differences of two readings are taken modulo 2^32.
[[nodiscard]] std::uint32_t TickCount();

// The rectangle for a selection's bounding box in an image of the given size. The box is
// first clipped to the image; then its last column and its last row are left out
// (x2 and y2 are the box's last column and row less one). A box with nothing inside the
// image gives a rectangle that holds no pixel.
[[nodiscard]] EngineRect RectForSelectionBox(const BoxRect& box, int imageWidth, int imageHeight);
// The rectangle for the view's selection, or nothing when the view has none.
[[nodiscard]] std::optional<EngineRect> SelectionRect(const ImageView& view);

// The filters write a file after every pass when asked to; a name whose extension selects no
// format that can be written would fail only after the first pass. Throws std::runtime_error
// saying so, before anything is recorded or run.
void RequireWritablePassFiles(const FilterSettings& settings);

} // namespace vireo
