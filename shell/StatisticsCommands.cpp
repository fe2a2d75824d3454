// The statistics commands: the comparison dialog and the batch comparison dialog, each
// created afresh for the active document and shown modally.
#include "StatisticsCommands.h"

#include "Childwin.h"
#include "CommandContext.h"
#include "Commands.h"
#include "Difference.h"
#include "Main.h"
#include "Statistics.h"
#include "Statistics2.h"

#include <QFileInfo>
#include <QLocale>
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

void TWorkbenchStatistics::ShowDifference(int index, int scale)
{
    TMDIChild& reference = Reference();
    const QList<TMDIChild*> children = main_.ChildrenInFrameOrder();
    if (index < 0 || index >= children.size())
        throw std::runtime_error("The target image has been closed.");
    const TMDIChild& target = *children[index];
    // The work runs on a worker thread. The reference stays as it is while its document runs
    // the operation; the target is copied.
    const Bitmap& a = reference.ImageEnView1->IEBitmap();
    const Bitmap b = target.ImageEnView1->IEBitmap();
    imageops::Progress progress;
    imageops::DifferenceImage result;
    reference.ImageEnProc1->EscFlag = false;
    main_.RunInBackground(
        reference, [&] { result = imageops::Difference(a, b, scale, &progress); },
        [&] {
            // Escape in the statistics dialog asks the reference's engine to stop, as it does
            // during a comparison.
            if (reference.ImageEnProc1->EscFlag)
                progress.RequestStop();
            return progress.Percent();
        },
        [&] { progress.RequestStop(); });
    main_.ProgressBar1->setValue(0);
    const QString times = QStringLiteral("\u00d7%1").arg(result.scale);
    const QString caption = QStringLiteral("Difference %1 of %2 and %3.png")
                                .arg(times, QFileInfo(reference.Caption()).completeBaseName(),
                                     QFileInfo(target.Caption()).completeBaseName());
    main_.OpenImageDocument(caption, std::move(result.image));
    main_.SetStatusText(0, QStringLiteral("Difference %1: largest %2, %3 % clipped to white")
                               .arg(times)
                               .arg(result.largest)
                               .arg(QLocale().toString(100.0 * result.clipped, 'f', 2)));
}

namespace commands {

namespace {

// The dialog of type Dialog for the active document as the reference, shown modally.
template <class Dialog>
void ShowStatistics(CommandContext& context)
{
    TMDIChild* document = context.Document();
    if (!document)
        return;
    TWorkbenchStatistics statistics(context.Main(), *document);
    Dialog dialog(statistics, &context.Main());
    dialog.setWindowTitle(QStringLiteral("Original Image: ") + DocumentName(document->Caption()));
    dialog.exec();
}

} // namespace

void ImageStatistics(CommandContext& context) { ShowStatistics<TFStatistics>(context); }

void ImageStatistics2(CommandContext& context) { ShowStatistics<TFStatistics2>(context); }

} // namespace commands

} // namespace vireo
