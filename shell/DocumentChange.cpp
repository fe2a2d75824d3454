/*
 * Implements the change declared beside it: the constructor puts a snapshot on the undo list, Run
 * and RunInBackground hand work to the main form while the document still exists, and Commit or
 * the destructor settles the change once, comparing the image with its snapshot.
 */
#include "DocumentChange.h"

#include "Childwin.h"
#include "Main.h"

#include <QProgressBar>

#include <stdexcept>

namespace vireo {

TDocumentChange::TDocumentChange(TMainForm& main, TMDIChild& document, const std::string& caption)
    : main_(main), document_(&document)
{
    const Bitmap& image = document.ImageEnView1->IEBitmap();
    recorded_ = document.Proc->UndoEntries.Add(image, caption, &pushedOut_);
    // Add returned false, so the snapshot is not on the list; this copy is what ImageChanged
    // compares against instead.
    if (!recorded_)
        unrecorded_ = image;
}

TDocumentChange::~TDocumentChange()
{
    if (settled_)
        return;
    try {
        Settle(ImageChanged());
    } catch (...) {
        // Settling only repaints and updates lists; nothing may escape a destructor.
    }
}

void TDocumentChange::Run(const std::function<void()>& operation)
{
    if (!document_)
        throw std::runtime_error("The document has been closed.");
    main_.RunOperation(*document_, operation);
}

void TDocumentChange::RunInBackground(const std::function<void()>& work, const std::function<int()>& percent,
                                      const std::function<void()>& requestStop)
{
    if (!document_)
        throw std::runtime_error("The document has been closed.");
    main_.RunInBackground(*document_, work, percent, requestStop);
}

void TDocumentChange::Commit()
{
    if (settled_)
        throw std::logic_error("TDocumentChange committed twice");
    Settle(true);
}

bool TDocumentChange::ImageChanged() const
{
    if (!document_)
        return false;
    const Bitmap& now = document_->ImageEnView1->IEBitmap();
    if (recorded_)
        return !(document_->Proc->UndoEntries.Newest().image == now);
    return unrecorded_ && !(*unrecorded_ == now);
}

void TDocumentChange::Settle(bool changed)
{
    // Set before anything that can throw, so a throw below cannot lead the destructor to settle a
    // second time.
    settled_ = true;
    main_.ProgressBar1->setValue(0);
    if (!document_)
        return;
    TMDIChild& doc = *document_;
    if (changed) {
        doc.ImageEnView1->ImageChange();  // repaints; the document becomes modified
        doc.Proc->ClearRedo();
    } else if (recorded_) {
        // The unneeded snapshot goes and the entries it pushed out return, leaving the undo list
        // as it was before the constructor.
        doc.Proc->UndoEntries.TakeNewest();
        doc.Proc->UndoEntries.PutBackOldest(std::move(pushedOut_));
    }
    main_.updateUndo();
}

} // namespace vireo
