// The keyboard and the habits of desktop editors: zoom keys, the recent files kept between
// runs, a new image from the Clipboard, Select All and the magic wand's tolerance.
#include "ShellFixture.h"

#include "Preferences.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QMenu>

using namespace vireo;
using namespace vireo::testing;

namespace {

// Emitting aboutToShow makes the menu rebuild its entries as it would when opened; separators are
// skipped and disabled entries get " (off)", so an empty list reads "No recent files (off)".
QStringList RecentEntries(TMainForm& main)
{
    emit main.RecentMenu->aboutToShow();
    QStringList out;
    for (QAction* a : main.RecentMenu->actions())
        if (!a->isSeparator())
            out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return out;
}

// Matches on the RecentFile property, which holds the full path, rather than the shown text;
// returns null when no entry has that file.
QAction* RecentEntry(TMainForm& main, const QString& file)
{
    emit main.RecentMenu->aboutToShow();
    for (QAction* a : main.RecentMenu->actions())
        if (a->property("RecentFile").toString() == file)
            return a;
    return nullptr;
}

} // namespace

class HabitsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;

    // Copies a data fixture into the workbench folder under the given name and returns its full
    // path; QFile::copy does not overwrite an existing file, so each name should be new within a
    // test.
    QString CopyOf(const char* fixture, const QString& name)
    {
        const QString file = wb->Path(name);
        QFile::copy(DataFile(fixture), file);
        return file;
    }

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    void shortcutsRunTheirCommands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Expected combo-box text after the key; empty means zoom is not checked for that row.
        QTest::addColumn<QString>("zoom");
        // The document starts at 200 %, so zooming in shows 300 and zooming out shows 150.
        QTest::newRow("Ctrl++ zooms in") << "ZoomIn1" << int(Qt::Key_Plus) << int(Qt::ControlModifier) << "300";
        QTest::newRow("Ctrl+= zooms in") << "ZoomIn1" << int(Qt::Key_Equal) << int(Qt::ControlModifier) << "300";
        QTest::newRow("Ctrl+- zooms out") << "ZoomOut1" << int(Qt::Key_Minus) << int(Qt::ControlModifier) << "150";
        QTest::newRow("Ctrl+0 is 100 %") << "Zoom100p" << int(Qt::Key_0) << int(Qt::ControlModifier) << "100";
        QTest::newRow("Ctrl+9 fits") << "ZoomFit1" << int(Qt::Key_9) << int(Qt::ControlModifier) << "Fit";
        QTest::newRow("Ctrl+A selects all") << "EditSelectAll1" << int(Qt::Key_A) << int(Qt::ControlModifier) << "";
        QTest::newRow("Ctrl+Shift+V pastes as a new image")
            << "EditPasteNew1" << int(Qt::Key_V) << int(Qt::ControlModifier | Qt::ShiftModifier) << "";
    }
    void shortcutsRunTheirCommands()
    {
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, zoom);
        // The clipboard picture is 30 x 20; only the paste row reads it.
        QGuiApplication::clipboard()->setImage(QImage(30, 20, QImage::Format_RGB32));
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        doc->SubWindow()->resize(300, 260);  // so that fitting is a change
        doc->ImageEnView1->SetZoom(200);     // and 100 % too
        // Counts how often the named action fires, showing the key reached that action.
        QSignalSpy ran(wb->main->findChild<QAction*>(action), &QAction::triggered);
        // Focus on the view so the key press goes through the window's shortcuts.
        doc->ImageEnView1->setFocus();
        QTest::keyClick(doc->ImageEnView1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(ran.count(), 1);
        TMDIChild* active = wb->main->ActiveChild();
        // The paste row opens a new active document sized like the clipboard picture and returns,
        // since zoom does not apply to it.
        if (action == QLatin1String("EditPasteNew1")) {
            QCOMPARE(active->ImageEnView1->IEBitmap().Width(), 30);
            return;
        }
        if (!zoom.isEmpty())
            QCOMPARE(wb->main->ComboBox1->currentText(), zoom);
        if (action == QLatin1String("EditSelectAll1"))
            QCOMPARE(doc->ImageEnView1->GetSelection().Box(), (BoxRect{0, 0, 450, 299}));
    }

    void zoomStepsKeepTheCentre()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        ImageView* view = doc->ImageEnView1;
        doc->SubWindow()->resize(300, 260);
        const QPoint centre(view->Transform().ViewportWidth() / 2, view->Transform().ViewportHeight() / 2);
        // Image coordinates under the viewport centre, which must stay within one pixel after
        // zooming.
        const int x = view->XScr2Bmp(centre.x()), y = view->YScr2Bmp(centre.y());
        wb->main->ZoomIn1->trigger();
        wb->main->ZoomIn1->trigger();
        QCOMPARE(view->Zoom(), 200.0);
        QVERIFY(std::abs(view->XScr2Bmp(centre.x()) - x) <= 1);
        QVERIFY(std::abs(view->YScr2Bmp(centre.y()) - y) <= 1);
        QCOMPARE(wb->main->TrackBar1->value(), 200);
        // Twenty steps out are more than enough to reach the floor, where zoom stops at 5 %.
        for (int i = 0; i < 20; ++i)
            wb->main->ZoomOut1->trigger();
        QCOMPARE(view->Zoom(), 5.0);
        QCOMPARE(wb->main->ComboBox1->currentText(), QStringLiteral("5"));
    }

    void recentFilesSurviveARestart()
    {
        const QString cat = CopyOf("chelsea.png", QStringLiteral("cat.png"));
        const QString small = CopyOf("palette_color.png", QStringLiteral("small.png"));
        QCOMPARE(RecentEntries(*wb->main), (QStringList{"No recent files (off)", "&Clear Recent Files (off)"}));
        wb->Open(cat);
        wb->Open(small);
        // A file opened again moves to the top without a second entry.
        wb->Open(cat);  // again: to the top, once
        TMDIChild* saved = wb->New();
        WhenModal<QFileDialog>([this](QFileDialog* d) {
            d->setDirectory(wb->folder.path());
            TypeFileNameAndAccept(d, QStringLiteral("drawn.png"));
        });
        wb->main->FileSaveAs1->trigger();
        QCOMPARE(saved->Caption(), wb->Path(QStringLiteral("drawn.png")));
        // A path with no file opens a blank image and is not added to the list, which after the
        // restart holds three files.
        wb->main->OpenDocumentWindow(wb->Path(QStringLiteral("missing.png")), false);  // a blank image, no file

        // Restart rebuilds the main window, so the list below comes from stored preferences.
        wb->Restart();
        const QString folder = QDir::toNativeSeparators(wb->folder.path());
        // Newest first, numbered with accelerators, each name followed by an em dash and the
        // folder in native separators.
        QCOMPARE(RecentEntries(*wb->main),
                 (QStringList{QStringLiteral("&1 drawn.png \u2014 ") + folder, QStringLiteral("&2 cat.png \u2014 ") + folder,
                              QStringLiteral("&3 small.png \u2014 ") + folder, "&Clear Recent Files"}));
        // The status tip carries the full path.
        QCOMPARE(RecentEntry(*wb->main, cat)->statusTip(), cat);

        // Choosing one opens it and brings it to the top.
        RecentEntry(*wb->main, small)->trigger();
        QCOMPARE(wb->main->ActiveChild()->Caption(), small);
        QCOMPARE(Preferences::RecentFiles().value(0), small);

        // A file that is gone is taken off the list, with a message.
        QFile::remove(cat);
        QString message;
        AnswerMessageBox(QMessageBox::Ok, &message);
        RecentEntry(*wb->main, cat)->trigger();
        QVERIFY2(message.contains(cat) && message.contains(QStringLiteral("no longer exists")), qPrintable(message));
        QCOMPARE(wb->main->MDIChildCount(), 1);
        // The missing file is dropped; small.png, opened last, is first.
        QCOMPARE(Preferences::RecentFiles(), (QStringList{small, wb->Path(QStringLiteral("drawn.png"))}));

        wb->main->FileClearRecent1->trigger();
        wb->Restart();
        QCOMPARE(RecentEntries(*wb->main), (QStringList{"No recent files (off)", "&Clear Recent Files (off)"}));
    }

    void recentFilesKeepTheLastTen()
    {
        for (int i = 0; i < 12; ++i)
            Preferences::AddRecentFile(wb->Path(QStringLiteral("f%1.png").arg(i)));
        const QStringList files = Preferences::RecentFiles();
        QCOMPARE(files.size(), 10);
        QCOMPARE(files.first(), wb->Path(QStringLiteral("f11.png")));
        QCOMPARE(files.last(), wb->Path(QStringLiteral("f2.png")));
        // The tenth entry carries no &-number before its name.
        QCOMPARE(RecentEntries(*wb->main).value(9), QStringLiteral("f2.png \u2014 ") +
                                                         QDir::toNativeSeparators(wb->folder.path()));
    }

    void pasteAsNewImage()
    {
        // With no document open, from a picture another program put on the Clipboard.
        QImage picture(24, 16, QImage::Format_RGB32);
        picture.fill(QColor(10, 200, 30));
        picture.setPixelColor(3, 2, QColor(250, 1, 2));
        QGuiApplication::clipboard()->setImage(picture);
        // Paste as new is enabled with no document open, as long as the clipboard holds a picture.
        QVERIFY(wb->main->EditPasteNew1->isEnabled());
        wb->main->EditPasteNew1->trigger();
        TMDIChild* doc = wb->main->ActiveChild();
        QVERIFY(doc);
        QCOMPARE(doc->Caption(), QStringLiteral("Pasted1.jpg"));
        const Bitmap& image = doc->ImageEnView1->IEBitmap();
        QCOMPARE(image.Width(), 24);
        QCOMPARE(image.Height(), 16);
        QCOMPARE(image.Pixel(0, 0), MakeRGB(10, 200, 30));
        QCOMPARE(image.Pixel(3, 2), MakeRGB(250, 1, 2));
        QVERIFY(doc->Modified);   // in no file yet: closing asks
        QVERIFY(!doc->HasFile);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QCOMPARE(doc->Proc->UndoLimit(), 5);

        // A selection copied in the workbench pastes as its box.
        doc->ImageEnView1->SetSelection(Selection::Rectangle(2, 1, 5, 3));
        // The inclusive rectangle 2..5 by 1..3 copies 4 x 3 pixels, so source pixel (3, 2) lands
        // at (1, 1) in the paste.
        wb->main->EditCopy1->trigger();
        wb->main->EditPasteNew1->trigger();
        QCOMPARE(wb->main->ActiveChild()->Caption(), QStringLiteral("Pasted2.jpg"));
        QCOMPARE(wb->main->ActiveChild()->ImageEnView1->IEBitmap().Width(), 4);
        QCOMPARE(wb->main->ActiveChild()->ImageEnView1->IEBitmap().Pixel(1, 1), MakeRGB(250, 1, 2));

        // Nothing usable: a message, no document.
        QGuiApplication::clipboard()->setText(QStringLiteral("words"));
        QString message;
        AnswerMessageBox(QMessageBox::Ok, &message);
        // A text-only clipboard gives the message below and leaves the count at two documents.
        wb->main->EditPasteNew1->trigger();
        QCOMPARE(message, QStringLiteral("The Clipboard holds no picture to paste as a new image."));
        QCOMPARE(wb->main->MDIChildCount(), 2);
    }

    void magicWandToleranceIsKeptAndUsed()
    {
        // Two halves whose colours differ by 30 in every channel.
        Bitmap halves(40, 20);
        halves.Fill(MakeRGB(100, 100, 100));
        for (int y = 0; y < 20; ++y)
            for (int x = 20; x < 40; ++x)
                halves.SetPixel(x, y, MakeRGB(130, 130, 130));
        // Opens a new document with the halves, clicks the wand at image point (5, 5) in the left
        // half, and returns the selection width: 20 when only the left half is taken, 40 when both
        // are.
        const auto wandWidth = [&] {
            TMDIChild* doc = wb->New();
            doc->ImageEnView1->SetBitmap(halves);
            wb->main->MagicWand1->trigger();
            QTest::mouseClick(doc->ImageEnView1->viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(int(doc->ImageEnView1->Transform().ImageToClientX(5)),
                                     int(doc->ImageEnView1->Transform().ImageToClientY(5))));
            return doc->ImageEnView1->GetSelection().Box().Width();
        };
        QCOMPARE(Preferences::WandTolerance(), Selection::DefaultWandTolerance);
        // The default tolerance keeps the difference of 30 out, so only the left half is selected.
        QCOMPARE(wandWidth(), 20);

        TMDIChild* open = wb->main->ActiveChild();
        int offered = -1;
        // The dialog offers the current tolerance with a maximum of 255; 30 is entered and
        // accepted.
        WhenModal<QInputDialog>([&](QInputDialog* d) {
            offered = d->intValue();
            QCOMPARE(d->intMaximum(), 255);
            d->setIntValue(30);
            d->accept();
        });
        wb->main->MagicWandTolerance1->trigger();
        QCOMPARE(offered, Selection::DefaultWandTolerance);
        QCOMPARE(open->ImageEnView1->WandTolerance, 30);  // open documents take it at once
        // A tolerance of 30 takes in a difference of exactly 30, so both halves are selected.
        QCOMPARE(wandWidth(), 40);

        // After a restart the stored tolerance of 30 is read back and still used.
        wb->Restart();
        QCOMPARE(Preferences::WandTolerance(), 30);
        QCOMPARE(wandWidth(), 40);
        // Rejecting the dialog leaves the stored tolerance as it was.
        WhenModal<QInputDialog>([](QInputDialog* d) { d->reject(); });
        wb->main->MagicWandTolerance1->trigger();
        QCOMPARE(Preferences::WandTolerance(), 30);
    }
};

// QTEST_MAIN supplies main(); the moc include is needed for the Q_OBJECT class declared here.
QTEST_MAIN(HabitsTest)
#include "HabitsTest.moc"
