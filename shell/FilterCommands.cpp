// The filter and noise commands of the main window: VMF and AMF through the filter dialog,
// Add Noise through the noise dialog, each on the selection's rectangle or the whole image
// of the active document.
#include "Main.h"

#include "Add_noise_dlg.h"
#include "Childwin.h"
#include "VMFDialogF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QScopeGuard>

#include <cstdint>

namespace vireo {

namespace {

using FilterCall = void (*)(TImageEnProcColor&, const FilterSettings&, const std::optional<EngineRect>&);

// Reads the dialog's settings and the selection; records the undo snapshot (the engine
// captions it when it completes), runs the filter and times the engine call alone; then
// repaints, clears the redo list and shows the time. Escape or an error leaves by exception,
// skipping everything after it.
void RunTimedFilter(TMainForm& main, TMDIChild& doc, const TFVMF& dialog, FilterCall filter)
{
    const FilterSettings settings = dialog.Settings();
    RequireWritablePassFiles(settings);
    const std::optional<EngineRect> rect = SelectionRect(*doc.ImageEnView1);
    std::uint32_t elapsed = 0;
    main.RunOperation(doc, [&] {
        doc.Proc->SaveUndo();
        const std::uint32_t start = TickCount();
        filter(*doc.ImageEnProc1, settings, rect);
        elapsed = TickCount() - start;
    });
    doc.ImageEnView1->Update();
    doc.Proc->ClearRedo();
    main.updateUndo();
    main.SetStatusText(1, ElapsedTimeText(elapsed));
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
    RunTimedFilter(*this, *doc, *FVMF, RunVectorMedianFilter);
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
    RunTimedFilter(*this, *doc, *FVMF, RunArithmeticMeanFilter);
}

void TMainForm::ImageAddNoiseExecute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    if (FAddNoiseDLG->exec() == QDialog::Accepted) {
        // Read before anything is recorded: a sigma that is not a number stops here.
        const NoiseSettings settings = FAddNoiseDLG->Settings();
        const std::optional<EngineRect> rect = SelectionRect(*doc->ImageEnView1);
        RunOperation(*doc, [&] {
            doc->Proc->SaveUndo();
            RunNoise(*doc->ImageEnProc1, settings, rect);
        });
    }
    doc->ImageEnView1->Update();
    doc->Proc->ClearRedo();
    updateUndo();
}

} // namespace vireo
