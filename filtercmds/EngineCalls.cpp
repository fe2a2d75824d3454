#include "EngineCalls.h"

#include "ImageFile.h"
#include "ImageView.h"
#include "noiseproc.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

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

void RequireWritablePassFiles(const FilterSettings& settings)
{
    if (!settings.toFile)
        return;
    const ImageFormat* format = ImageFile::FormatForFile(settings.fileName);
    if (format && format->canWrite)
        return;
    const std::string ext = ExtractFileExt(settings.fileName);
    throw std::runtime_error("The image cannot be written after each pass to \"" + settings.fileName + "\": " +
                             (ext.empty() ? std::string("the name has no extension to choose an image format")
                                          : "\"" + ext + "\" is not a format that can be written") +
                             ". Choose a file name with the File button.");
}

} // namespace vireo
