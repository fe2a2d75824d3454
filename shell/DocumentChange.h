// One change to a document's image, from its undo snapshot to the settled state. Every
// command that changes an image goes through it:
//
//     TDocumentChange change(*this, *doc, "Flip");   // the undo snapshot, captioned "Flip"
//     doc->ImageEnView1->SetBitmap(Flipped(doc->ImageEnView1->IEBitmap()));
//     change.Commit();
//
// or, for work that takes long (progress, Escape and the Stop button stop it), the engine on
// this thread (it pumps messages itself):
//
//     TDocumentChange change(*this, *doc, "VMF");
//     change.Run([&] { RunVectorMedianFilter(*doc->ImageEnProc1, settings, rect); });
//     change.Commit();
//
// and an operation that computes a new image on a worker thread:
//
//     imageops::Progress progress;
//     Bitmap result;
//     TDocumentChange change(*this, *doc, "Rotate");
//     change.RunInBackground([&] { result = imageops::Rotate(image, angle, &progress); }, progress);
//     doc->ImageEnView1->SetBitmap(std::move(result));
//     change.Commit();
//
// Commit repaints the view, marks the document modified, clears the redo list, refreshes the
// Undo and Redo commands and resets the progress bar. A change that is not committed (an
// early return, an error, the user's stop) is settled by the destructor according to what
// really happened to the image: if it is as it was, the snapshot is dropped and nothing else
// is touched (the redo list survives); if it changed (a filter stopped after some of its
// passes), the snapshot stays so that Undo returns to the original, and the document is
// marked modified with the redo list cleared, as after any change.
#pragma once

#include "Bitmap.h"
#include "UndoList.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vireo {

class TMainForm;
class TMDIChild;

class TDocumentChange {
public:
    // Records the snapshot of the document's image on its undo list, captioned `caption`
    // (an engine operation may give the entry its own caption when it completes).
    TDocumentChange(TMainForm& main, TMDIChild& document, const std::string& caption);
    ~TDocumentChange();
    TDocumentChange(const TDocumentChange&) = delete;
    TDocumentChange& operator=(const TDocumentChange&) = delete;

    // Runs long work on the document through TMainForm::RunOperation: the window stays
    // alive, the progress bar moves, Escape or Stop abandon it with EAbort.
    void Run(const std::function<void()>& operation);

    // Runs work on a worker thread through TMainForm::RunInBackground, for operations that
    // compute a new image from the document's (the work must not touch the document). The
    // progress object is read for the progress bar and asked to stop by Escape and Stop; it
    // needs Percent() and RequestStop(), as imageops::Progress has.
    template <class Progress>
    void RunInBackground(const std::function<void()>& work, Progress& progress)
    {
        RunInBackground(work, [&progress] { return progress.Percent(); }, [&progress] { progress.RequestStop(); });
    }
    void RunInBackground(const std::function<void()>& work, const std::function<int()>& percent,
                         const std::function<void()>& requestStop);

    // The change is complete. Only once.
    void Commit();

    [[nodiscard]] TMDIChild& Document() const { return *document_; }

private:
    void Settle(bool changed);
    [[nodiscard]] bool ImageChanged() const;

    TMainForm& main_;
    QPointer<TMDIChild> document_;
    bool recorded_ = false;   // the snapshot is the newest undo entry
    bool settled_ = false;
    // Undo entries the snapshot pushed out of a full list, put back when it is dropped.
    std::vector<UndoList::Entry> pushedOut_;
    // The image as it was, kept here when the undo list does not record it (too small).
    std::optional<Bitmap> unrecorded_;
};

} // namespace vireo
