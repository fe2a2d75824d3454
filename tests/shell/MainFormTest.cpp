/*
 * Checks the main window as a whole: the action table's captions, shortcuts, hints and enabling
 * rules, the menus and tool bars, the undo and redo captions, document names, opening by drop and
 * by command line, the mouse tools, and running and stopping long operations. Each slot gets a
 * fresh Workbench from init, and cleanup destroys it. Enabling is checked against
 * EnabledByTheTable, which derives the expected state from each ActionRows entry. Operations are
 * wrapped in TDocumentChange, where Run or RunInBackground does the work and Commit follows.
 * Checks made during an operation are queued with QTimer::singleShot or hung on progress-bar
 * signals, so they fire before Run returns.
 */
#include "ShellFixture.h"

#include "AbortRequest.h"
#include "ActionTable.h"
#include "DocumentChange.h"
#include "Preferences.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <set>

using namespace vireo;
using namespace vireo::testing;

namespace {

// Lists a menu as shown: entries with the WindowList property are left out, separators become "-",
// and text after a tab is cut off, so "&New\tCtrl+N" would give "&New".
QStringList MenuTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        if (!a->property("WindowList").toBool())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text().section(QLatin1Char('\t'), 0, 0));
    return out;
}

// The enabled state a row's columns give its action: none without a function or an operation
// (the print actions), else as its Enable column says for the documents open and the running
// operation. Undo and Redo have nothing to offer in the states the test makes.
bool EnabledByTheTable(const ActionRow& row, bool documents, bool running)
{
    // Rows with neither a command nor an operation are expected disabled whatever the state.
    if (!row.command && !row.operation)
        return false;
    // Nothing to clear in an empty list of recent files.
    if (row.member == &TMainForm::FileClearRecent1 && Preferences::RecentFiles().isEmpty())
        return false;
    switch (row.enable) {
    case Enable::Always: return true;
    case Enable::Idle: return !running;
    case Enable::Document: return documents && !running;
    case Enable::DocumentAnyTime: return documents;
    case Enable::UndoList: return false;
    }
    // Reached only for a value outside the enumerators handled above.
    return false;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;
    // Returns null for an unknown name; actionTable guards that with QVERIFY2 before use.
    QAction* Action(const QString& name) { return wb->main->findChild<QAction*>(name); }

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    void startsWithNoDocument()
    {
        QCOMPARE(wb->main->windowTitle(), QStringLiteral("Vireo Lab"));
        QCOMPARE(wb->main->MDIChildCount(), 0);
        // The window's action list and ActionRows have the same length, and the set shows distinct
        // object names, so each row yields exactly one action.
        QCOMPARE(wb->main->Actions().size(), ActionRows().size());
        std::set<QString> names;
        for (const QAction* a : wb->main->Actions())
            names.insert(a->objectName());
        QCOMPARE(names.size(), ActionRows().size());  // one object name each
        QVERIFY(!wb->main->TBSelect->isChecked() && !wb->main->TBZoom->isChecked());
        // Rectangle selection is the default tool, though neither tool bar button starts checked.
        QVERIFY(wb->main->Rectangle1->isChecked());
        QVERIFY(!wb->main->Zoom1->isChecked() && !wb->main->Pan1->isChecked());
        QVERIFY(!wb->main->TBUndo->isEnabled() && !wb->main->TBRedo->isEnabled());
    }

    void actionTable_data()
    {
        // Each row names an action and the Category property, caption, shortcut, tool tip and
        // status tip it must carry.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("status");
        // A hint with two parts: the tool tip takes the first and the status tip the second.
        QTest::newRow("a two-part hint splits at the bar")
            << "FileNew1" << "File" << "&New" << "Ctrl+N" << "New" << "Create a new file";
        QTest::newRow("Save As takes Alt+A") << "FileSaveAs1" << "File" << "Save &As..." << "Alt+A" << "Save As"
                                             << "Save current file with different name";
        // The leading space of the status text is kept, not trimmed.
        QTest::newRow("the status text keeps its leading space")
            << "FilePrint1" << "File" << "&Print" << "Ctrl+P" << "Print" << " Print current document";
        QTest::newRow("a hint without a bar serves both")
            << "EditUnSelect1" << "Edit" << "Unselect" << "Ctrl+R" << "Remove Selection" << "Remove Selection";
        QTest::newRow("hint spelled as the program spells it")
            << "FileSelectScanner1" << "File" << "Select Scanner" << "" << "Secect TWAIN Source" << "Secect TWAIN Source";
        QTest::newRow("histogram with two modifiers")
            << "ImageHistogram1" << "Image" << "&Histogram" << "Shift+Ctrl+H" << "Image color histograms"
            << "Image color histograms";
        QTest::newRow("colour action") << "ColorsConverttoBW1" << "Colors" << "Convert to BW" << ""
                                       << "Convert to B&W (threshold image)" << "Convert to B&W (threshold image)";
        QTest::newRow("filter action") << "FiltersVMF" << "Filters" << "VMF" << "" << "VMF" << "";
        // A hidden tool action carries an empty Category property.
        QTest::newRow("hidden tool action has no category")
            << "SelectState1" << "" << "Select Zoom State" << "" << "Select Zoom State" << "";
        QTest::newRow("exit") << "FileExit1" << "File" << "E&xit" << "Alt+X" << "Exit" << "Exit application";
    }
    void actionTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        QFETCH(QString, tooltip);
        QFETCH(QString, status);
        QAction* a = Action(name);
        QVERIFY2(a, qPrintable(name));
        QCOMPARE(a->property("Category").toString(), category);
        QCOMPARE(a->text(), caption);
        // An empty shortcut string gives an empty QKeySequence, so rows without one require that
        // the action has no shortcut.
        QCOMPARE(a->shortcut(), QKeySequence(shortcut));
        QCOMPARE(a->toolTip(), tooltip);
        QCOMPARE(a->statusTip(), status);
    }

    void imageToolBarWrapsWhenTheWindowIsNarrow()
    {
        // Every button stays on screen: on a narrow window the image tool bar takes a row of
        // its own instead of hiding its last buttons behind the extension arrow.
        for (int width : {1024, 1280, 800}) {
            // 800 comes after the wider sizes, so the break must also appear when the window
            // shrinks.
            wb->main->resize(width, 700);
            // Lets the resize and the tool bar layout take effect before the widgets are
            // inspected.
            QApplication::processEvents();
            for (QToolBar* bar : {wb->main->TBStandard, wb->main->TBar_Image}) {
                const QList<QAction*> actions = bar->actions();
                for (QAction* a : actions)
                    if (!a->isSeparator())
                        QVERIFY2(bar->widgetForAction(a) && bar->widgetForAction(a)->isVisible(),
                                 qPrintable(QStringLiteral("%1 at %2").arg(a->objectName()).arg(width)));
            }
            // A break before the image tool bar is expected exactly when the two bars' preferred
            // widths together exceed the window's width; otherwise both share one row.
            QCOMPARE(wb->main->toolBarBreak(wb->main->TBar_Image),
                     wb->main->TBStandard->sizeHint().width() + wb->main->TBar_Image->sizeHint().width() > width);
        }
    }

    void everyShortcutRunsOneAction()
    {
        // Maps each shortcut's text to the first action that claimed it.
        std::map<QString, QString> owner;
        for (const QAction* a : wb->main->Actions()) {
            for (const QKeySequence& shortcut : a->shortcuts()) {
                const QString keys = shortcut.toString();
                // emplace does not replace an existing key: fresh is false on a repeat and it
                // points at the earlier owner, which the message names. Two equal shortcuts on one
                // action fail too.
                const auto [it, fresh] = owner.emplace(keys, a->objectName());
                QVERIFY2(fresh, qPrintable(keys + " is taken by " + it->second + " and " + a->objectName()));
            }
        }
    }

    void menusAndToolBars()
    {
        const QMenuBar* bar = wb->main->menuBar();
        QStringList titles;
        for (const QAction* a : bar->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Image", "Fi&lters", "&Colors", "&Tools", "&Window", "&Help"}));
        QCOMPARE(MenuTexts(wb->main->findChild<QMenu*>("File1")),
                 (QStringList{"&New", "&Open", "Open &Recent", "Copy to New File", "&Close", "&Save", "Save &As...", "-", "&Print",
                              "Printer setup", "-", "Select Scanner", "Acquire", "Acquire 2", "Scan to New Image", "-",
                              "E&xit"}));
        QCOMPARE(MenuTexts(wb->main->findChild<QMenu*>("Edit1")),
                 (QStringList{"Cu&t", "&Copy", "&Paste", "Paste as &New Image", "&Undo ", "&Redo ", "Crop to New Image",
                              "Crop Selection", "-", "Unselect", "Select &All"}));
        const QStringList image = MenuTexts(wb->main->findChild<QMenu*>("Image1"));
        // Only the start and end of the Image menu are pinned; the entries between may change.
        QCOMPARE(image.mid(0, 4), (QStringList{"&Effects", "&Histograms", "-", "Add Noise"}));
        QCOMPARE(image.mid(image.size() - 2), (QStringList{"Statis&tics", "Statistics &batch"}));
        // Within a menu no two entries share an access key.
        for (const QAction* menu : bar->actions()) {
            QMap<QChar, QString> keys;
            for (const QAction* a : menu->menu()->actions()) {
                const QString text = a->text().section(QLatin1Char('\t'), 0, 0);
                const qsizetype amp = text.indexOf(QLatin1Char('&'));
                // Skips text with no ampersand or one at the very end; separators have empty text
                // and are skipped this way.
                if (amp < 0 || amp + 1 >= text.size())
                    continue;
                // Lower-cased, so "&A" and "&a" count as the same key.
                const QChar key = text.at(amp + 1).toLower();
                QVERIFY2(!keys.contains(key),
                         qPrintable(menu->text() + ": " + keys.value(key) + " and " + text));
                keys.insert(key, text);
            }
        }
        QVERIFY(MenuTexts(wb->main->findChild<QMenu*>("Colors1")).contains("Decrease number colors"));
        QCOMPARE(MenuTexts(wb->main->findChild<QMenu*>("Tools1")),
                 (QStringList{"Zoom Properties...", "&Customize...", "-", "Zoom &In", "Zoom &Out", "Image Fit",
                              "Zoom 100 %"}));
        QCOMPARE(wb->main->findChild<QMenu*>("Edit1")->menuAction()->statusTip(), QStringLiteral("Edit commands"));
        QCOMPARE(MenuTexts(wb->main->PopupMenu3),
                 (QStringList{"Unselect", "-", "Cu&t", "&Copy", "&Paste", "P&aste to selection", "Crop Selection",
                              "Crop to New Image", "-", "Image Fit", "Zoom 100 %", "Zoom Selection"}));
        QCOMPARE(MenuTexts(wb->main->PopupMenu1),
                 (QStringList{"Rectangle", "Polygon", "Circle", "Magic Wand", "-", "Magic Wand &Tolerance..."}));
        QCOMPARE(MenuTexts(wb->main->PopupMenu2), (QStringList{"Zoom", "Pan"}));

        QStringList standard;
        // Buttons bound to a named action are listed by that name; other widgets on the bar, such
        // as the zoom combo box, label and slider, by their own object names.
        for (QAction* a : wb->main->TBStandard->actions()) {
            QWidget* w = wb->main->TBStandard->widgetForAction(a);
            standard << (a->isSeparator() ? QStringLiteral("-")
                         : qobject_cast<QToolButton*>(w) && !a->objectName().isEmpty() ? a->objectName()
                                                                                      : w->objectName());
        }
        QCOMPARE(standard, (QStringList{"FileNew1", "FileOpen1", "FileSave1", "FilePrint1", "FileScanNew1", "-", "EditCut1",
                                        "EditCopy1", "EditPaste1", "-", "ComboBox1", "Label1", "TrackBar1", "EditUndo",
                                        "EditRedo", "TBSelect", "TBZoom"}));
        QStringList images;
        for (QAction* a : wb->main->TBar_Image->actions())
            images << a->objectName();
        QCOMPARE(images, (QStringList{"ImageEffects1", "ImageHistogram1", "ImageRotate1", "ImageRotate90cw",
                                      "ImageRotate90ccw", "ImageRotate180", "ImageHorizontalFlip1",
                                      "ImageVerticalFlip1", "ImageDiagonalFlip1", "ImageResample1", "ImageMerge1",
                                      "ImageAddNoise"}));
        // The zoom slider spans 1 to 2000 and the zoom box holds 10 entries, the first "Fit".
        QCOMPARE(wb->main->TrackBar1->minimum(), 1);
        QCOMPARE(wb->main->TrackBar1->maximum(), 2000);
        QCOMPARE(wb->main->ComboBox1->count(), 10);
        QCOMPARE(wb->main->ComboBox1->itemText(0), QStringLiteral("Fit"));
    }

    void enablingFollowsTheTable_data()
    {
        // documents is how many to open; running says whether the checks happen during an
        // operation.
        QTest::addColumn<int>("documents");
        QTest::addColumn<bool>("running");
        QTest::newRow("no document") << 0 << false;
        QTest::newRow("one document") << 1 << false;
        QTest::newRow("two documents") << 2 << false;
        QTest::newRow("while an operation runs") << 2 << true;
    }
    void enablingFollowsTheTable()
    {
        QFETCH(int, documents);
        QFETCH(bool, running);
        // A photograph to run on in the last document, long enough to be seen running.
        for (int i = 0; i < documents; ++i) {
            if (running && i == documents - 1)
                wb->Open(DataFile("chelsea.png"));
            else
                wb->New();
        }
        const bool any = documents > 0;
        bool checked = false;
        // Compares every table row plus the four zoom and tool controls, which need a document but
        // stay enabled while an operation runs.
        const auto check = [&] {
            QCOMPARE(wb->main->OperationRunning(), running);
            for (const ActionRow& row : ActionRows())
                QVERIFY2(Action(QString::fromUtf8(row.name))->isEnabled() == EnabledByTheTable(row, any, running),
                         row.name);
            QCOMPARE(wb->main->ComboBox1->isEnabled(), any);
            QCOMPARE(wb->main->TrackBar1->isEnabled(), any);
            QCOMPARE(wb->main->TBSelect->isEnabled(), any);
            QCOMPARE(wb->main->TBZoom->isEnabled(), any);
            checked = true;
        };
        if (!running) {
            check();
        } else {
            TMDIChild* doc = wb->main->ActiveChild();
            // While running, the check is queued with a zero timer so it fires inside Run, while
            // the filter is still working on the photograph.
            QTimer::singleShot(0, check);
            TDocumentChange change(*wb->main, *doc, "VMF");
            change.Run([&] { doc->ImageEnProc1->VectorMedianFilter(4, 0, 1, false, ""); });
            change.Commit();
        }
        // Fails if the queued check never ran.
        QVERIFY(checked);
    }

    void closingTheLastDocumentDisablesAgain()
    {
        TMDIChild* a = wb->New();
        TMDIChild* b = wb->New();
        // With one document still open, document commands stay enabled; only closing the last one
        // disables them again.
        wb->Close(a);
        QVERIFY(wb->main->EditCut1->isEnabled());
        wb->Close(b);
        QCOMPARE(wb->main->MDIChildCount(), 0);
        QVERIFY(!wb->main->EditCut1->isEnabled());
        QVERIFY(!wb->main->FileSave1->isEnabled());
    }

    void aCommandGivenLaterIsEnabledByTheRule()
    {
        int runs = 0;
        // The command is attached after the window is built; its action follows the table's rule
        // like the rest and stays disabled with no document open.
        wb->main->SetCommand(wb->main->ImageClear1, [&] { ++runs; });
        QVERIFY(!wb->main->ImageClear1->isEnabled());
        wb->New();
        QVERIFY(wb->main->ImageClear1->isEnabled());
        wb->main->ImageClear1->trigger();
        QCOMPARE(runs, 1);
    }

    void undoCaptionsAfterAPlatformOperation()
    {
        TMDIChild* doc = wb->New();
        // A new document has nothing to undo, so the caption is only the prefix and Undo is
        // disabled.
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo "));
        QVERIFY(!wb->main->EditUndo->isEnabled());
        wb->main->EditCrop1->trigger();
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo CropSel"));
        // The tool bar button shows the caption without the ampersand as its tool tip.
        QCOMPARE(wb->main->TBUndo->toolTip(), QStringLiteral("Undo CropSel"));
        QVERIFY(wb->main->TBUndo->isEnabled());
        QVERIFY(!wb->main->TBRedo->isEnabled());
        wb->main->EditUndo->trigger();
        // Undo moves the caption to Redo, and the Undo text falls back to its bare prefix.
        QCOMPARE(wb->main->EditRedo->text(), QStringLiteral("&Redo CropSel"));
        QCOMPARE(wb->main->EditRedo->toolTip(), QStringLiteral("Redo CropSel"));
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo "));
        QVERIFY(!wb->main->EditUndo->isEnabled());
        wb->main->EditRedo->trigger();
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo CropSel"));
        // Redo moves it back, leaving the redo list empty.
        QVERIFY(!wb->main->EditRedo->isEnabled());
        QVERIFY(doc->Modified);
    }

    void undoCaptionsAfterAnEngineOperation()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        const Bitmap before = doc->ImageEnView1->IEBitmap();
        // RunCommand wraps the change as a menu command would; the caption given to
        // TDocumentChange becomes the undo caption.
        wb->main->RunCommand([&] {
            TDocumentChange change(*wb->main, *doc, "VMF");
            change.Run([&] { doc->ImageEnProc1->VectorMedianFilter(1, 0, 1, false, ""); });
            change.Commit();
        });
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo VMF"));
        QVERIFY(doc->Modified);
        QVERIFY(!(doc->ImageEnView1->IEBitmap() == before));
        // The progress bar is reset once the operation ends.
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        wb->main->EditUndo->trigger();
        QVERIFY(doc->ImageEnView1->IEBitmap() == before);
        QCOMPARE(wb->main->EditRedo->text(), QStringLiteral("&Redo VMF"));
    }

    void undoKeepsFiveAndSkipsTinyImages()
    {
        TMDIChild* doc = wb->New();
        // Six crops with a limit of five drop the oldest entry, leaving 5.
        for (int i = 0; i < 6; ++i)
            wb->main->EditCrop1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.Count(), 5);

        doc->ImageEnView1->SetBitmap(Bitmap(1, 5));
        // Empties the five entries so the count below starts from 0; on the 1 × 5 image the crop
        // records nothing and Undo stays disabled.
        doc->Proc->ClearUndo();
        wb->main->EditCrop1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(!wb->main->EditUndo->isEnabled());
    }

    void documentNames()
    {
        // The number in a new name is the count of open documents plus one: New1 with none open,
        // New2 with one, New3 with two.
        QCOMPARE(wb->New()->Caption(), QStringLiteral("New1.jpg"));
        TMDIChild* second = wb->New();
        QCOMPARE(second->Caption(), QStringLiteral("New2.jpg"));
        QCOMPARE(wb->New()->Caption(), QStringLiteral("New3.jpg"));
        // Other ways of making a document follow the same count with their own prefix: Nowy4.jpg
        // with three open, then 5.jpg with four.
        wb->main->FileNewInstance1->trigger();
        QCOMPARE(wb->main->ActiveChild()->Caption(), QStringLiteral("Nowy4.jpg"));
        wb->main->EditCropNew1->trigger();
        QCOMPARE(wb->main->ActiveChild()->Caption(), QStringLiteral("5.jpg"));
        // Names are not unique: after a close the count goes down again.
        wb->Close(second);
        // After closing New2 four documents remain, so the number 5 is used a second time.
        QCOMPARE(wb->New()->Caption(), QStringLiteral("New5.jpg"));
    }

    void internalNamesReuseTheSmallestNumber()
    {
        // Internal names run MDIChild, MDIChild_1, MDIChild_2.
        TMDIChild* a = wb->New();
        TMDIChild* b = wb->New();
        TMDIChild* c = wb->New();
        QCOMPARE(a->objectName(), QStringLiteral("MDIChild"));
        QCOMPARE(b->objectName(), QStringLiteral("MDIChild_1"));
        QCOMPARE(c->objectName(), QStringLiteral("MDIChild_2"));
        wb->Close(a);
        // After the first is closed, the smallest free name is the unsuffixed one, not MDIChild_3.
        QCOMPARE(wb->New()->objectName(), QStringLiteral("MDIChild"));
        wb->Close(b);
        QCOMPARE(wb->New()->objectName(), QStringLiteral("MDIChild_1"));
    }

    void droppedFilesOpenInOrder()
    {
        // A path where no file exists, placed between two real files in the drop.
        const QString missing = wb->Path(QStringLiteral("not-there.png"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(DataFile("chelsea.png")), QUrl::fromLocalFile(missing),
                      QUrl::fromLocalFile(DataFile("palette_color.png"))});
        const QPoint at = wb->main->MDIClient->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wb->main.get(), &enter);
        // The drag must be accepted on enter, or no drop would follow.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wb->main.get(), &drop);
        // Documents are listed in the order of the dropped URLs.
        const QList<TMDIChild*> docs = wb->main->Children();
        QCOMPARE(docs.size(), 3);
        QCOMPARE(docs[0]->Caption(), DataFile("chelsea.png"));
        QCOMPARE(docs[0]->ImageEnView1->IEBitmap().Width(), 451);
        // The missing file still opens a document under its path: a white image 300 pixels wide.
        QCOMPARE(docs[1]->Caption(), missing);
        QCOMPARE(docs[1]->ImageEnView1->IEBitmap().Width(), 300);
        QCOMPARE(docs[1]->ImageEnView1->IEBitmap().Pixel(150, 150), MakeRGB(255, 255, 255));
        QCOMPARE(docs[2]->ImageEnView1->IEBitmap().Width(), 10);
        for (TMDIChild* d : docs) {
            // Dropped documents get an undo limit of 5 and start unmodified.
            QCOMPARE(d->Proc->UndoLimit(), 5);
            QVERIFY(!d->Modified);
        }
    }

    void aMissingFileOnTheCommandLineIsReported()
    {
        const QString missing = wb->Path(QStringLiteral("not-there.png"));
        QString text;
        AnswerMessageBox(QMessageBox::Ok, &text);
        // The missing file comes first; its error does not stop the following file from opening.
        wb->main->OpenCommandLineFiles({missing, DataFile("chelsea.png")});
        QCOMPARE(text, QStringLiteral("\"") + missing + QStringLiteral("\" does not exist."));
        QCOMPARE(wb->main->MDIChildCount(), 1);
        QCOMPARE(wb->main->ActiveChild()->Caption(), DataFile("chelsea.png"));
    }

    void aDamagedFileSaysWhichFileAndLeavesNoDocument()
    {
        QString text;
        AnswerMessageBox(QMessageBox::Ok, &text);
        // Through RunCommand, failing to read the damaged file ends in a message box that names
        // it, and no document is left behind.
        wb->main->RunCommand([&] { wb->main->OpenDocumentWindow(DataFile("truncated.jpg"), false); });
        QVERIFY2(text.contains(QStringLiteral("truncated.jpg")), qPrintable(text));
        QCOMPARE(wb->main->MDIChildCount(), 0);
        QVERIFY(!wb->main->FileSave1->isEnabled());
    }

    void choosingATool()
    {
        TMDIChild* first = wb->New();
        // Choosing Zoom checks the zoom button, sets its ImageIndex property to 12, gives the
        // active view zooming with scrolling and a bitmap cursor, and clears PopupMenu3AutoPopup.
        wb->main->Zoom1->trigger();
        QVERIFY(wb->main->TBZoom->isChecked());
        QVERIFY(!wb->main->TBSelect->isChecked());
        QCOMPARE(wb->main->TBZoom->property("ImageIndex").toInt(), 12);
        QCOMPARE(first->ImageEnView1->GetMouseInteract(), MouseInteract(miZoom) | miScroll);
        QCOMPARE(first->ImageEnView1->viewport()->cursor().shape(), Qt::BitmapCursor);
        QVERIFY(!wb->main->PopupMenu3AutoPopup);

        // A document opened now takes the tool; one made by Crop to New Image does not.
        TMDIChild* second = wb->New();
        QCOMPARE(second->ImageEnView1->GetMouseInteract(), MouseInteract(miZoom) | miScroll);
        wb->main->EditCropNew1->trigger();
        TMDIChild* crop = wb->main->ActiveChild();
        QCOMPARE(crop->ImageEnView1->GetMouseInteract(), MouseInteract(miSelect));
        QCOMPARE(crop->ImageEnView1->GetCursor(), ViewCursor::Select);
        // Unlike opened documents, which get a limit of 5, the cropped one keeps one undo step.
        QCOMPARE(crop->Proc->UndoLimit(), 1);

        // Makes second active so the next tool applies to it, not to the cropped document.
        wb->main->MDIClient->setActiveSubWindow(second->SubWindow());
        // A selection tool checks the select button instead, with ImageIndex 18, and turns
        // PopupMenu3AutoPopup back on.
        wb->main->Polygon1->trigger();
        QVERIFY(wb->main->TBSelect->isChecked());
        QVERIFY(!wb->main->TBZoom->isChecked());
        QCOMPARE(wb->main->TBSelect->property("ImageIndex").toInt(), 18);
        QVERIFY(wb->main->Polygon1->isChecked() && !wb->main->Rectangle1->isChecked());
        QCOMPARE(second->ImageEnView1->GetMouseInteract(), MouseInteract(miSelectPolygon));
        QCOMPARE(second->ImageEnView1->viewport()->cursor().shape(), Qt::CrossCursor);
        QVERIFY(wb->main->PopupMenu3AutoPopup);
        // Other documents keep what they had.
        QCOMPARE(first->ImageEnView1->GetMouseInteract(), MouseInteract(miZoom) | miScroll);

        // Pan sets ImageIndex 23 on the zoom button and leaves only scrolling, with an open-hand
        // cursor; the pop-up setting stays on.
        wb->main->Pan1->trigger();
        QCOMPARE(wb->main->TBZoom->property("ImageIndex").toInt(), 23);
        QCOMPARE(second->ImageEnView1->GetMouseInteract(), MouseInteract(miScroll));
        QCOMPARE(second->ImageEnView1->viewport()->cursor().shape(), Qt::OpenHandCursor);
        QVERIFY(wb->main->PopupMenu3AutoPopup);
    }

    void contextMenuFollowsTheZoomTool()
    {
        TMDIChild* doc = wb->New();
        QSignalSpy shown(wb->main->PopupMenu3, &QMenu::aboutToShow);
        emit doc->ImageEnView1->contextMenuRequested(QPoint(10, 10));
        QCOMPARE(shown.count(), 1);
        // Hides the menu so a second request could show it again.
        wb->main->PopupMenu3->hide();
        wb->main->Zoom1->trigger();
        emit doc->ImageEnView1->contextMenuRequested(QPoint(10, 10));
        // With the zoom tool the request no longer shows the menu, so the count stays 1.
        QCOMPARE(shown.count(), 1);
    }

    void commandsWaitWhileAnOperationRuns()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        // The crop gives Undo something to offer, so its disabled state during the operation comes
        // from the running operation alone.
        wb->main->EditCrop1->trigger();  // something to undo
        bool checked = false;
        QString question;
        QTimer::singleShot(0, [&] {
            QVERIFY(wb->main->OperationRunning());
            QVERIFY(!wb->main->FileClose1->isEnabled());
            QVERIFY(!wb->main->FileSave1->isEnabled());
            QVERIFY(!wb->main->EditPaste1->isEnabled());
            QVERIFY(!wb->main->EditUndo->isEnabled());
            QVERIFY(!wb->main->FileExit1->isEnabled());
            // Copying and window arrangement stay available while an operation runs.
            QVERIFY(wb->main->EditCopy1->isEnabled());
            QVERIFY(wb->main->WindowCascade1->isEnabled());
            QVERIFY(wb->main->StopButton->isVisible() && wb->main->StopButton->isEnabled());
            // Closing asks whether to stop; No lets the operation finish and keeps the document.
            AnswerMessageBox(QMessageBox::No, &question);
            doc->SubWindow()->close();
            QVERIFY(!doc->IsClosing());
            checked = true;
        });
        {
            TDocumentChange change(*wb->main, *doc, "VMF");
            change.Run([&] { doc->ImageEnProc1->VectorMedianFilter(4, 0, 1, false, ""); });
            change.Commit();
        }
        QVERIFY(checked);
        QVERIFY2(question.contains(QStringLiteral("Stop it and close")), qPrintable(question));
        QCOMPARE(wb->main->MDIChildCount(), 1);
        // After No the filter ran to its end, and its entry is the newest.
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("VMF"));
        QVERIFY(!wb->main->OperationRunning());
        QVERIFY(wb->main->FileClose1->isEnabled());
        QVERIFY(wb->main->EditUndo->isEnabled());
        QVERIFY(!wb->main->StopButton->isVisible());
    }

    void stopWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape in the document window") << "document";
        QTest::newRow("Escape in the zoom box of the tool bar") << "zoom box";
        QTest::newRow("Escape in another document") << "other document";
        QTest::newRow("the Stop button") << "stop button";
    }
    void stopWhereverTheFocusIs()
    {
        QFETCH(QString, how);
        TMDIChild* other = wb->New();
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        const Bitmap before = doc->ImageEnView1->IEBitmap();
        QString message;
        // Queued so the key or click arrives during the operation; the answer is set first because
        // stopping shows an "Esc pressed" box.
        QTimer::singleShot(0, [&] {
            AnswerMessageBox(QMessageBox::Ok, &message);
            if (how == QLatin1String("document"))
                QTest::keyClick(doc, Qt::Key_Escape);
            else if (how == QLatin1String("zoom box"))
                QTest::keyClick(wb->main->ComboBox1->lineEdit(), Qt::Key_Escape);
            else if (how == QLatin1String("other document"))
                QTest::keyClick(other->ImageEnView1, Qt::Key_Escape);
            else
                wb->main->StopButton->click();
        });
        wb->main->RunCommand([&] {
            TDocumentChange change(*wb->main, *doc, "VMF");
            change.Run([&] { doc->ImageEnProc1->VectorMedianFilter(1, 0, 1, false, ""); });
            change.Commit();
            // Reached only if Run and Commit return normally, so a stop must leave this lambda
            // before this line.
            QFAIL("the stopped operation went on");
        });
        QCOMPARE(message, QStringLiteral("Esc pressed"));
        // Stopped before its one pass wrote anything: nothing to undo, nothing modified.
        QVERIFY(doc->ImageEnView1->IEBitmap() == before);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(!doc->Modified);
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        QVERIFY(!wb->main->OperationRunning());
    }

    void closingWhileRunningStopsThenAsksToSave()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        QStringList texts;
        bool asked = false;
        // doc is the context, so the connection ends with the document. Once the bar reaches 60,
        // three boxes are answered in turn and the window is asked to close; asked limits this to
        // one time.
        connect(wb->main->ProgressBar1, &QProgressBar::valueChanged, doc, [&](int value) {
            if (asked || value < 60)
                return;
            asked = true;
            // Yes stops the operation, Ok answers "Esc pressed", No declines saving.
            AnswerMessageBoxes({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No}, &texts);
            doc->SubWindow()->close();
        });
        wb->main->RunCommand([&] {
            TDocumentChange change(*wb->main, *doc, "VMF");
            change.Run([&] { doc->ImageEnProc1->VectorMedianFilter(2, 0, 1, false, ""); });
            change.Commit();
        });
        // The close completes only after the operation unwinds, so the count is polled.
        QTRY_COMPARE(wb->main->MDIChildCount(), 0);
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].contains(QStringLiteral("Stop it and close \"") + DataFile("chelsea.png")), qPrintable(texts[0]));
        QCOMPARE(texts[1], QStringLiteral("Esc pressed"));
        // The first pass had changed the image: the usual question before it is lost.
        QCOMPARE(texts[2], QStringLiteral("Save Changes to ") + DataFile("chelsea.png") + QStringLiteral("?"));
    }

    void workOnAnotherThreadShowsProgressAndStops()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        const Bitmap before = doc->ImageEnView1->IEBitmap();
        // Atomic because the worker thread writes percent and reads stop while the GUI thread does
        // the opposite.
        std::atomic<int> percent = 0;
        std::atomic<bool> stop = false;
        bool shown = false;
        connect(wb->main->ProgressBar1, &QProgressBar::valueChanged, doc, [&](int value) {
            // Reacts once, when the bar first shows 40.
            if (value != 40 || shown)
                return;
            shown = true;
            QVERIFY(wb->main->StopButton->isVisible());
            QVERIFY(wb->main->ProgressText->text().startsWith(QStringLiteral("40 %")));
            wb->main->StopButton->click();
        });
        // Stays true unless RunInBackground returns normally.
        bool abandoned = true;
        wb->main->RunCommand([&] {
            TDocumentChange change(*wb->main, *doc, "Slow");
            // The first function runs on another thread, since the GUI thread must stay free to
            // click Stop; the second is polled for the progress value; the third is called on Stop
            // and sets the flag the first waits on.
            change.RunInBackground(
                [&] {
                    percent = 40;
                    // The five-second limit keeps a lost stop from hanging the slot.
                    QDeadlineTimer limit(5000);
                    while (!stop && !limit.hasExpired())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // A stop ends the work by throwing EAbort, so nothing of the change is kept.
                    if (stop)
                        throw EAbort();
                },
                [&] { return percent.load(); }, [&] { stop = true; });
            abandoned = false;
        });
        QVERIFY(shown);
        QVERIFY(abandoned);
        QVERIFY(doc->ImageEnView1->IEBitmap() == before);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(!wb->main->StopButton->isVisible());
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
    }

    void progressLabel_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("too early to tell") << 40 << 500 << "40 %";
        // The rows fit remaining = elapsed × (100 − percent) / percent: 50 % after 10 s leaves 10
        // s; 25 % after 60 s leaves 180 s, shown as 3 min 0 s.
        QTest::newRow("seconds") << 50 << 10000 << "50 %, about 10 s left";
        QTest::newRow("minutes") << 25 << 60000 << "25 %, about 3 min 0 s left";
        // 99 % after 1.5 s leaves about 15 ms, rounded up to 1 s; at 500 ms and at 100 % no
        // estimate is shown.
        QTest::newRow("rounded up, never 0 s before the end") << 99 << 1500 << "99 %, about 1 s left";
        QTest::newRow("done") << 100 << 9000 << "100 %";
    }
    void progressLabel()
    {
        QFETCH(int, percent);
        QFETCH(int, elapsedMs);
        QFETCH(QString, text);
        // ProgressLabel is static, so the text is checked without a running operation.
        QCOMPARE(TMainForm::ProgressLabel(percent, elapsedMs), text);
    }

    void escapeAndOtherKeys()
    {
        TMDIChild* doc = wb->New();
        doc->setFocus();
        // BatchAbortRequest returns an assignable flag; it is cleared first so the true seen next
        // can only come from the key.
        BatchAbortRequest() = false;
        // Escape on the document window sets both the processor's EscFlag and the batch flag.
        QTest::keyClick(doc, Qt::Key_Escape);
        QVERIFY(doc->ImageEnProc1->EscFlag);
        QVERIFY(BatchAbortRequest());
        // Any other key there clears both.
        QTest::keyClick(doc, Qt::Key_A);
        QVERIFY(!doc->ImageEnProc1->EscFlag);
        QVERIFY(!BatchAbortRequest());
        // In the view, Escape only asks the batch comparison to stop.
        QTest::keyClick(doc->ImageEnView1, Qt::Key_Escape);
        QVERIFY(!doc->ImageEnProc1->EscFlag);
        QVERIFY(BatchAbortRequest());
        doc->ImageEnProc1->EscFlag = true;
        // A key other than Escape in the view leaves EscFlag as it was.
        QTest::keyClick(doc->ImageEnView1, Qt::Key_B);
        QVERIFY(doc->ImageEnProc1->EscFlag);
    }

    void hintsGoToTheFirstPanel()
    {
        // The tip is sent to the tool bar, not the window, so it has to reach the main window's
        // first status panel from there.
        QStatusTipEvent tip(QStringLiteral("Create a new file"));
        QApplication::sendEvent(wb->main->TBStandard, &tip);
        QCOMPARE(wb->main->StatusText(0), QStringLiteral("Create a new file"));
    }
};

// Supplies main, which creates the application object and runs each slot in turn.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
