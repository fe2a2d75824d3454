/*
 * Applies whole-image edits to the attached view's bitmap and moves whole bitmaps between the undo
 * and redo lists. Each operation that changes pixels ends with ImageChange, so the view repaints
 * and emits its image-changed signal. Clipboard traffic goes through the Clipboard functions, on
 * the clipboard chosen by ClipboardMode.
 */
#include "ImageProc.h"

#include "Clipboard.h"
#include "ImageView.h"
#include "Selection.h"

#include <QGuiApplication>
#include <QMimeData>

namespace vireo {

ImageProc::ImageProc(ImageView& view) : view_(view) {}

void ImageProc::SetUndoLimit(int limit)
{
    UndoEntries.SetLimit(limit);
    RedoEntries.SetLimit(limit);
}

void ImageProc::Restore(UndoList& from, UndoList& to)
{
    if (from.IsEmpty())
        return;
    // The caption is read before TakeNewest removes that entry, and the current image joins the
    // other list under it, so undoing and redoing one step keeps one caption.
    to.Add(view_.IEBitmap(), from.NewestCaption());
    UndoList::Entry entry = from.TakeNewest();
    view_.SetBitmap(std::move(entry.image));
    view_.ImageChange();
}

void ImageProc::Undo() { Restore(UndoEntries, RedoEntries); }
void ImageProc::Redo() { Restore(RedoEntries, UndoEntries); }

void ImageProc::ImageResize(int width, int height)
{
    const Bitmap& old = view_.IEBitmap();
    if (width == old.Width() && height == old.Height())
        return;
    view_.SetBitmap(OnCanvas(old, width, height, Background));
    view_.ImageChange();
}

void ImageProc::SelCopyToClip(bool ownFormat)
{
    if (!view_.HasSelection())
        return;
    const Bitmap& image = view_.IEBitmap();
    // Clipped so the box, the picture and the mask stay inside the bitmap; a selection wholly
    // outside the image copies nothing.
    const Selection sel = view_.GetSelection().ClippedTo(image.Width(), image.Height());
    if (sel.IsEmpty())
        return;
    const Bitmap picture = CopySelection(image, sel, Background);
    // The shape in the picture's own coordinates.
    const BoxRect& b = sel.Box();
    // One byte per box pixel, row by row, 1 inside the shape: with a box 3 wide at (10, 5), pixel
    // (11, 6) lands at index 1 * 3 + 1 = 4.
    std::vector<std::uint8_t> mask(std::size_t(b.Width()) * std::size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            mask[std::size_t(y) * std::size_t(b.Width()) + std::size_t(x)] = sel.Contains(b.x1 + x, b.y1 + y);
    const Selection shape = Selection::FromMask(BoxRect{0, 0, b.Width() - 1, b.Height() - 1}, std::move(mask));
    // The clipboard takes ownership of the released mime data.
    QGuiApplication::clipboard()->setMimeData(Clipboard::MakeMimeData(picture, shape, ownFormat).release(),
                                              ClipboardMode);
}

bool ImageProc::SelCutToClip(bool ownFormat)
{
    if (!view_.HasSelection())
        return false;
    // Copied first, so the clipboard holds the pixels before the fill overwrites them.
    SelCopyToClip(ownFormat);
    FillSelection(view_.IEBitmap(), view_.GetSelection(), Background);
    view_.ImageChange();
    return true;
}

bool ImageProc::PasteFromClipboard()
{
    auto picture = Clipboard::ReadPicture(QGuiApplication::clipboard()->mimeData(ClipboardMode),
                                          Clipboard::Accept::OwnPngBitmap);
    if (!picture || picture->image.IsEmpty())
        return false;
    view_.SetBitmap(std::move(picture->image));
    view_.ImageChange();
    return true;
}

bool ImageProc::SelPasteFromClipStretch()
{
    if (!view_.HasSelection())
        return PasteFromClipboard();
    auto picture =
        Clipboard::ReadPicture(QGuiApplication::clipboard()->mimeData(ClipboardMode), Clipboard::Accept::OwnBitmap);
    if (!picture || picture->image.IsEmpty())
        return false;
    PasteStretched(view_.IEBitmap(), view_.GetSelection(), picture->image, picture->source == Clipboard::Source::Own);
    view_.ImageChange();
    return true;
}

void ImageProc::CropSel()
{
    if (view_.HasSelection()) {
        Bitmap cropped = CopySelection(view_.IEBitmap(), view_.GetSelection(), Background);
        if (!cropped.IsEmpty()) {
            view_.Deselect();
            view_.SetBitmap(std::move(cropped));
        }
    }
    // Runs also without a selection or after an empty crop, so the change signal fires on every
    // call.
    view_.ImageChange();
}

} // namespace vireo
