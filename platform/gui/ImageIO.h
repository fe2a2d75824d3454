// Loads and saves a view's image by file name; the extension chooses the format, and the
// save parameters (JPEG quality, TIFF compression and the like) stay with this object.
#pragma once

#include "ImageFile.h"
#include "Scanner.h"

#include <QString>

#include <string>

namespace vireo {

class ImageView;

class ImageIO {
public:
    explicit ImageIO(ImageView& view) : view_(view) {}

    SaveOptions Params;
    // This document's scanner settings: source, flags, frame, resolution, pixel type.
    ScanParams TWainParams;

    // Replaces the view's image by the file's and raises its image-changed event. Throws
    // EImageFileError, naming the file, and leaves the image as it was on failure. Progress
    // and notes as ImageFile::Load gives them.
    void LoadFromFile(const QString& fileName, Progress* progress = nullptr, ImageFile::LoadNotes* notes = nullptr);
    // Reads a file's image without touching the view, so that it may run on a worker thread;
    // SetLoadedImage then shows it.
    [[nodiscard]] static Bitmap ReadFile(const QString& fileName, Progress* progress = nullptr,
                                         ImageFile::LoadNotes* notes = nullptr);
    void SetLoadedImage(Bitmap image);
    // Writes the view's image; an existing file is replaced only by a complete new one. With
    // `progress` it may run on a worker thread while nothing changes the image.
    void SaveToFile(const QString& fileName, Progress* progress = nullptr) const;

    // File names as the operating system spells them.
    [[nodiscard]] static std::string NativeName(const QString& fileName);

private:
    ImageView& view_;
};

} // namespace vireo
