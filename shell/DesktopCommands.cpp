// The commands users of desktop editors reach for by habit: zoom steps and 100 % and fit on
// the keyboard, the recent files, a new image from the Clipboard, Select All, and the magic
// wand's tolerance.
#include "Main.h"

#include "Childwin.h"
#include "Clipboard.h"
#include "CommandContext.h"
#include "Commands.h"
#include "Preferences.h"

#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include <stdexcept>

namespace vireo {

void TMainForm::OpenRecentFile(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        Preferences::RemoveRecentFile(file);
        RebuildRecentMenu();
        QMessageBox::information(this, QStringLiteral("Vireo Lab"),
                                 QStringLiteral("\"%1\" no longer exists; it has been taken off the recent files.")
                                     .arg(file));
        return;
    }
    OpenDocumentWindow(file, false);
}

namespace commands {

namespace {

// Zooms the active document one step about the centre of its view.
void ZoomStep(CommandContext& context, bool in)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    ImageView* view = doc->ImageEnView1;
    const double zoom = in ? ZoomStepUp(view->Zoom()) : ZoomStepDown(view->Zoom());
    doc->ZoomTo(zoom, view->Transform().ViewportWidth() / 2, view->Transform().ViewportHeight() / 2);
}

} // namespace

void FileOpenRecent1(CommandContext& context) { context.Main().RecentMenu->popup(QCursor::pos()); }

void FileClearRecent1(CommandContext& context)
{
    Preferences::ClearRecentFiles();
    context.Main().RebuildRecentMenu();
}

// A new document holding the Clipboard's picture; it exists in no file yet, so closing it asks.
void EditPasteNew1(CommandContext& context)
{
    TMainForm& main = context.Main();
    std::optional<Clipboard::Picture> picture =
        Clipboard::ReadPicture(QGuiApplication::clipboard()->mimeData(), Clipboard::Accept::OwnPngBitmap);
    if (!picture || picture->image.IsEmpty())
        throw std::runtime_error("The Clipboard holds no picture to paste as a new image.");
    main.OpenDocumentWindow(QStringLiteral("Pasted%1.jpg").arg(main.MDIChildCount() + 1), true);
    TMDIChild* doc = context.Document();
    context.SetImage(*doc, std::move(picture->image));
    main.FitWindowToView(*doc, doc->ImageEnView1->IdealSize());
    doc->ImageEnView1->ImageChange();
    context.Refresh();
}

void EditSelectAll1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    const Bitmap& image = context.Image(*doc);
    if (!image.IsEmpty())
        doc->ImageEnView1->SetSelection(Selection::Rectangle(0, 0, image.Width() - 1, image.Height() - 1));
}

void MagicWandTolerance1(CommandContext& context)
{
    TMainForm& main = context.Main();
    bool ok = false;
    const int tolerance = QInputDialog::getInt(
        &main, QStringLiteral("Magic Wand Tolerance"),
        QStringLiteral("Largest difference per channel from the clicked pixel (0 to %1):")
            .arg(Preferences::WandToleranceMax),
        Preferences::WandTolerance(), 0, Preferences::WandToleranceMax, 1, &ok);
    if (!ok)
        return;
    Preferences::SetWandTolerance(tolerance);
    for (TMDIChild* doc : main.Children())
        doc->ImageEnView1->WandTolerance = tolerance;
}

void ZoomIn1(CommandContext& context) { ZoomStep(context, true); }
void ZoomOut1(CommandContext& context) { ZoomStep(context, false); }

} // namespace commands

} // namespace vireo
