// The Effects and Color Adjust commands: the effects dialog with the command's page set, then
// the chosen effect on the document at full resolution, inside the selection if there is one,
// as one undo entry labelled with the page's effect name.
#include "Childwin.h"
#include "DocumentChange.h"
#include "EffectsDialog.h"
#include "Main.h"

#include <QProgressBar>

#include <optional>

namespace vireo {

namespace {

void RunEffectsDialog(TMainForm& main, TEffectsDialog::PageSet pages)
{
    TMDIChild* doc = main.ActiveChild();
    if (!doc)
        return;
    std::optional<Selection> selection;
    if (doc->ImageEnView1->HasSelection())
        selection = doc->ImageEnView1->GetSelection();
    TEffectsDialog dialog(pages, &main);
    dialog.SetImage(doc->ImageEnView1->IEBitmap(), selection ? &*selection : nullptr);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    main.ProgressBar1->setValue(0);
    if (!confirmed) {
        // Cancel leaves the image and both undo lists as they were.
        main.updateUndo();
        return;
    }
    const effects::EffectSettings settings = dialog.Settings();
    Bitmap result = doc->ImageEnView1->IEBitmap();
    imageops::Progress progress;
    TDocumentChange change(main, *doc, std::string(effects::Info(settings.id).name));
    change.RunInBackground(
        [&] { effects::ApplyEffect(result, settings, selection ? &*selection : nullptr, &progress); }, progress);
    doc->ImageEnView1->SetBitmap(std::move(result));
    change.Commit();
}

} // namespace

void TMainForm::ImageEffects1Execute() { RunEffectsDialog(*this, TEffectsDialog::PageSet::Effects); }

void TMainForm::ColorsColorAdjust1Execute() { RunEffectsDialog(*this, TEffectsDialog::PageSet::ColorAdjust); }

} // namespace vireo
