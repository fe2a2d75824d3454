// The statistics commands: the comparison dialog and the batch comparison dialog, each
// created afresh for the active document and shown modally.
#include "StatisticsCommands.h"

#include "Childwin.h"
#include "Main.h"
#include "Statistics.h"
#include "Statistics2.h"

#include <QProgressBar>

#include <stdexcept>

namespace vireo {

TWorkbenchStatistics::TWorkbenchStatistics(TMainForm& main, TMDIChild& reference) : main_(main), reference_(&reference)
{
}

TMDIChild& TWorkbenchStatistics::Reference() const
{
    if (!reference_ || reference_->IsClosing())
        throw std::runtime_error("The original image has been closed.");
    return *reference_;
}

QStringList TWorkbenchStatistics::DocumentCaptions() const
{
    QStringList captions;
    for (const TMDIChild* child : main_.ChildrenInFrameOrder())
        captions << child->Caption();
    return captions;
}

const TImageRows& TWorkbenchStatistics::DocumentImage(int index) const
{
    const QList<TMDIChild*> children = main_.ChildrenInFrameOrder();
    if (index < 0 || index >= children.size())
        throw std::runtime_error("The target image has been closed.");
    return children[index]->ImageEnView1->IEBitmap();
}

QString TWorkbenchStatistics::ReferenceCaption() const { return Reference().Caption(); }

TImageEnProcColor& TWorkbenchStatistics::ReferenceEngine() { return *Reference().ImageEnProc1; }

void TWorkbenchStatistics::SetProgress(int percent) { main_.ProgressBar1->setValue(percent); }

void TWorkbenchStatistics::ShowStatus(const QString& text) { main_.SetStatusText(0, text); }

QStringList TWorkbenchStatistics::ChooseImageFiles()
{
    if (main_.OpenImageEnDialog1->exec() != QDialog::Accepted)
        return {};
    return main_.OpenImageEnDialog1->selectedFiles();
}

void TMainForm::ImageStatisticsExecute()
{
    TMDIChild* document = ActiveChild();
    if (!document)
        return;
    TWorkbenchStatistics context(*this, *document);
    TFStatistics dialog(context, this);
    dialog.setWindowTitle(QStringLiteral("Original Image: ") + DocumentName(document->Caption()));
    dialog.exec();
}

void TMainForm::ImageStatistics2Execute()
{
    TMDIChild* document = ActiveChild();
    if (!document)
        return;
    TWorkbenchStatistics context(*this, *document);
    TFStatistics2 dialog(context, this);
    dialog.setWindowTitle(QStringLiteral("Original Image: ") + DocumentName(document->Caption()));
    dialog.exec();
}

} // namespace vireo
