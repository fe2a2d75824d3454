/*
 * Qt Test suite that drives the main window's file commands end to end: opening through the file
 * dialog, Save and Save As through each save filter, loading on a worker thread with Stop,
 * status-bar messages, and copying or cropping into new documents. Each test gets a fresh
 * Workbench from init, and cleanup drops it, so documents, the temporary folder and pending dialog
 * handlers do not carry over between tests. A modal dialog is answered by registering a WhenModal
 * or AnswerMessageBox handler before the action that raises it is triggered. Round trips compare
 * pixels within a per-filter tolerance, because lossy formats do not give the pattern back
 * exactly.
 */
#include "ShellFixture.h"

#include "FileFilters.h"
#include "ImageFile.h"
#include "SaveParams.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QTimer>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

using namespace vireo;
using namespace vireo::testing;

namespace {
// Colours that survive every lossless format, in blocks that survive the lossy ones too.
Bitmap Pattern()
{
    // A 48 x 32 checkerboard of 16-pixel squares, three across and two down: (x/16 + y/16) % 2
    // picks white when odd, so (20, 5) gives 1 + 0 = 1, white, and (20, 20) gives 1 + 1 = 2,
    // black.
    Bitmap b(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            b.SetPixel(x, y, (x / 16 + y / 16) % 2 ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0));
    return b;
}

// Largest absolute difference in any one channel over all pixels, 0 for identical bitmaps; it
// walks a's size, so b must be at least as large, which callers check before calling.
int MaxDifference(const Bitmap& a, const Bitmap& b)
{
    int worst = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TRGBTriple p = a.Pixel(x, y), q = b.Pixel(x, y);
            worst = std::max({worst, std::abs(p.rgbtRed - q.rgbtRed), std::abs(p.rgbtGreen - q.rgbtGreen),
                              std::abs(p.rgbtBlue - q.rgbtBlue)});
        }
    return worst;
}
} // namespace

// Each private slot is a test case that QTest runs in declaration order, with init before and
// cleanup after each one.
class FilesTest : public QObject {
    Q_OBJECT
private:
    // Owned per test; every test reaches the main window, its documents and its temporary folder
    // through it.
    std::unique_ptr<Workbench> wb;

    // Runs Save As, choosing `filter` and typing `name` in the dialog.
    void SaveAs(const QString& filter, const QString& name)
    {
        // The directory is set so the file lands in the workbench folder, and the signal is
        // emitted by hand so that code listening for a user's filter choice reacts as if the user
        // had picked it.
        WhenModal<QFileDialog>([this, filter, name](QFileDialog* d) {
            d->setDirectory(wb->folder.path());
            d->selectNameFilter(filter);
            emit d->filterSelected(filter);
            TypeFileNameAndAccept(d, name);
        });
        // The handler above is already waiting when this action shows the dialog.
        wb->main->FileSaveAs1->trigger();
    }

private slots:
    // A new Workbench per test, so captions such as New1.jpg always start from the first number.
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    // Filter strings are description|patterns pairs, as the expected prefixes show; the dialogs
    // hold them in Qt's "Description (*.a *.b)" form, with ";" between patterns turned into
    // spaces.
    void dialogsOfferTheFilterLists()
    {
        QVERIFY(TMainForm::OpenFilter().startsWith(
            "All graphics|*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;*.png;*.wmf;*.emf;"
            "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.avi;*.ppm|TIFF Bitmap (TIF;TIFF)|*.tif;*.tiff|"));
        QVERIFY(TMainForm::OpenFilter().endsWith("|Video for Windows (AVI)|*.avi|PPM|*.ppm"));
        QVERIFY(TMainForm::SaveFilter().startsWith("JPEG Bitmap (JPG)|*.jpg|TIFF Bitmap (TIF)|*.tif|"));
        const QStringList open = wb->main->OpenImageEnDialog1->nameFilters();
        // All graphics comes first, so the TIFF entry sits at index 1.
        QCOMPARE(open.size(), 14);
        QCOMPARE(open[1], QStringLiteral("TIFF Bitmap (TIF;TIFF) (*.tif *.tiff)"));
        const QStringList save = wb->main->SaveImageEnDialog1->nameFilters();
        // The save list has no all-graphics entry; index 5 is the OS/2 variant, separate from the
        // ordinary BMP entry.
        QCOMPARE(save.size(), 13);
        QCOMPARE(save[5], QStringLiteral("OS/2 Bitmap (BMP) (*.bmp)"));
        QCOMPARE(save[12], QStringLiteral("JPEG2000 Code Stream (J2K) (*.j2k)"));
        // ExistingFiles lets one Open pick several files, which the next test depends on.
        QCOMPARE(wb->main->OpenImageEnDialog1->fileMode(), QFileDialog::ExistingFiles);
    }

    void openSeveralFilesThroughTheDialog()
    {
        // The names are typed as b then a, the reverse of alphabetical order, so the checks below
        // show documents open in the order typed, not sorted.
        QFile::copy(DataFile("chelsea.png"), wb->Path("b.png"));
        QFile::copy(DataFile("palette_color.png"), wb->Path("a.png"));
        WhenModal<QFileDialog>([this](QFileDialog* d) {
            d->setDirectory(wb->folder.path());
            // Several quoted names separated by spaces is how QFileDialog's name box takes more
            // than one file.
            TypeFileNameAndAccept(d, QStringLiteral("\"b.png\" \"a.png\""));
        });
        wb->main->FileOpen1->trigger();
        const QList<TMDIChild*> docs = wb->main->Children();
        QCOMPARE(docs.size(), 2);
        QCOMPARE(QFileInfo(docs[0]->Caption()).fileName(), QStringLiteral("b.png"));
        QCOMPARE(QFileInfo(docs[1]->Caption()).fileName(), QStringLiteral("a.png"));
        // 451 is the width of chelsea.png, which other tests also use as 451 x 300.
        QCOMPARE(docs[0]->ImageEnView1->IEBitmap().Width(), 451);
        for (TMDIChild* d : docs) {
            // A freshly opened file starts with an undo limit of 5, no undo or redo history and no
            // unsaved changes.
            QCOMPARE(d->Proc->UndoLimit(), 5);
            QVERIFY(d->Proc->UndoEntries.IsEmpty() && d->Proc->RedoEntries.IsEmpty());
            QVERIFY(!d->Modified);
        }
    }

    // One row per save filter, named by the filter text; the extension is the one the saved file
    // is expected to get.
    void saveThroughEveryFilter_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("tolerance");
        const QStringList filters = QtNameFilters(TMainForm::SaveFilter());
        // Sized for the 13 save filters; positions 0, 11 and 12 allow 40 levels per channel for
        // lossy formats, and every other filter must give the pattern back exactly.
        const int tolerances[] = {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40};
        for (int i = 0; i < filters.size(); ++i) {
            const QString ext = ExtensionOf(filters[i]);
            QTest::newRow(qPrintable(filters[i])) << i << ext << tolerances[i];
        }
    }
    void saveThroughEveryFilter()
    {
        QFETCH(int, index);
        QFETCH(QString, extension);
        QFETCH(int, tolerance);
        TMDIChild* doc = wb->New();
        doc->ImageEnView1->SetBitmap(Pattern());
        // ImageChange is what marks the document modified, as the next check confirms.
        doc->ImageEnView1->ImageChange();
        QVERIFY(doc->Modified);
        const QString filter = wb->main->SaveImageEnDialog1->nameFilters()[index];
        // The typed name has no extension; the expected path below takes it from the chosen
        // filter.
        SaveAs(filter, QStringLiteral("saved"));
        const QString expected = wb->Path("saved." + extension);
        QCOMPARE(doc->Caption(), expected);
        QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
        QVERIFY(!doc->Modified);
        // The OS/2 flag is set in the IO parameters only when the OS/2 filter was chosen; an unset
        // flag counts as false.
        QCOMPARE(doc->ImageEnIO1->Params.os2Bitmap.value_or(false), filter.startsWith("OS/2"));

        // Reopening the saved file gives a second document rather than returning the one just
        // saved.
        TMDIChild* again = wb->Open(expected);
        QVERIFY(again != doc);
        QCOMPARE(again->ImageEnView1->IEBitmap().Width(), 48);
        QCOMPARE(again->ImageEnView1->IEBitmap().Height(), 32);
        // With a tolerance of 0 this demands identical pixels.
        QVERIFY(MaxDifference(again->ImageEnView1->IEBitmap(), Pattern()) <= tolerance);
    }

    // Opening runs on a worker thread: the window stays alive with the busy cursor and Stop
    // beside the progress bar, and Stop leaves no document behind. The zero timer fires in
    // the loop that waits for the worker, which runs at least until its first poll, so what
    // it sees and does is fixed.
    void openingRunsInTheBackgroundAndStops()
    {
        const QString file = wb->Path("large.png");
        // Values vary with x, y and x*y, so pixel (300, 2) is (44, 2, 88); the bitmap is compared
        // exactly after the round trip through lossless PNG.
        Bitmap large(1200, 900);
        for (int y = 0; y < large.Height(); ++y)
            for (int x = 0; x < large.Width(); ++x)
                large.SetPixel(x, y, MakeRGB(x % 256, y % 256, (x * y) % 256));
        ImageFile::Save(large, file.toStdString());

        // Set by reference from the timer callback while Open is still waiting for the worker.
        bool running = false;
        QTimer::singleShot(0, [&] {
            running = wb->main->OperationRunning() && wb->main->StopButton->isVisible() &&
                      QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        });
        TMDIChild* doc = wb->Open(file);
        QVERIFY(running);
        // Once loading ends the busy cursor is restored, and the progress bar returns to 0 below.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(doc->ImageEnView1->IEBitmap() == large);
        QVERIFY(!doc->Modified);
        QCOMPARE(wb->main->ProgressBar1->value(), 0);

        // The same zero timer now clicks Stop during the wait loop of the second open.
        QTimer::singleShot(0, [&] { wb->main->StopButton->click(); });
        QString shown;
        // Any message box is answered with Ok and its text copied into shown, which stays empty if
        // none appears.
        AnswerMessageBox(QMessageBox::Ok, &shown);
        wb->main->RunCommand([&] { wb->main->OpenDocumentWindow(file, false); });
        // The unused answer is removed so it cannot answer a message box in a later step.
        qDeleteAll(PendingAnswers().children());
        QCOMPARE(shown, QString());  // a stop is no error
        // Only the first document remains; the stopped open added none.
        QCOMPARE(wb->main->MDIChildCount(), 1);
        QVERIFY(!wb->main->OperationRunning());
        QVERIFY(!QApplication::overrideCursor());
    }

    // A file that loses something on its way to a 24-bit colour image says what in the
    // status bar.
    void whatALoadLeftOutIsSaid()
    {
        // Field 0 of the status bar names the file and what the conversion changed.
        wb->Open(DataFile("cmyk.jpg"));
        QCOMPARE(wb->main->StatusText(0), QStringLiteral("cmyk.jpg was opened with changes: CMYK colours converted to RGB."));
    }

    void saveAsPngThenSaveWritesTheSameFile()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        SaveAs(QStringLiteral("Portable Network Graphics (PNG) (*.png)"), QStringLiteral("cat.png"));
        const QString file = wb->Path("cat.png");
        QCOMPARE(doc->Caption(), file);
        wb->main->EditCrop1->trigger();  // no selection: recorded, image unchanged, modified
        QVERIFY(doc->Modified);
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("CropSel"));
        // Writing the pixel directly leaves Modified as the crop set it, so the Save below still
        // writes, and the reload shows it went to cat.png.
        doc->ImageEnView1->IEBitmap().SetPixel(0, 0, MakeRGB(1, 2, 3));
        wb->main->FileSave1->trigger();
        QVERIFY(!doc->Modified);
        QCOMPARE(ImageFile::Load(file.toStdString()).Pixel(0, 0), MakeRGB(1, 2, 3));
    }

    void cancelledSaveAsChangesNothing()
    {
        TMDIChild* doc = wb->New();
        WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
        wb->main->FileSaveAs1->trigger();
        // The first new document in a fresh workbench is captioned New1.jpg, and a cancelled
        // dialog leaves that caption and writes nothing.
        QCOMPARE(doc->Caption(), QStringLiteral("New1.jpg"));
        QVERIFY(!QFileInfo::exists(wb->Path("New1.jpg")));
    }

    void aNeverSavedImageAsksForANameTheFirstTime()
    {
        TMDIChild* doc = wb->New();
        QString offered;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            // The dialog's name box is read to see which name Save offers for a document that has
            // no file.
            offered = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            d->setDirectory(wb->folder.path());
            TypeFileNameAndAccept(d, QStringLiteral("first.png"));
        });
        wb->main->FileSave1->trigger();
        QCOMPARE(offered, QStringLiteral("New1.jpg"));
        QCOMPARE(doc->Caption(), wb->Path("first.png"));
        QVERIFY(!QFileInfo::exists(wb->Path("New1.jpg")));

        // Now it has a file: Save writes it without asking.
        bool asked = false;
        // This handler only records that a dialog appeared and rejects it so the test cannot hang;
        // the check below expects it never runs.
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            asked = true;
            d->reject();
        });
        doc->ImageEnView1->IEBitmap().SetPixel(0, 0, MakeRGB(1, 2, 3));
        wb->main->FileSave1->trigger();
        QVERIFY(!asked);
        QCOMPARE(ImageFile::Load(wb->Path("first.png").toStdString()).Pixel(0, 0), MakeRGB(1, 2, 3));
    }

    void aFailedSaveAsSaysWhichFileAndKeepsTheName()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        // The crop marks the document modified, so the test can see that a failed save keeps it
        // modified.
        wb->main->EditCrop1->trigger();
        QString text;
        AnswerMessageBox(QMessageBox::Ok, &text);
        // An absolute path into a folder that does not exist, so writing fails and a message box
        // is raised.
        SaveAs(QStringLiteral("Portable Network Graphics (PNG) (*.png)"), wb->Path("no-such-folder/x.png"));
        QVERIFY2(text.contains(QStringLiteral("x.png")), qPrintable(text));
        QCOMPARE(doc->Caption(), DataFile("chelsea.png"));
        QVERIFY(doc->Modified);
    }

    void theSaveDialogShowsTheImage()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        QImage preview;
        WhenModal<QFileDialog>([&](QFileDialog* d) {
            // Read inside the handler, while the dialog and its preview are showing.
            preview = wb->main->SavePreview->pixmap().toImage();
            QVERIFY(wb->main->SavePreview->isVisible());
            d->reject();
        });
        wb->main->FileSaveAs1->trigger();
        // Scaled to fit, proportions kept, the picture's own pixels.
        QCOMPARE(preview.width(), 160);
        // Integer division: 160 * 300 / 451 = 48000 / 451 = 106.
        QCOMPARE(preview.height(), 160 * 300 / 451);
        // (225, 150) is the centre of the 451 x 300 image and is compared with the preview's
        // centre; only red and green are checked, within 40.
        const TRGBTriple centre = doc->ImageEnView1->IEBitmap().Pixel(225, 150);
        const QColor shown = preview.pixelColor(80, preview.height() / 2);
        QVERIFY(std::abs(shown.red() - centre.rgbtRed) < 40 && std::abs(shown.green() - centre.rgbtGreen) < 40);
    }

    void jpegQualityFromTheParametersButton()
    {
        QList<int> qualities;
        const auto saveWithQuality = [this, &qualities](int quality, const QString& name) -> qint64 {
            TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
            WhenModal<QFileDialog>([this, quality, name](QFileDialog* d) {
                d->setDirectory(wb->folder.path());
                // The parameters are those of the type the typed name selects.
                d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                // Nested handler for the parameters dialog that the button below opens while the
                // file dialog is showing, so it must be registered before the click.
                WhenModal<TSaveParams>([quality](TSaveParams* p) {
                    QVERIFY(p->SEQuality);
                    p->SEQuality->setValue(quality);
                    p->accept();
                });
                d->findChild<QPushButton*>(QStringLiteral("ParametersButton"))->click();
                TypeFileNameAndAccept(d, name);
            });
            wb->main->FileSaveAs1->trigger();
            // The quality used is kept in the IO parameters, with -1 recorded if none was set.
            qualities << doc->ImageEnIO1->Params.jpegQuality.value_or(-1);
            return QFileInfo(wb->Path(name)).size();
        };
        const qint64 low = saveWithQuality(5, QStringLiteral("low.jpg"));
        const qint64 high = saveWithQuality(98, QStringLiteral("high.jpg"));
        QCOMPARE(qualities, (QList<int>{5, 98}));
        QVERIFY(low > 0);
        // The low-quality file must be under a third of the high-quality one; the message prints
        // both sizes.
        QVERIFY2(low * 3 < high, qPrintable(QStringLiteral("%1 vs %2").arg(low).arg(high)));
    }

    void saveDialogOpensOnTheDocumentsFileType_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pattern");  // one the chosen type takes
        QTest::newRow("a PNG") << "photo.png" << "*.png";
        // The extension is matched regardless of case, so SCAN.TIF picks the *.tif filter.
        QTest::newRow("an extension in capitals") << "SCAN.TIF" << "*.tif";
        QTest::newRow("no extension: the first type") << "New" << "";
        QTest::newRow("an extension no type writes: the first type") << "notes.xyz" << "";
    }
    void saveDialogOpensOnTheDocumentsFileType()
    {
        QFETCH(QString, file);
        QFETCH(QString, pattern);
        const QStringList filters = QtNameFilters(TMainForm::SaveFilter());
        const QString chosen = TMainForm::SaveFilterFor(filters, file);
        // An empty pattern means the file should fall back to the first save filter.
        if (pattern.isEmpty())
            QCOMPARE(chosen, filters.first());
        else
            QVERIFY2(chosen.contains(pattern), qPrintable(chosen));

        // The dialog itself, for a document opened from a PNG.
        if (file == QLatin1String("photo.png")) {
            // The real dialog is checked only for the PNG row, since that row alone needs a file
            // copied into the folder.
            QFile::copy(DataFile("chelsea.png"), wb->Path(file));
            wb->Open(wb->Path(file));
            QString shown, suffix;
            WhenModal<QFileDialog>([&](QFileDialog* d) {
                shown = d->selectedNameFilter();
                // A png default suffix means a name typed without an extension is saved as .png.
                suffix = d->defaultSuffix();
                d->reject();
            });
            wb->main->FileSaveAs1->trigger();
            QCOMPARE(shown, chosen);
            QCOMPARE(suffix, QStringLiteral("png"));
        }
    }

    void savedTextSaysNameSizeAndBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(999) << "Saved photo.png, 512 \u00d7 384, 999 bytes";
        // Units are decimal and rounded to three significant figures: 612499 bytes is 612.499 kB,
        // shown as 612 kB, and 31250000 bytes is 31.25 MB, shown as 31.3 MB.
        QTest::newRow("kilobytes, rounded") << qint64(612499) << "Saved photo.png, 512 \u00d7 384, 612 kB";
        QTest::newRow("megabytes") << qint64(31250000) << "Saved photo.png, 512 \u00d7 384, 31.3 MB";
    }
    void savedTextSaysNameSizeAndBytes()
    {
        QFETCH(qint64, bytes);
        // Only the file name is kept from the path; QTEST compares the result with the row's text
        // column.
        QTEST(TMainForm::SavedText(QStringLiteral("/somewhere/photo.png"), 512, 384, bytes), "text");
    }

    void saveSaysWhatItWroteAndUndoToTheSavedPixelsIsUnmodified()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        SaveAs(QStringLiteral("Portable Network Graphics (PNG) (*.png)"), QStringLiteral("cat.png"));
        // The status text uses the real size of the file just written.
        QCOMPARE(wb->main->StatusText(0), TMainForm::SavedText(wb->Path("cat.png"), 451, 300,
                                                               QFileInfo(wb->Path("cat.png")).size()));
        // Two changes, undone one by one: modified until the saved pixels are back.
        doc->ImageEnView1->SetSelection(Selection::Rectangle(0, 0, 100, 100));
        // Cut and crop make two undo entries; Modified follows whether the pixels match the saved
        // ones, so only the second undo clears it and redo sets it again.
        wb->main->EditCut1->trigger();
        wb->main->EditCrop1->trigger();
        QVERIFY(doc->Modified);
        wb->main->EditUndo->trigger();
        QVERIFY(doc->Modified);
        wb->main->EditUndo->trigger();
        QVERIFY(!doc->Modified);
        wb->main->EditRedo->trigger();
        QVERIFY(doc->Modified);
    }

    void copyToNewFileWithoutASelection()
    {
        TMDIChild* source = wb->Open(DataFile("chelsea.png"));
        // The active image is copied into a new document, which becomes the active child.
        wb->main->FileNewInstance1->trigger();
        TMDIChild* copy = wb->main->ActiveChild();
        QVERIFY(copy != source);
        QCOMPARE(copy->Caption(), QStringLiteral("Nowy2.jpg"));
        QCOMPARE(wb->main->StatusText(0),
                 QStringLiteral("Copied chelsea.png to the new document Nowy2.jpg, not yet saved"));
        QVERIFY(copy->ImageEnView1->IEBitmap() == source->ImageEnView1->IEBitmap());
        QVERIFY(copy->Modified);
        // The single entry records resizing the new document to the source's 451 x 300, so undoing
        // it below shows the 300 x 300 white image the document started as.
        QCOMPARE(copy->Proc->UndoEntries.Count(), 1);
        QCOMPARE(copy->Proc->UndoEntries.NewestCaption(), std::string("ImageResize 451,300"));
        copy->Proc->Undo();
        Bitmap white(300, 300);
        white.Fill(MakeRGB(255, 255, 255));
        QVERIFY(copy->ImageEnView1->IEBitmap() == white);
    }

    void copyToNewFileOfASelection_data()
    {
        // Rectangles are built from inclusive corners, so QPoint(10, 20) to QPoint(109, 69) is 100
        // x 50.
        QTest::addColumn<QRect>("selection");  // corners, inclusive
        QTest::addColumn<QRect>("copied");
        QTest::addColumn<int>("undoEntries");
        QTest::newRow("inside") << QRect(QPoint(10, 20), QPoint(109, 69)) << QRect(QPoint(10, 20), QPoint(109, 69)) << 1;
        // The 451 x 300 source ends at x 450 and y 299, so 520 and 330 are clipped to those.
        QTest::newRow("past the edges is clipped")
            << QRect(QPoint(400, 250), QPoint(520, 330)) << QRect(QPoint(400, 250), QPoint(450, 299)) << 1;
        // Columns 5 to 304 and rows 0 to 299 make exactly 300 x 300, the blank new document's
        // size, so no resize entry is recorded.
        QTest::newRow("exactly 300 x 300 needs no resize")
            << QRect(QPoint(5, 0), QPoint(304, 299)) << QRect(QPoint(5, 0), QPoint(304, 299)) << 0;
    }
    void copyToNewFileOfASelection()
    {
        QFETCH(QRect, selection);
        QFETCH(QRect, copied);
        QFETCH(int, undoEntries);
        TMDIChild* source = wb->Open(DataFile("chelsea.png"));
        source->ImageEnView1->SetSelection(
            Selection::Rectangle(selection.left(), selection.top(), selection.right(), selection.bottom()));
        wb->main->FileNewInstance1->trigger();
        TMDIChild* copy = wb->main->ActiveChild();
        const Bitmap& out = copy->ImageEnView1->IEBitmap();
        QCOMPARE(out.Width(), copied.width());
        QCOMPARE(out.Height(), copied.height());
        const Bitmap& in = source->ImageEnView1->IEBitmap();
        // Every 7th row and 5th column is sampled instead of every pixel.
        for (int y = 0; y < out.Height(); y += 7)
            for (int x = 0; x < out.Width(); x += 5)
                QCOMPARE(out.Pixel(x, y), in.Pixel(copied.left() + x, copied.top() + y));
        QCOMPARE(copy->Proc->UndoEntries.Count(), undoEntries);
        // The copy exists in no file yet, whether or not it needed a resize: closing it asks.
        QVERIFY(copy->Modified);
    }

    void cropToNewImage()
    {
        TMDIChild* source = wb->Open(DataFile("chelsea.png"));
        // Inclusive corners give a 100 x 100 ellipse; its corner pixel lies outside the ellipse
        // and comes out white.
        source->ImageEnView1->SetSelection(Selection::Ellipse(100, 50, 199, 149));
        wb->main->EditCropNew1->trigger();
        TMDIChild* crop = wb->main->ActiveChild();
        QCOMPARE(crop->Caption(), QStringLiteral("2.jpg"));
        const Bitmap& out = crop->ImageEnView1->IEBitmap();
        QCOMPARE(out.Width(), 100);
        QCOMPARE(out.Pixel(0, 0), MakeRGB(255, 255, 255));
        // Crop offset (50, 50) maps back to source (100 + 50, 50 + 50) = (150, 100).
        QCOMPARE(out.Pixel(50, 50), source->ImageEnView1->IEBitmap().Pixel(150, 100));
        QVERIFY(crop->Modified);
        // Unlike the copy to a new file, the crop records no undo entry.
        QVERIFY(crop->Proc->UndoEntries.IsEmpty());
        // Without a selection: the whole image.
        wb->main->MDIClient->setActiveSubWindow(source->SubWindow());
        // The source is made active again first, because the crop command works on the active
        // child.
        source->ImageEnView1->Deselect();
        wb->main->EditCropNew1->trigger();
        QVERIFY(wb->main->ActiveChild()->ImageEnView1->IEBitmap() == source->ImageEnView1->IEBitmap());
    }
};

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(FilesTest)
#include "FilesTest.moc"
