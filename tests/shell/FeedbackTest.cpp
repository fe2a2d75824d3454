// What the workbench shows of its state: greyed tool-bar pictures, the modified mark and file
// names in titles and the Window menu, and the active document's facts in the status bar.
#include "ShellFixture.h"

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

using namespace vireo;
using namespace vireo::testing;

// Each test gets a fresh Workbench in init, dropped in cleanup.
class FeedbackTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    // Checks 24 pictures in all: those of the two tool bars plus TBSelect and TBZoom, so adding or
    // removing one changes the count. Every pixel at least half opaque in the normal picture must,
    // in the disabled one, differ, be pure grey and be more transparent. The darkest such grey
    // must be at least 120 and lighter than the normal picture's darkest.
    void disabledGlyphsLookDisabled()
    {
        // Every picture of the two tool bars, as a greyed button draws it.
        QList<QPair<QString, QIcon>> glyphs;
        for (QToolBar* bar : {wb->main->TBStandard, wb->main->TBar_Image})
            for (QAction* a : bar->actions())
                if (!a->icon().isNull())
                    glyphs.append({a->objectName(), a->icon()});
        glyphs.append({QStringLiteral("TBSelect"), wb->main->TBSelect->icon()});
        glyphs.append({QStringLiteral("TBZoom"), wb->main->TBZoom->icon()});
        QCOMPARE(glyphs.size(), 5 + 3 + 2 + 12 + 2);
        for (const auto& [name, icon] : glyphs) {
            const QImage normal = icon.pixmap(24, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage disabled = icon.pixmap(24, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(disabled.size(), normal.size());
            int drawn = 0, differing = 0, darkestNormal = 255, darkestDisabled = 255;
            for (int y = 0; y < normal.height(); ++y)
                for (int x = 0; x < normal.width(); ++x) {
                    const QRgb n = normal.pixel(x, y), d = disabled.pixel(x, y);
                    // Mostly transparent pixels carry no visible ink and are left out.
                    if (qAlpha(n) < 128)
                        continue;
                    ++drawn;
                    differing += n != d;
                    darkestNormal = std::min(darkestNormal, qGray(n));
                    darkestDisabled = std::min(darkestDisabled, qGray(d));
                    QVERIFY2(qRed(d) == qGreen(d) && qGreen(d) == qBlue(d), qPrintable(name + " keeps a colour"));
                    QVERIFY2(qAlpha(d) < qAlpha(n), qPrintable(name + " is not faded"));
                }
            QVERIFY2(drawn > 0, qPrintable(name));
            QVERIFY2(differing == drawn, qPrintable(name));
            QVERIFY2(darkestDisabled >= 120 && darkestDisabled > darkestNormal, qPrintable(name + " keeps its dark ink"));
        }
    }

    // The title is the file name, then the [*] placeholder that Qt turns into the modified mark,
    // then a dash and the native folder; a new document has no folder. Caption still returns the
    // whole path.
    void titleShowsTheFileNameFirstAndTheModifiedMark()
    {
        const QString file = wb->Path(QStringLiteral("cat.png"));
        QVERIFY(QFile::copy(DataFile("chelsea.png"), file));
        TMDIChild* doc = wb->Open(file);
        wb->New();
        const QString folder = QDir::toNativeSeparators(wb->folder.path());
        QCOMPARE(doc->Caption(), file);  // the document's name is still the whole file name
        QCOMPARE(doc->SubWindow()->windowTitle(), QStringLiteral("cat.png[*] \u2014 ") + folder);
        QVERIFY(!doc->SubWindow()->isWindowModified());
        QCOMPARE(wb->main->ActiveChild()->SubWindow()->windowTitle(), QStringLiteral("New2.jpg[*]"));
        // The Window menu is filled as it is about to show, so the signal is sent before reading
        // it. Each entry's text has its number and, once the document is modified, a * after the
        // name; its status tip is the whole path.
        const auto windowEntries = [&] {
            QMenu* menu = wb->main->findChild<QMenu*>("Window1");
            emit menu->aboutToShow();
            QStringList entries;
            for (QAction* a : menu->actions())
                if (a->isCheckable() && a->objectName().isEmpty())  // the documents, not the commands
                    entries << a->text() + QLatin1Char('|') + a->statusTip();
            return entries;
        };
        QCOMPARE(windowEntries(), (QStringList{QStringLiteral("&1 cat.png \u2014 ") + folder + "|" + file,
                                               QStringLiteral("&2 New2.jpg|New2.jpg")}));

        wb->main->MDIClient->setActiveSubWindow(doc->SubWindow());
        // A flip marks the document modified, a save clears the mark, and undoing the flip sets it
        // again.
        wb->main->ImageVerticalFlip1->trigger();
        QVERIFY(doc->Modified);
        QVERIFY(doc->SubWindow()->isWindowModified());
        QCOMPARE(windowEntries().value(0), QStringLiteral("&1 cat.png* \u2014 ") + folder + "|" + file);
        wb->main->FileSave1->trigger();
        QVERIFY(!doc->Modified);
        QVERIFY(!doc->SubWindow()->isWindowModified());
        wb->main->EditUndo->trigger();  // undo marks it again
        QVERIFY(doc->SubWindow()->isWindowModified());
    }

    void statusBarShowsTheActiveDocument()
    {
        // At 100 % the viewport's points are the image's pixels. A drag from (10, 20) to (40, 60)
        // shows 31 × 41, both ends counted, and the release at (50, 70) leaves 41 × 51.
        TMainForm& main = *wb->main;
        TMDIChild* cat = wb->Open(DataFile("chelsea.png"));
        cat->LastTimeText = QStringLiteral(" time:12 ms");
        main.ShowDocumentStatus();
        QCOMPARE(main.StatusText(TMainForm::SizePanel), QStringLiteral("451 \u00d7 300"));
        QCOMPARE(main.StatusText(TMainForm::ZoomPanel), QStringLiteral("100 %"));
        QCOMPARE(main.StatusText(TMainForm::SelectionPanel), QString());
        QCOMPARE(main.StatusText(TMainForm::TimePanel), QStringLiteral(" time:12 ms"));

        // The selection, live while it is drawn, then as it stays.
        ImageView* view = cat->ImageEnView1;
        QWidget* area = view->viewport();
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
        QTest::mouseMove(area, QPoint(40, 60));
        QCOMPARE(main.StatusText(TMainForm::SelectionPanel), QStringLiteral("Selection (10, 20), 31 \u00d7 41"));
        QTest::mouseMove(area, QPoint(50, 70));
        QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(50, 70));
        QVERIFY(view->HasSelection());
        QCOMPARE(main.StatusText(TMainForm::SelectionPanel), QStringLiteral("Selection (10, 20), 41 \u00d7 51"));
        main.EditUnSelect1->trigger();
        QCOMPARE(main.StatusText(TMainForm::SelectionPanel), QString());

        // Fitting shows "Fit", here and in the zoom box, until another zoom is chosen.
        cat->SubWindow()->resize(300, 260);
        // Fitting the 451 × 300 picture into a 300 × 260 window needs under 100 %. The panel shows
        // Fit with the rounded number, and a larger window refits to a higher zoom.
        main.ZoomFit1->trigger();
        const int fitted = RoundZoom(view->Zoom());
        QVERIFY(fitted < 100);
        QCOMPARE(main.StatusText(TMainForm::ZoomPanel), QStringLiteral("Fit (%1 %)").arg(fitted));
        QCOMPARE(main.ComboBox1->currentText(), QStringLiteral("Fit"));
        cat->SubWindow()->resize(400, 330);  // the view follows its window while it fits
        QVERIFY(RoundZoom(view->Zoom()) > fitted);
        QCOMPARE(main.ComboBox1->currentText(), QStringLiteral("Fit"));
        main.Zoom100p->trigger();
        QCOMPARE(main.StatusText(TMainForm::ZoomPanel), QStringLiteral("100 %"));
        QCOMPARE(main.ComboBox1->currentText(), QStringLiteral("100"));

        // The other panels follow the active document; a crop changes the size shown.
        TMDIChild* blank = wb->New();
        // A new document is 300 × 300 and has no time. The crop of columns 5 to 24 and rows 5 to
        // 14 leaves 20 × 10.
        QCOMPARE(main.StatusText(TMainForm::SizePanel), QStringLiteral("300 \u00d7 300"));
        QCOMPARE(main.StatusText(TMainForm::TimePanel), QString());
        blank->ImageEnView1->SetSelection(Selection::Rectangle(5, 5, 24, 14));
        main.EditCrop1->trigger();
        QCOMPARE(main.StatusText(TMainForm::SizePanel), QStringLiteral("20 \u00d7 10"));
        main.MDIClient->setActiveSubWindow(cat->SubWindow());
        QCOMPARE(main.StatusText(TMainForm::TimePanel), QStringLiteral(" time:12 ms"));
        QCOMPARE(main.StatusText(TMainForm::SizePanel), QStringLiteral("451 \u00d7 300"));
        blank->MarkCloseAnswered();  // cropped, never saved
        wb->Close(cat);
        wb->Close(blank);
        // With no document left, the size and time panels are empty.
        QCOMPARE(main.StatusText(TMainForm::SizePanel), QString());
        QCOMPARE(main.StatusText(TMainForm::TimePanel), QString());
    }
};

QTEST_MAIN(FeedbackTest)
#include "FeedbackTest.moc"
