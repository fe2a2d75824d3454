// What the image operations share behind ImageOps.h: walking the selected pixels, and running
// an ImageMagick operation with our progress and stop request. For the operations' own units.
#pragma once

#include "ImageOps.h"

#include "EngineHost.h"
#include "MagickBridge.h"

#include <algorithm>
#include <functional>

namespace vireo::imageops {

// Calls f(pixel) for every pixel inside the selection (or of the whole image), after turning a
// 1-bit image into 24-bit colour.
template <class F>
void ForEachSelected(Bitmap& image, const Selection* selection, F f)
{
    ConvertTo24Bit(image);
    if (!selection || selection->IsEmpty()) {
        for (int y = 0; y < image.Height(); ++y) {
            auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
            for (int x = 0; x < image.Width(); ++x)
                f(row[x]);
        }
        return;
    }
    const Selection sel = selection->ClippedTo(image.Width(), image.Height());
    const BoxRect& b = sel.Box();
    for (int y = b.y1; y <= b.y2 && !sel.IsEmpty(); ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        for (int x = b.x1; x <= b.x2; ++x)
            if (sel.Contains(x, y))
                f(row[x]);
    }
}

// Runs work(begin, end) over the rows [0, rows), a chunk at a time, on the engine's threads
// (the calling thread among them). Between its chunks the calling thread alone reports the
// share of rows handed out, scaled into from..to percent, and throws EAbort once a stop is
// requested; the other threads finish their chunk in hand first. `costPerRow` (simple
// operations, roughly) decides whether sharing the rows pays.
void ForRows(int rows, double costPerRow, Progress* progress, const std::function<void(int, int)>& work,
             int from = 0, int to = 100);

// Passes the image library's progress on to ours, and its stop request back. The library may
// call this from several threads.
inline MagickCore::MagickBooleanType ReportMagickProgress(const char*, MagickCore::MagickOffsetType offset,
                                                          MagickCore::MagickSizeType extent, void* data)
{
    auto* progress = static_cast<Progress*>(data);
    if (extent > 0)
        progress->Report(static_cast<int>(std::min<MagickCore::MagickSizeType>(100, 100 * (offset + 1) / extent)));
    return progress->StopRequested() ? MagickCore::MagickFalse : MagickCore::MagickTrue;
}

// Runs `operation` on a Magick copy of the image and returns its result, or throws EAbort
// when the caller asked to stop.
template <class F>
Bitmap WithMagick(const Bitmap& source, Progress* progress, F operation)
{
    InitMagick();
    Magick::Image image = FromBitmap(TrueColor(source));
    if (progress)
        MagickCore::SetImageProgressMonitor(image.image(), ReportMagickProgress, progress);
    try {
        operation(image);
    } catch (const Magick::Warning&) {
        // A remark only; the image is complete.
    } catch (const Magick::Exception&) {
        if (progress && progress->StopRequested())
            throw EAbort();
        throw;
    }
    if (progress && progress->StopRequested())
        throw EAbort();
    MagickCore::SetImageProgressMonitor(image.image(), nullptr, nullptr);
    Bitmap result = ToBitmap(image);
    if (progress)
        progress->Report(100);
    return result;
}

} // namespace vireo::imageops
