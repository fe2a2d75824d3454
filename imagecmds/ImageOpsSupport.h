// What the image operations share behind ImageOps.h: running rows on the engine's threads,
// changing an image in place so that a stop leaves it as it was, walking the selected pixels,
// and running an ImageMagick operation with our progress and stop request. For the
// operations' own units.
#pragma once

#include "ImageOps.h"

#include "EngineHost.h"
#include "MagickBridge.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace vireo::imageops {

// Throws EAbort when the caller has asked to stop.
inline void StopIfAsked(Progress* progress)
{
    if (progress && progress->StopRequested())
        throw EAbort();
}

// Runs work(begin, end) over the rows [0, rows), a chunk at a time, on the engine's threads
// (the calling thread among them). Between its chunks the calling thread alone reports the
// share of rows handed out, scaled into from..to percent, and throws EAbort once a stop is
// requested (a stop that comes while the last rows run included); the other threads finish
// their chunk in hand first. `costPerRow` (simple operations, roughly) decides whether sharing
// the rows pays.
void ForRows(int rows, double costPerRow, Progress* progress, const std::function<void(int, int)>& work,
             int from = 0, int to = 100);

// Row y of an image as 24-bit pixels: the row itself, or the colours of a 1-bit row written
// into `scratch` (one per chunk of rows, since chunks run on several threads).
[[nodiscard]] const TRGBTriple* ColourRow(const Bitmap& image, int y, std::vector<TRGBTriple>& scratch);

// A 24-bit copy of a 1-bit image made on the engine's threads, reporting from..to percent.
[[nodiscard]] Bitmap TrueColorRows(const Bitmap& image, Progress* progress, int from, int to);

// Runs change(target, y0, y1) over the rows [first, last) on the engine's threads, as ForRows,
// where target is the image turned 24-bit, and leaves the image as it was when a stop is
// requested (or anything else fails). A 1-bit image is changed on a 24-bit copy that takes its
// place at the end. A 24-bit image is changed in place: a change that undoes itself
// (`selfInverse`: a flip, a negative) is made once more on the chunks done; any other keeps a
// copy of its chunk's rows before changing them, put back on a stop, so it may only change rows
// y0 to y1 - 1. Without progress nothing can ask it to stop, and nothing is kept.
void ChangeRows(Bitmap& image, int first, int last, double costPerRow, Progress* progress, bool selfInverse,
                const std::function<void(Bitmap& target, int y0, int y1)>& change);

// Calls f(pixel) for every pixel inside the selection (or of the whole image), after turning a
// 1-bit image into 24-bit colour, as ChangeRows does.
template <class F>
void ForEachSelected(Bitmap& image, const Selection* selection, Progress* progress, bool selfInverse, F f)
{
    const double cost = 6.0 * image.Width();
    if (!selection || selection->IsEmpty()) {
        ChangeRows(image, 0, image.Height(), cost, progress, selfInverse, [&](Bitmap& target, int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                auto* row = reinterpret_cast<TRGBTriple*>(target.ScanLine(y));
                for (int x = 0; x < target.Width(); ++x)
                    f(row[x]);
            }
        });
        return;
    }
    const Selection sel = selection->ClippedTo(image.Width(), image.Height());
    const BoxRect& b = sel.Box();
    const int first = sel.IsEmpty() ? 0 : b.y1, last = sel.IsEmpty() ? 0 : b.y2 + 1;
    ChangeRows(image, first, last, cost, progress, selfInverse, [&](Bitmap& target, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<TRGBTriple*>(target.ScanLine(y));
            for (int x = b.x1; x <= b.x2; ++x)
                if (sel.Contains(x, y))
                    f(row[x]);
        }
    });
}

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
    FollowEngineThreadCount();
    Magick::Image image = FromBitmap(source);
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
