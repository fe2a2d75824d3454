// The image library's decoders and encoders for every format, as files were read and written
// before the common formats got decoders and encoders of their own: for the tests and the
// benchmark that compare the two paths. Load and Save choose the path; nothing else calls these.
#pragma once

#include "ImageFile.h"

namespace vireo::ImageFile::Reference {

// As ImageFile::Decode, through the image library alone.
[[nodiscard]] Bitmap Decode(std::string_view bytes, const ImageFormat& format, const std::string& fileName,
                            Progress* progress = nullptr, LoadNotes* notes = nullptr);
// As ImageFile::Save, through the image library alone; portable any-maps are written as text
// (P3, P2, P1), as they were.
void Save(const Bitmap& image, const std::string& fileName, const SaveOptions& options = {},
          Progress* progress = nullptr);

} // namespace vireo::ImageFile::Reference
