// The declared operations in the extension module, and the conversions between numpy arrays
// and the engine's images that they share with the rest of it.
#pragma once

#include "Bitmap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace vireo::python {

// An (H, W, 3) uint8 RGB array as a 24-bit image; `what` names the argument in errors.
[[nodiscard]] Bitmap BitmapFromArray(const pybind11::handle& object, const char* what);
// A new (H, W, 3) uint8 RGB array of the image; a black-and-white image becomes black and white
// pixels, as the files written from it read back.
[[nodiscard]] pybind11::array_t<std::uint8_t> ArrayFromBitmap(const Bitmap& image);

void AddOperations(pybind11::module_& m);

} // namespace vireo::python
