// The filter and noise commands of the main window: VMF and AMF through the filter dialog,
// Add Noise through the noise dialog, each on the selection's rectangle or the whole image
// of the active document.
#include "Main.h"

#include "Add_noise_dlg.h"
#include "Childwin.h"
#include "DocumentChange.h"
#include "VMFDialogF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QScopeGuard>

#include <cstdint>

namespace vireo {

namespace {

using FilterCall = void (*)(TImageEnProcColor&, const FilterSettings&, const std::optional<EngineRect>&);

// Reads the dialog's settings and the selection, runs the filter as one change of the
// document and times the engine call alone, then shows the time. Escape or an error leaves
// by exception, skipping the time.
void RunTimedFilter(TMainForm& main, TMDIChild& doc, const TFVMF& dialog, FilterCall filter, const char* caption)
{
    const FilterSettings settings = dialog.Settings();
    RequireWritablePassFiles(settings);
    const std::optional<EngineRect> rect = SelectionRect(*doc.ImageEnView1);
    std::uint32_t elapsed = 0;
    TDocumentChange change(main, doc, caption);
    change.Run([&] {
        const std::uint32_t start = TickCount();
        filter(*doc.ImageEnProc1, settings, rect);
        elapsed = TickCount() - start;
    });
    change.Commit();
    // The time belongs to this document: the status bar shows it while the document is active.
    doc.LastTimeText = ElapsedTimeText(elapsed);
    main.ShowDocumentStatus();
    if (dialog.CBTime->isChecked())
        QMessageBox::information(&main, QStringLiteral("Vireo Lab"), QStringLiteral("%1 ms").arg(elapsed));
}

} // namespace

void TMainForm::FiltersVMFExecute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    FVMF->setWindowTitle(QStringLiteral("Vector Median Filter"));
    FVMF->CBNorm->setCurrentIndex(FVMF->RememberedNorm);
    // Whatever happens once the dialog is up, the norm it shows last is remembered.
    const auto remember = qScopeGuard([this] { FVMF->RememberedNorm = static_cast<std::uint8_t>(FVMF->CBNorm->currentIndex()); });
    if (FVMF->exec() != QDialog::Accepted)
        return;
    RunTimedFilter(*this, *doc, *FVMF, RunVectorMedianFilter, "VMF");
}

void TMainForm::FiltersAMFExecute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    FVMF->setWindowTitle(QStringLiteral("Arithmetic Mean Filter"));
    FVMF->CBNorm->setEnabled(false);
    const auto enableNorm = qScopeGuard([this] { FVMF->CBNorm->setEnabled(true); });
    if (FVMF->exec() != QDialog::Accepted)
        return;
    RunTimedFilter(*this, *doc, *FVMF, RunArithmeticMeanFilter, "AMF");
}

void TMainForm::ImageAddNoiseExecute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    // Cancel changes nothing, the redo list included.
    if (FAddNoiseDLG->exec() != QDialog::Accepted)
        return;
    // Read before anything is recorded: a sigma that is not a number stops here.
    const NoiseSettings settings = FAddNoiseDLG->Settings();
    const std::optional<EngineRect> rect = SelectionRect(*doc->ImageEnView1);
    // The engine captions the entry by the noise model when it completes.
    TDocumentChange change(*this, *doc, "Add Noise");
    change.Run([&] { RunNoise(*doc->ImageEnProc1, settings, rect); });
    change.Commit();
}

} // namespace vireo
