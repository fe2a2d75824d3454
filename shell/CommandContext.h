// What a command of the action table works with, as its function receives it: the active
// document, its image and selection, the undo transaction of a change, long work with progress
// and Stop, the Undo and Redo commands and the status bar, and new documents. The commands of
// files and windows reach the main window through it; the others keep to the document.
//
//     void ImageClear1(CommandContext& context)
//     {
//         TMDIChild* doc = context.Document();
//         if (!doc)
//             return;
//         Bitmap image = context.Image(*doc);
//         imageops::Clear(image, doc->Proc->Background);
//         TDocumentChange change = context.Change(*doc, "Clear");
//         context.SetImage(*doc, std::move(image));
//         change.Commit();
//     }
#pragma once

#include "DocumentChange.h"

#include <QString>

#include <functional>
#include <string>

namespace vireo {

class Bitmap;
class Selection;
class TMainForm;
class TMDIChild;

class CommandContext {
public:
    explicit CommandContext(TMainForm& main) : main_(main) {}

    // The main window, for the commands of files, windows and the dialogs it keeps.
    [[nodiscard]] TMainForm& Main() const { return main_; }
    // The active document, or none. Asked afresh at each call: a command that opens a document
    // makes it the active one.
    [[nodiscard]] TMDIChild* Document() const;

    // A document's image as its view shows it, and its selection (none without one).
    [[nodiscard]] const Bitmap& Image(const TMDIChild& document) const;
    [[nodiscard]] const Selection* SelectionOf(const TMDIChild& document) const;
    // Gives the document a new image; inside a change it becomes one undoable step.
    void SetImage(TMDIChild& document, Bitmap image) const;
    // The undo transaction of one change to the document's image (DocumentChange.h).
    [[nodiscard]] TDocumentChange Change(TMDIChild& document, const std::string& caption) const;

    // Work on a worker thread while the window stays alive, with the progress bar, Escape and
    // Stop (TMainForm::RunInBackground). The work must not touch widgets.
    void RunInBackground(TMDIChild& document, const std::function<void()>& work, const std::function<int()>& percent,
                         const std::function<void()>& requestStop) const;
    // The same with a progress object that has Percent() and RequestStop().
    template <class Progress>
    void RunInBackground(TMDIChild& document, const std::function<void()>& work, Progress& progress) const
    {
        RunInBackground(document, work, [&progress] { return progress.Percent(); },
                        [&progress] { progress.RequestStop(); });
    }

    // After a command that records no change: the Undo and Redo commands and the document's
    // facts in the status bar follow the documents again.
    void Refresh() const;
    // The progress bar back to empty.
    void ResetProgress() const;
    // The status bar's message.
    void ShowStatus(const QString& text) const;
    // A new document showing `image`, the active one from now on (TMainForm::OpenImageDocument).
    TMDIChild* OpenImageDocument(const QString& caption, Bitmap image) const;

private:
    TMainForm& main_;
};

} // namespace vireo
