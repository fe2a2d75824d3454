/*
 * Forwards each command's requests either to the main window or to the document's view, keeping no
 * state beyond the main window reference.
 */
#include "CommandContext.h"

#include "Childwin.h"
#include "Main.h"

#include <QProgressBar>

namespace vireo {

TMDIChild* CommandContext::Document() const { return main_.ActiveChild(); }

const Bitmap& CommandContext::Image(const TMDIChild& document) const { return document.ImageEnView1->IEBitmap(); }

const Selection* CommandContext::SelectionOf(const TMDIChild& document) const
{
    // The pointer refers to the view's own selection; it is null when the view has none.
    return document.ImageEnView1->HasSelection() ? &document.ImageEnView1->GetSelection() : nullptr;
}

void CommandContext::SetImage(TMDIChild& document, Bitmap image) const
{
    // The bitmap is moved into the view, so the caller's copy is given up.
    document.ImageEnView1->SetBitmap(std::move(image));
}

TDocumentChange CommandContext::Change(TMDIChild& document, const std::string& caption) const
{
    return TDocumentChange(main_, document, caption);
}

void CommandContext::RunInBackground(TMDIChild& document, const std::function<void()>& work,
                                     const std::function<int()>& percent,
                                     const std::function<void()>& requestStop) const
{
    main_.RunInBackground(document, work, percent, requestStop);
}

// Handled entirely by the main window's updateUndo.
void CommandContext::Refresh() const { main_.updateUndo(); }

void CommandContext::ResetProgress() const { main_.ProgressBar1->setValue(0); }

void CommandContext::ShowStatus(const QString& text) const { main_.SetStatusText(TMainForm::HintPanel, text); }

TMDIChild* CommandContext::OpenImageDocument(const QString& caption, Bitmap image) const
{
    return main_.OpenImageDocument(caption, std::move(image));
}

} // namespace vireo
