// The Effects and Color Adjust commands: the effects dialog with the command's page set, then
// the chosen effect on the document at full resolution, inside the selection if there is one,
// as one undo entry labelled with the page's effect name.
#include "Childwin.h"
#include "CommandContext.h"
#include "Commands.h"
#include "DocumentChange.h"
#include "EffectsDialog.h"
#include "Main.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QProgressBar>
#include <QSettings>

#include <optional>

namespace vireo {

namespace {

const QString kNewWindowKey = QStringLiteral("Effects/ResultInNewWindow");

// The box layout that holds `widget`, searched from `layout` down.
QBoxLayout* LayoutHolding(QLayout* layout, QWidget* widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = LayoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

void RunEffectsDialog(CommandContext& context, TEffectsDialog::PageSet pages)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    std::optional<Selection> selection;
    if (const Selection* held = context.SelectionOf(*doc))
        selection = *held;
    TEffectsDialog dialog(pages, &context.Main());
    dialog.SetImage(context.Image(*doc), selection ? &*selection : nullptr);
    // Beside OK and Cancel: the result into a new document, as the user chose last time.
    auto* newWindow = new QCheckBox(QStringLiteral("&Result in a new window"), &dialog);
    newWindow->setObjectName(QStringLiteral("CBNewWindow"));
    newWindow->setToolTip(QStringLiteral("Keep the image as it is and open the result as a new document"));
    newWindow->setChecked(QSettings().value(kNewWindowKey, false).toBool());
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>())
        if (QBoxLayout* row = LayoutHolding(dialog.layout(), buttons))
            row->insertWidget(row->indexOf(buttons), newWindow);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    QSettings().setValue(kNewWindowKey, newWindow->isChecked());
    context.ResetProgress();
    if (!confirmed) {
        // Cancel leaves the image and both undo lists as they were.
        context.Refresh();
        return;
    }
    const effects::EffectSettings settings = dialog.Settings();
    const QString name = QString::fromUtf8(effects::Info(settings.id).name.data(), qsizetype(effects::Info(settings.id).name.size()));
    Bitmap result = context.Image(*doc);
    imageops::Progress progress;
    if (newWindow->isChecked()) {
        context.RunInBackground(
            *doc, [&] { effects::ApplyEffect(result, settings, selection ? &*selection : nullptr, &progress); }, progress);
        const QString source = QFileInfo(doc->Caption()).fileName();
        context.OpenImageDocument(TMainForm::ResultDocumentName(doc->Caption(), name), std::move(result));
        context.ShowStatus(QStringLiteral("%1 of %2 opened as a new document").arg(name, source));
        return;
    }
    TDocumentChange change = context.Change(*doc, std::string(effects::Info(settings.id).name));
    change.RunInBackground(
        [&] { effects::ApplyEffect(result, settings, selection ? &*selection : nullptr, &progress); }, progress);
    context.SetImage(*doc, std::move(result));
    change.Commit();
}

} // namespace

namespace commands {

void ImageEffects1(CommandContext& context) { RunEffectsDialog(context, TEffectsDialog::PageSet::Effects); }

void ColorsColorAdjust1(CommandContext& context) { RunEffectsDialog(context, TEffectsDialog::PageSet::ColorAdjust); }

} // namespace commands

} // namespace vireo
