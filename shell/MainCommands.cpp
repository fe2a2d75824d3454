// Files, undo and redo, the clipboard, the tools and the zoom controls: how the main window
// opens and saves documents, and the commands of those menus.
#include "Main.h"

#include "About.h"
#include "Childwin.h"
#include "CommandContext.h"
#include "Commands.h"
#include "DocumentChange.h"
#include "FileFilters.h"
#include "Preferences.h"
#include "Selection.h"
#include "zprop.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <stdexcept>

namespace vireo {

// Once added, the sub-window owns the child, and WA_DeleteOnClose deletes both when it is closed,
// so a pointer to the child is good only until then. The new window becomes the area's active
// sub-window last. The callers below rely on that when they ask for the active document straight
// after.
TMDIChild* TMainForm::CreateChild(const QString& caption)
{
    auto* child = new TMDIChild(*this);
    QMdiSubWindow* sub = MDIClient->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(windowIcon());
    child->SetCaption(caption);
    sub->show();
    KeepInWorkspace(*sub);
    MDIClient->setActiveSubWindow(sub);
    return child;
}

void TMainForm::OpenDocumentWindow(const QString& FileName, bool NewImage)
{
    // Taken before CreateChild, which makes the new window the active one; after that call this
    // would be the new document itself.
    TMDIChild* const leader = ActiveChild();
    TMDIChild* doc = CreateChild(FileName);
    // A name with no file behind it gives a blank 300 × 300 image under that name, as New does,
    // rather than an error.
    if (NewImage || !QFileInfo::exists(FileName)) {
        doc->Proc->ImageResize(300, 300);
    } else {
        try {
            LoadDocumentImage(*doc, FileName);
        } catch (...) {
            // A document that failed to load is not left open: its Save would write a blank
            // image over the file it could not read.
            doc->MarkCloseAnswered();
            doc->SubWindow()->close();
            ProgressBar1->setValue(0);
            UpdateMenuItems();
            // The error goes on to the caller only after the window is gone and the menus match.
            throw;
        }
        ProgressBar1->setValue(0);
        // HasFile is set only after a successful read, so Save writes back to this file instead of
        // asking for a name.
        doc->HasFile = true;
        Preferences::AddRecentFile(FileName);
        FitWindowToView(*doc, doc->ImageEnView1->IdealSize());
    }
    // Both paths end here: the document starts unmodified, with empty undo and redo lists and an
    // undo limit of 5, so neither the blank image nor the loaded one is an undo step.
    doc->Modified = false;
    doc->Proc->SetUndoLimit(5);
    doc->Proc->ClearRedo();
    doc->Proc->ClearUndo();
    updateUndo();
    // The new view takes the mouse tool of the tool button that is checked: the selection tool
    // when Select is checked, otherwise the pan or zoom tool.
    if (TBSelect->isChecked())
        SelectState1->trigger();
    else
        SelectState2->trigger();
    // Joined to the view that was active before this window opened, if there was one.
    JoinSynchronisedViews(*doc, leader);
}

TMDIChild* TMainForm::OpenImageDocument(const QString& caption, Bitmap image)
{
    TMDIChild* const leader = ActiveChild();
    OpenDocumentWindow(caption, true);
    // OpenDocumentWindow added the new child, and Children() lists documents in the order they
    // were opened, so it is the last.
    TMDIChild* doc = Children().last();
    {
        // The window is sized for the image at 100 % (or fitted); the view may join the
        // synchronised ones afterwards.
        const QScopedValueRollback quiet(synchronising_, true);
        doc->ImageEnView1->SetZoom(100);
    }
    // The image replaces the blank one at zoom 100, and the window is refitted to the view's ideal
    // size for the new image.
    doc->ImageEnView1->SetBitmap(std::move(image));
    FitWindowToView(*doc, doc->ImageEnView1->IdealSize());
    JoinSynchronisedViews(*doc, leader);
    doc->ImageEnView1->ImageChange();
    return doc;
}

void TMainForm::LoadDocumentImage(TMDIChild& document, const QString& fileName)
{
    // A large photograph takes seconds: the window stays alive, the bar moves, Stop works.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The guard restores the cursor on every way out, the throw of EAbort included.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // The background work fills the image and its fingerprint into locals. They reach the document
    // only once that work has returned and Stop was not pressed.
    Progress progress;
    ImageFile::LoadNotes notes;
    Bitmap image;
    TMDIChild::Fingerprint read;
    RunInBackground(document,
                    [&] {
                        image = ImageIO::ReadFile(fileName, &progress, &notes);
                        // Computed on the pixels as read and kept as SavedFingerprint, as
                        // WriteDocument does after a save.
                        read = TMDIChild::FingerprintOf(image);
                    },
                    [&] { return progress.Percent(); }, [&] { progress.RequestStop(); });
    // Stop pressed as the last rows came in: the user asked for no document, and gets none.
    if (progress.StopRequested())
        throw EAbort();
    document.ImageEnIO1->SetLoadedImage(std::move(image));
    document.SavedFingerprint = read;
    // Example: notes "a" and "b" on photo.png give "photo.png was opened with changes: a; b." in
    // status panel 0.
    if (!notes.empty()) {
        QStringList said;
        for (const std::string& note : notes)
            said << QString::fromStdString(note);
        SetStatusText(0, QStringLiteral("%1 was opened with changes: %2.")
                             .arg(QFileInfo(fileName).fileName(), said.join(QStringLiteral("; "))));
    }
}

void TMainForm::OpenCommandLineFiles(const QStringList& files)
{
    for (const QString& file : files)
        RunCommand([&] {
            // absoluteFilePath resolves a relative name against the current directory, so the
            // caption and the recent-file entry hold the full path.
            const QString path = QFileInfo(file).absoluteFilePath();
            // A name typed on a command line that matches no file is a mistake to report, not
            // a new image to make.
            if (!QFileInfo::exists(path))
                throw std::runtime_error("\"" + path.toStdString() + "\" does not exist.");
            // The file is known to exist here, so it is read, not replaced by a blank image.
            OpenDocumentWindow(path, false);
        });
}

bool TMainForm::SaveDocument(TMDIChild& document)
{
    // A document with no file yet, such as one made by New, gets a name from the dialog; one with
    // a file is written back to the path its caption holds.
    if (!document.HasFile)
        return SaveDocumentAs(document);
    return WriteDocument(document, document.Caption());
}

bool TMainForm::SaveDocumentAs(TMDIChild& document)
{
    // The caption is the document's path. For an untitled name such as New2.jpg it is relative, so
    // the dialog keeps its own folder and only proposes the name.
    const QFileInfo current(document.Caption());
    // The type of the document's own file, so that the folder's files of that type show.
    const QString filter = SaveFilterFor(SaveImageEnDialog1->nameFilters(), current.fileName());
    SaveImageEnDialog1->selectNameFilter(filter);
    // The filter's extension is added when the typed name has none.
    SaveImageEnDialog1->setDefaultSuffix(ExtensionOf(filter));
    if (current.isAbsolute())
        SaveImageEnDialog1->setDirectory(current.absolutePath());
    SaveImageEnDialog1->selectFile(current.fileName());
    ShowSavePreview(document.ImageEnView1->IEBitmap());
    if (SaveImageEnDialog1->exec() != QDialog::Accepted)
        return false;
    // A cancelled dialog, or one with no chosen file, returns false and writes nothing.
    const QString name = SaveImageEnDialog1->selectedFiles().value(0);
    if (name.isEmpty())
        return false;
    // Reset on every Save As: true only when the chosen filter's text begins with OS/2.
    document.ImageEnIO1->Params.os2Bitmap =
        SaveImageEnDialog1->selectedNameFilter().startsWith(QStringLiteral("OS/2"));
    return WriteDocument(document, name);
}

// Writes the document to `fileName`; only a complete file gives the document that name. A
// failure is shown, and the document keeps its name and stays modified.
bool TMainForm::WriteDocument(TMDIChild& document, const QString& fileName)
{
    bool saved = false;
    // An exception from the write leaves the rest of this lambda unrun, so saved stays false and
    // the caption, flags and fingerprint keep their old values.
    RunCommand([&] {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        Progress progress;
        TMDIChild::Fingerprint written;
        RunInBackground(document,
                        [&] {
                            document.ImageEnIO1->SaveToFile(fileName, &progress);
                            // Taken from the view's bitmap after the write, the pixels that went
                            // into the file.
                            written = TMDIChild::FingerprintOf(document.ImageEnView1->IEBitmap());
                        },
                        [&] { return progress.Percent(); }, [&] { progress.RequestStop(); });
        ProgressBar1->setValue(0);
        document.SetCaption(fileName);
        document.HasFile = true;
        document.Modified = false;
        document.SavedFingerprint = written;
        saved = true;
        Preferences::AddRecentFile(fileName);
        const Bitmap& image = document.ImageEnView1->IEBitmap();
        // The file's size is read back from disk once it is written.
        SetStatusText(HintPanel, SavedText(fileName, image.Width(), image.Height(), QFileInfo(fileName).size()));
    });
    return saved;
}

QString TMainForm::SavedText(const QString& fileName, int width, int height, qint64 bytes)
{
    const QLocale locale;
    // Under 1000 the size is in bytes. Under a million it is in kilobytes rounded to the nearest:
    // 1499 gives 1 kB and 1500 gives 2 kB. Above that it is megabytes with one decimal in the
    // default locale: 2 345 678 gives 2.3 MB. A full text reads "Saved a.png, 640 × 480, 57 kB".
    const QString size = bytes < 1000      ? QStringLiteral("%1 bytes").arg(bytes)
                         : bytes < 1000000 ? QStringLiteral("%1 kB").arg((bytes + 500) / 1000)
                                           : QStringLiteral("%1 MB").arg(locale.toString(double(bytes) / 1e6, 'f', 1));
    return QStringLiteral("Saved %1, %2 \u00d7 %3, %4").arg(QFileInfo(fileName).fileName()).arg(width).arg(height).arg(size);
}

QString TMainForm::SaveFilterFor(const QStringList& filters, const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    // A name without a suffix skips the search and gets the first filter.
    if (!suffix.isEmpty())
        for (const QString& filter : filters) {
            // The patterns are the text after the filter's last '(' without its final character,
            // split on spaces: "JPEG (*.jpg *.jpeg)" gives *.jpg and *.jpeg. The first filter
            // holding "*." plus the suffix, ignoring case, wins, so photo.JPG picks it.
            const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
            const QStringList patterns = filter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString& pattern : patterns)
                if (pattern.compare(QStringLiteral("*.") + suffix, Qt::CaseInsensitive) == 0)
                    return filter;
        }
    // No match returns the first filter; an empty list returns an empty string.
    return filters.value(0);
}

void TMainForm::FileSaveItemClick()
{
    // Does nothing when no document is active.
    if (TMDIChild* doc = ActiveChild())
        SaveDocument(*doc);
}

namespace commands {

namespace {

// Ctrl+Tab and Ctrl+Shift+Tab: the next or previous document in the order they were opened.
void ActivateNeighbour(TMainForm& main, int step)
{
    const QList<TMDIChild*> children = main.Children();
    if (children.isEmpty())
        return;
    const qsizetype at = children.indexOf(main.ActiveChild());
    const qsizetype n = children.size();
    // With three documents, step -1 from the first gives ((0 - 1) % 3 + 3) % 3 = 2, the last, and
    // step 1 from the last wraps to 0. The added n keeps C++'s negative remainder in range. With
    // no active document (index -1) the first is chosen.
    TMDIChild* next = children[at < 0 ? 0 : ((at + step) % n + n) % n];
    main.MDIClient->setActiveSubWindow(next->SubWindow());
    // Focus moves with the activation so keys go to the chosen document.
    next->setFocus(Qt::TabFocusReason);
}

// Gives the document's view the mouse of a tool of the selection or zoom menus.
void ApplyTool(TMainForm& main, TMDIChild& document, QAction* item)
{
    ImageView* view = document.ImageEnView1;
    if (item == main.Rectangle1 || item == main.Polygon1 || item == main.Circle1 || item == main.MagicWand1) {
        // The four selection tools share the select cursor and differ only in the mouse mode.
        view->SetMouseInteract(item == main.Rectangle1  ? MouseInteract(miSelect)
                               : item == main.Polygon1  ? MouseInteract(miSelectPolygon)
                               : item == main.Circle1   ? MouseInteract(miSelectCircle)
                                                        : MouseInteract(miSelectMagicWand));
        view->SetViewCursor(ViewCursor::Select);
        // ShowContextMenu pops up the views' context menu only while this flag is true: true for
        // the selection and pan tools, false for zoom. An item that is none of these six changes
        // nothing.
        main.PopupMenu3AutoPopup = true;
    } else if (item == main.Pan1) {
        view->SetMouseInteract(miScroll);
        view->SetViewCursor(ViewCursor::Hand);
        main.PopupMenu3AutoPopup = true;
    } else if (item == main.Zoom1) {
        // Zoom keeps scrolling on as well, the two combined as flags.
        view->SetMouseInteract(MouseInteract(miZoom) | miScroll);
        view->SetViewCursor(ViewCursor::Zoom);
        main.PopupMenu3AutoPopup = false;
    }
}

} // namespace

void FileNew1(CommandContext& context)
{
    TMainForm& main = context.Main();
    // Named from the count of open documents: with two open, "New3.jpg". NewImage is true, so a
    // blank image is made even if a file of that name exists.
    main.OpenDocumentWindow(QStringLiteral("New%1.jpg").arg(main.MDIChildCount() + 1), true);
}

void FileOpen1(CommandContext& context)
{
    TMainForm& main = context.Main();
    if (main.OpenImageEnDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = main.OpenImageEnDialog1->selectedFiles();
    for (const QString& f : files)
        main.RunCommand([&main, f] { main.OpenDocumentWindow(f, false); });
}

void FileSave1(CommandContext& context) { context.Main().FileSaveItemClick(); }

void FileSaveAs1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        context.Main().SaveDocumentAs(*doc);
}

void FileNewInstance1(CommandContext& context)
{
    TMainForm& main = context.Main();
    TMDIChild* source = context.Document();
    if (!source)
        return;
    const Bitmap& image = context.Image(*source);
    const int w = image.Width(), h = image.Height();
    const Selection* selection = context.SelectionOf(*source);
    const bool hadSelection = selection != nullptr;
    // Corners are inclusive, the whole image being 0..w-1 by 0..h-1. A selection is clipped to it:
    // on a 100 × 80 image, a box from (-5, 10) to (120, 50) becomes (0, 10) to (99, 50). An empty
    // clipped box copies nothing and opens no window.
    BoxRect box{0, 0, w - 1, h - 1};
    if (hadSelection) {
        const BoxRect& s = selection->Box();
        box = BoxRect{std::max(s.x1, 0), std::max(s.y1, 0), std::min(s.x2, w - 1), std::min(s.y2, h - 1)};
    }
    if (box.IsEmpty())
        return;
    // Read before the new window opens, because context.Document() then answers with the copy.
    const QSize sourceIdeal = source->ImageEnView1->IdealSize();
    main.OpenDocumentWindow(QStringLiteral("Nowy%1.jpg").arg(main.MDIChildCount() + 1), true);
    TMDIChild* copy = context.Document();
    const Bitmap& blank = context.Image(*copy);
    // The blank image is resized to the box as one committed change, so the copy's first undo step
    // is this resize; a box of the blank's size needs none.
    if (box.Width() != blank.Width() || box.Height() != blank.Height()) {
        TDocumentChange resize =
            context.Change(*copy, "ImageResize " + std::to_string(box.Width()) + "," + std::to_string(box.Height()));
        copy->Proc->ImageResize(box.Width(), box.Height());
        resize.Commit();
    }
    // A copy of a selection fits its own size. A copy of the whole image opens at the source
    // window's ideal size, so it looks as the source did.
    main.FitWindowToView(*copy, hadSelection ? copy->ImageEnView1->IdealSize() : sourceIdeal);
    // The pixels go to the copy's top-left corner after the resize, so the box fills the whole
    // copy.
    CopyPixels(context.Image(*source), box, copy->ImageEnView1->IEBitmap(), 0, 0);
    // The copy exists in no file yet: closing it asks, whatever its size.
    copy->ImageEnView1->ImageChange();
    context.ShowStatus(QStringLiteral("Copied %1%2 to the new document %3, not yet saved")
                           .arg(QFileInfo(source->Caption()).fileName(),
                                hadSelection ? QStringLiteral("'s selection") : QString(), copy->Caption()));
}

void EditCropNew1(CommandContext& context)
{
    TMainForm& main = context.Main();
    TMDIChild* source = context.Document();
    if (!source)
        return;
    const QColor bg = source->ImageEnView1->BackgroundColor();
    // The selection is copied with the view's background colour passed as an RGB value.
    Bitmap picture = CopySelection(context.Image(*source), source->ImageEnView1->GetSelection(),
                                   MakeRGB(bg.red(), bg.green(), bg.blue()));
    // Made with CreateChild alone, not OpenDocumentWindow, so no blank image, undo limit, tool or
    // synchronised views are set for it. With two documents open it is named "3.jpg".
    TMDIChild* crop = main.CreateChild(QStringLiteral("%1.jpg").arg(main.MDIChildCount() + 1));
    crop->ImageEnView1->SetBackgroundColor(bg);
    context.SetImage(*crop, std::move(picture));
    crop->ImageEnView1->ImageChange();
    main.UpdateMenuItems();
}

void FileClose1(CommandContext& context) { context.Main().MDIClient->closeActiveSubWindow(); }

void FileExit1(CommandContext& context) { context.Main().close(); }

void WindowCascade1(CommandContext& context) { context.Main().CascadeDocuments(); }
void WindowNext1(CommandContext& context) { ActivateNeighbour(context.Main(), 1); }
void WindowPrevious1(CommandContext& context) { ActivateNeighbour(context.Main(), -1); }
void WindowTileHorizontal1(CommandContext& context) { context.Main().TileDocuments(Qt::Vertical); }
void WindowTileVertical1(CommandContext& context) { context.Main().TileDocuments(Qt::Horizontal); }

void WindowMinimizeAll1(CommandContext& context)
{
    for (QMdiSubWindow* w : context.Main().MDIClient->subWindowList())
        w->showMinimized();
}

void WindowArrangeAll1(CommandContext& context)
{
    // Minimised windows in a row along the bottom of the frame.
    QMdiArea& area = *context.Main().MDIClient;
    const QRect rect = area.viewport()->rect();
    int x = 0;
    // Only minimised windows move, in creation order, left to right from x = 0, each with its
    // bottom on the viewport's bottom. Two minimised windows 160 pixels wide go to x = 0 and x =
    // 160; the others stay where they are.
    for (QMdiSubWindow* w : area.subWindowList(QMdiArea::CreationOrder))
        if (w->isMinimized()) {
            w->move(x, rect.height() - w->height());
            x += w->width();
        }
}

void HelpAbout1(CommandContext& context) { context.Main().AboutBox->exec(); }

void EditUndo(CommandContext& context)
{
    // Refused while an operation runs. ForgetChangesIfSaved is called after the step, so it sees
    // the image as undone.
    if (TMDIChild* doc = context.Document(); doc && !context.Main().OperationRunning()) {
        doc->Proc->Undo();
        doc->ForgetChangesIfSaved();
        context.Refresh();
    }
}

void EditRedo(CommandContext& context)
{
    if (TMDIChild* doc = context.Document(); doc && !context.Main().OperationRunning()) {
        doc->Proc->Redo();
        doc->ForgetChangesIfSaved();
        context.Refresh();
    }
}

void EditCut1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document()) {
        TDocumentChange change = context.Change(*doc, "SelCutToClip");
        // Committed only when the cut reports success; otherwise the uncommitted change goes out
        // of scope, as with paste.
        if (doc->Proc->SelCutToClip(true))
            change.Commit();
    }
}

void EditCopy1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        doc->Proc->SelCopyToClip(true);
}

// An empty clipboard changes nothing: no undo entry, and the redo list stays.
void EditPaste1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document()) {
        TDocumentChange change = context.Change(*doc, "PasteFromClipboard");
        if (doc->Proc->PasteFromClipboard())
            change.Commit();
    }
}

void EditPasteRect(CommandContext& context)
{
    if (TMDIChild* doc = context.Document()) {
        const bool intoSelection = context.SelectionOf(*doc) != nullptr;
        // The undo entry is named after what the paste does: stretched into the selection when
        // there is one, a plain paste otherwise. SelPasteFromClipStretch is called either way.
        TDocumentChange change = context.Change(*doc, intoSelection ? "SelPasteFromClipStretch" : "PasteFromClipboard");
        if (doc->Proc->SelPasteFromClipStretch())
            change.Commit();
    }
}

void EditCrop1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document()) {
        TDocumentChange change = context.Change(*doc, "CropSel");
        doc->Proc->CropSel();
        // Unlike cut and paste, the crop is committed whatever CropSel does.
        change.Commit();
    }
}

void EditUnSelect1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        doc->ImageEnView1->Deselect();
}

void SelectState1(CommandContext& context)
{
    TMainForm& main = context.Main();
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    // The first checked tool in this order is applied; with none checked, nothing changes.
    for (QAction* item : {main.Rectangle1, main.Polygon1, main.Circle1, main.MagicWand1})
        if (item->isChecked()) {
            ApplyTool(main, *doc, item);
            return;
        }
}

void SelectState2(CommandContext& context)
{
    TMainForm& main = context.Main();
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    // Pan is tested before Zoom; with neither checked the view keeps its mouse mode.
    if (main.Pan1->isChecked())
        ApplyTool(main, *doc, main.Pan1);
    else if (main.Zoom1->isChecked())
        ApplyTool(main, *doc, main.Zoom1);
}

void ZoomFit1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        doc->ImageEnView1->Fit();
}

void Zoom100p(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        doc->ImageEnView1->SetZoom(100);
}

void ZoomSelection1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc || !context.SelectionOf(*doc))
        return;
    ImageView* view = doc->ImageEnView1;
    const BoxRect box = context.SelectionOf(*doc)->Box();
    const int bw = box.Width(), bh = box.Height();
    // A box starting left of or above the image, or under 2 pixels wide or high, is ignored.
    if (box.x1 < 0 || box.y1 < 0 || bw < 2 || bh < 2)
        return;
    view->Deselect();
    // The smaller of the two ratios, so that the whole box fits: in a 600 × 400 view, a 300 × 100
    // box gives min(400, 200) = 200 %. The selection is removed first, and the box is centred
    // after the zoom.
    view->SetZoom(std::min(100.0 * view->height() / bh, 100.0 * view->width() / bw));
    view->CentreBox(box.x1, box.y1, bw, bh);
}

void ToolsZoomProperties1(CommandContext& context)
{
    TfZProp& dialog = *context.Main().fZProp;
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    // The combo's index is the filter's enum value, in both directions.
    dialog.ComboBox1->setCurrentIndex(static_cast<int>(doc->ImageEnView1->GetZoomFilter()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // exec() runs an event loop while the dialog is open, so the active document is asked for
    // again instead of reusing the pointer from before.
    doc = context.Document();
    if (!doc)
        return;
    // Clamped to the range 0..6 before the cast: no current item (-1) gives 0.
    doc->ImageEnView1->SetZoomFilter(static_cast<ZoomFilter>(std::clamp(dialog.ComboBox1->currentIndex(), 0, 6)));
    doc->ImageEnView1->SetDelayZoomFilter(dialog.CheckBox1->isChecked());
    // The new filter is not recorded as an undo step, yet the redo list is emptied before the
    // views are refreshed.
    doc->Proc->ClearRedo();
    context.Refresh();
}

} // namespace commands

} // namespace vireo
