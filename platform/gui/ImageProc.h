// The document's image operations that the platform provides around the colour engine:
// the undo and redo lists, the background colour, canvas resize, and the clipboard and crop
// operations that respect the view's selection. The operations record nothing: the command
// that runs one records the undo snapshot first, with the caption given
// beside the operation here.
#pragma once

#include "Bitmap.h"
#include "UndoList.h"

#include <QClipboard>

#include <string>

namespace vireo {

class ImageView;

class ImageProc {
public:
    explicit ImageProc(ImageView& view);

    [[nodiscard]] ImageView& AttachedView() { return view_; }

    UndoList UndoEntries;
    UndoList RedoEntries;
    [[nodiscard]] int UndoLimit() const { return UndoEntries.Limit(); }
    void SetUndoLimit(int limit);

    // Colour of new image area and of cleared or cut pixels.
    TRGBTriple Background = MakeRGB(255, 255, 255);

    void ClearUndo() { UndoEntries.Clear(); }
    void ClearRedo() { RedoEntries.Clear(); }
    // Moves the current image to the other list, keeping the caption, and restores the newest
    // entry. Nothing happens when the list is empty.
    void Undo();
    void Redo();

    // New canvas size, anchored at the top-left, new area in the background colour.
    // Caption "ImageResize W,H"; does nothing when the size is unchanged.
    void ImageResize(int width, int height);

    // The selection's box to the clipboard, pixels outside its shape in the background colour,
    // with our own shape-keeping format when asked. Nothing without a selection.
    void SelCopyToClip(bool ownFormat);
    // As above, then fills the selection with the background colour ("SelCutToClip"). False
    // without a selection.
    bool SelCutToClip(bool ownFormat);
    // Replaces the image by the clipboard's picture ("PasteFromClipboard"). False when the
    // clipboard has no usable picture.
    bool PasteFromClipboard();
    // Stretches the clipboard's picture over the selection's box ("SelPasteFromClipStretch");
    // from our own format only pixels inside the selection change. Without a selection, the
    // same as PasteFromClipboard.
    bool SelPasteFromClipStretch();
    // The image becomes the selection's box, pixels outside its shape in the background
    // colour ("CropSel", recorded also without a selection, which leaves the image as it is).
    void CropSel();

    // The clipboard these operations use; the system's unless a test sets its own.
    QClipboard::Mode ClipboardMode = QClipboard::Clipboard;

private:
    void Restore(UndoList& from, UndoList& to);
    ImageView& view_;
};

} // namespace vireo
