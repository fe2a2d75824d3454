/*
 * Works out what the filter and noise commands pass to the engine that depends on the clock, the
 * view or the file system: a millisecond tick from the monotonic steady clock, a selection's
 * rectangle clipped to the image, and a check that the per-pass file can be written, made before a
 * filter starts.
 */
#include "EngineCalls.h"

#include "ImageFile.h"
#include "ImageView.h"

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
    // Example: box (10, 5, 80, 60) in a 64×48 image clips to (10, 5, 63, 47) and gives the
    // rectangle (10, 5, 62, 46).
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
    const std::string why = ImageFile::UnwritableReason(settings.fileName);
    if (!why.empty())
        throw std::runtime_error("The image cannot be written after each pass to \"" + settings.fileName + "\": " + why +
                                 ". Choose a file name with the File button.");
}

} // namespace vireo
