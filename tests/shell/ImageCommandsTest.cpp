// The image and colour commands in the workbench: their undo captions, the redo list
// afterwards, zoom and window rules, and the pixels of the operations `vireo image` runs too.
#include "ShellFixture.h"

#include "ColorSel.h"
#include "ConvBW.h"
#include "Histogram.h"
#include "Rotate.h"
#include "ImageOps.h"
#include "MergeDialog.h"
#include "resres.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QProgressBar>
#include <QToolButton>
#include <QListWidget>
#include <QLocale>
#include <QScopeGuard>
#include <QSlider>

using namespace vireo;
using namespace vireo::testing;
using namespace vireo::imageops;

// Registers std::function<Bitmap(Bitmap)> with the meta-type system; QTest data columns can only
// hold registered types, so the "expected" column below depends on it.
Q_DECLARE_METATYPE(std::function<Bitmap(Bitmap)>)

class ImageCommandsTest : public QObject {
    Q_OBJECT
private:
    // Made anew in init and destroyed in cleanup, so each slot starts from a fresh main window and
    // shares no document, undo list or dialog setting with another slot.
    std::unique_ptr<Workbench> wb;
    // The chelsea.png document opened in init; it belongs to the workbench and is gone once
    // cleanup resets wb.
    TMDIChild* doc = nullptr;
    // The pixels as loaded, copied before any command runs; expected images are computed from it,
    // and several slots put it back with SetBitmap between steps.
    Bitmap original;

    QAction* Action(const char* name) { return wb->main->findChild<QAction*>(QLatin1String(name)); }
    // A redo entry to see whether a command clears the list.
    void LeaveARedoEntry()
    {
        // Negative followed by Undo moves exactly one entry to the redo list; the count check
        // makes that a precondition, so a later count of 0 can only come from the command being
        // tested.
        wb->main->ColorsNegative1->trigger();
        wb->main->EditUndo->trigger();
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);
    }
    void WaitForIdle()
    {
        // QTRY_VERIFY keeps processing events while it polls, so commands that finish later get to
        // complete; it fails after 20 seconds instead of hanging.
        QTRY_VERIFY_WITH_TIMEOUT(!wb->main->OperationRunning(), 20000);
    }

private slots:
    void init()
    {
        wb = std::make_unique<Workbench>();
        doc = wb->Open(DataFile("chelsea.png"));
        QVERIFY(doc);
        original = doc->ImageEnView1->IEBitmap();
    }
    void cleanup() { wb.reset(); }

    void eachCommandLabelsItsUndoEntryAndClearsRedo_data()
    {
        // Each row names the action to trigger, the caption its undo entry must carry, and a
        // function that applies the same imageops call to a copy of original.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<std::function<Bitmap(Bitmap)>>("expected");
        QTest::newRow("negative") << "ColorsNegative1" << "Negative"
                                  << std::function<Bitmap(Bitmap)>([](Bitmap b) { Negative(b); return b; });
        QTest::newRow("grey") << "ColorsGrayScale1" << "ConvertToGray"
                              << std::function<Bitmap(Bitmap)>([](Bitmap b) { ConvertToGray(b); return b; });
        QTest::newRow("clear") << "ImageClear1" << "Clear" << std::function<Bitmap(Bitmap)>([](Bitmap b) {
            Clear(b, MakeRGB(255, 255, 255));
            return b;
        });
        // The clockwise quarter turn is recorded with a negative angle and printed with two
        // decimals, so -90 becomes "Rotate -90.00"; the counter-clockwise turn is +90.
        QTest::newRow("rotate 90 cw") << "ImageRotate90cw" << "Rotate -90.00"
                                      << std::function<Bitmap(Bitmap)>(
                                             [](Bitmap b) { return Rotate(b, -90, false, MakeRGB(255, 255, 255)); });
        QTest::newRow("rotate 90 ccw") << "ImageRotate90ccw" << "Rotate 90.00"
                                       << std::function<Bitmap(Bitmap)>(
                                              [](Bitmap b) { return Rotate(b, 90, false, MakeRGB(255, 255, 255)); });
        QTest::newRow("rotate 180") << "ImageRotate180" << "Rotate 180.00"
                                    << std::function<Bitmap(Bitmap)>(
                                           [](Bitmap b) { return Rotate(b, 180, false, MakeRGB(255, 255, 255)); });
        QTest::newRow("vertical flip") << "ImageVerticalFlip1" << "Flip" << std::function<Bitmap(Bitmap)>([](Bitmap b) {
            Flip(b, FlipDirection::Vertical);
            return b;
        });
        QTest::newRow("horizontal flip") << "ImageHorizontalFlip1" << "Flip"
                                         << std::function<Bitmap(Bitmap)>([](Bitmap b) {
                                                Flip(b, FlipDirection::Horizontal);
                                                return b;
                                            });
        // An empty caption still records an entry; the Undo menu text is then "&Undo " with its
        // trailing space, as the check on EditUndo below requires.
        QTest::newRow("edge detection, no caption")
            << "ImageEdgeDetect" << "" << std::function<Bitmap(Bitmap)>([](Bitmap b) { return EdgeDetect(b); });
    }
    void eachCommandLabelsItsUndoEntryAndClearsRedo()
    {
        QFETCH(QString, action);
        QFETCH(QString, caption);
        QFETCH(std::function<Bitmap(Bitmap)>, expected);
        // The redo entry is made before the command, so the count of 0 afterwards shows that the
        // command itself cleared it.
        LeaveARedoEntry();
        Action(action.toLatin1().constData())->trigger();
        WaitForIdle();
        // Both the newest entry's caption and the Edit menu text are compared, so the menu must be
        // refreshed once the command has finished.
        QCOMPARE(QString::fromStdString(doc->Proc->UndoEntries.NewestCaption()), caption);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo ") + caption);
        QCOMPARE(doc->Proc->RedoEntries.Count(), 0);
        QVERIFY(doc->Modified);
        // The pixels of the operation that `vireo image` calls, byte for byte.
        QVERIFY(doc->ImageEnView1->IEBitmap() == expected(original));
    }

    void diagonalFlipIsTwoFlipsAndOneUndoLeavesTheHorizontalOne()
    {
        // One trigger records two entries, both captioned "Flip"; a horizontal and a vertical flip
        // together equal a half turn, which the comparison with Rotate by 180 checks.
        wb->main->ImageDiagonalFlip1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.Count(), 2);
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("Flip"));
        QVERIFY(doc->ImageEnView1->IEBitmap() == Rotate(original, 180, false, MakeRGB(255, 255, 255)));
        // A single Undo removes only the newer entry, leaving the image flipped horizontally and
        // "Flip" still the newest caption.
        wb->main->EditUndo->trigger();
        Bitmap horizontal = original;
        Flip(horizontal, FlipDirection::Horizontal);
        QVERIFY(doc->ImageEnView1->IEBitmap() == horizontal);
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("Flip"));
    }

    void quarterTurnsZoomToFitButAHalfTurnKeepsTheZoom()
    {
        doc->ImageEnView1->SetZoom(37);
        wb->main->ImageRotate180->trigger();
        WaitForIdle();
        QCOMPARE(doc->ImageEnView1->Zoom(), 37.0);
        wb->main->ImageRotate90cw->trigger();
        WaitForIdle();
        // Only the change is checked; the value a refit chooses depends on the size of the view.
        QVERIFY(doc->ImageEnView1->Zoom() != 37.0);
    }

    void reduceColorsByTheTypedCount()
    {
        WhenModal<QInputDialog>([](QInputDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Reduce Colors"));
            QCOMPARE(d->labelText(), QStringLiteral("Insert colors of image:"));
            d->setTextValue(QStringLiteral("5000"));
            d->accept();
        });
        wb->main->ColorsReducecolors1->trigger();
        WaitForIdle();
        // With 5000 the pixels stay as they were, yet an entry "ConvertTo 5000" is still recorded
        // and Undo becomes enabled.
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("ConvertTo 5000"));
        QVERIFY(wb->main->EditUndo->isEnabled());

        WhenModal<QInputDialog>([](QInputDialog* d) {
            d->setTextValue(QStringLiteral("2"));
            d->accept();
        });
        wb->main->ColorsReducecolors1->trigger();
        WaitForIdle();
        // Asking for 2 colours turns the image into a one-bit image whose pixels match
        // OrderedDitherBW of the original.
        QCOMPARE(doc->ImageEnView1->IEBitmap().Format(), PixelFormat::Mono1);
        QVERIFY(doc->ImageEnView1->IEBitmap() == OrderedDitherBW(original));
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("ConvertTo 2"));

        // Back to true colour, recorded; a second time nothing is recorded.
        wb->main->ColorsConverttoTruecolor1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("ConvertTo24Bit"));
        const int entries = doc->Proc->UndoEntries.Count();
        wb->main->ColorsConverttoTruecolor1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.Count(), entries);
    }

    void blackAndWhiteByTheDialogsChoice()
    {
        WhenModal<TfConvBW>([](TfConvBW* d) {
            // This choice gives a caption with threshold -1 and pixels equal to ThresholdBW with
            // AutoThreshold; Button1 confirms.
            d->SpeedButton1->setChecked(true);
            d->Button1->click();
        });
        wb->main->ColorsConverttoBW1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("ConvertToBWThreshold -1"));
        QVERIFY(doc->ImageEnView1->IEBitmap() == ThresholdBW(original, AutoThreshold));

        WhenModal<TfConvBW>([](TfConvBW* d) {
            // With the ordered option picked, the caption carries no number.
            d->RadioOrdered->setChecked(true);
            d->Button1->click();
        });
        wb->main->ColorsConverttoBW1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("ConvertToBWOrdered"));
    }

    void canvasSizeOfNothingChangesNothingYetClearsRedo()
    {
        LeaveARedoEntry();
        const int entries = doc->Proc->UndoEntries.Count();
        WhenModal<TfResize>([](TfResize* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Resize"));
            // The width field opens at 451, the photograph's width; a width of 0 then leaves the
            // image and the undo list alone, yet the redo count still drops to 0.
            QCOMPARE(d->Edit1->text(), QStringLiteral("451"));
            d->Edit1->setText(QStringLiteral("0"));
            d->Button1->click();
        });
        wb->main->ImageResize1->trigger();
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);
        QCOMPARE(doc->Proc->UndoEntries.Count(), entries);
        QCOMPARE(doc->Proc->RedoEntries.Count(), 0);

        WhenModal<TfResize>([](TfResize* d) {
            // With CheckBox1 unchecked the two fields are taken independently, so 500 by 310 gives
            // a canvas of that size padded with white, as CanvasSize computes.
            d->CheckBox1->setChecked(false);
            d->Edit1->setText(QStringLiteral("500"));
            d->Edit2->setText(QStringLiteral("310"));
            d->Button1->click();
        });
        wb->main->ImageResize1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("ImageResize 500,310"));
        QVERIFY(doc->ImageEnView1->IEBitmap() == CanvasSize(original, 500, 310, MakeRGB(255, 255, 255)));
        // Put the original back so the resample below starts from the same pixels the expectation
        // uses.
        doc->ImageEnView1->SetBitmap(original);

        WhenModal<TfResize>([](TfResize* d) {
            // The same dialog class serves Resample under another title.
            QCOMPARE(d->windowTitle(), QStringLiteral("Resample"));
            QCOMPARE(d->ComboBox1->currentIndex(), 0);
            QVERIFY(!d->CheckBox1->isChecked());  // kept from the last use
            d->CheckBox1->setChecked(true);
            d->Edit1->setText(QStringLiteral("200"));  // height follows: 200 * 300 / 451 = 133.04
            // Index 6 of the filter list matches the filter the expected image uses,
            // ResampleFilter::Mitchell.
            d->ComboBox1->setCurrentIndex(6);
            d->Button1->click();
        });
        wb->main->ImageResample1->trigger();
        WaitForIdle();
        // The computed height 133.04 shows as 133 in both the caption and the Resample call.
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("Resample 200, 133"));
        QVERIFY(doc->ImageEnView1->IEBitmap() == Resample(original, 200, 133, ResampleFilter::Mitchell));
    }

    void mergeMixesTheChosenDocument()
    {
        // A second document gives the merge dialog something to choose; opening it makes it
        // active, so chelsea is made active again below.
        TMDIChild* other = wb->Open(DataFile("palette_color.png"));
        const Bitmap otherImage = other->ImageEnView1->IEBitmap();
        doc->SubWindow()->setFocus();
        wb->main->MDIClient->setActiveSubWindow(doc->SubWindow());
        QCOMPARE(wb->main->ActiveChild(), doc);
        // The slider value p appears in the caption as 100 - p: 0 gives "Merge 100" and 30 gives
        // "Merge 70", while Merge itself is called with p.
        for (int p : {0, 30}) {
            WhenModal<TfMergeDialog>([p](TfMergeDialog* d) {
                QCOMPARE(d->ListBox1->count(), 2);
                QCOMPARE(d->ListBox1->item(0)->text(), QStringLiteral("chelsea.png"));
                QCOMPARE(d->ListBox1->item(1)->text(), QStringLiteral("palette_color.png"));
                // The document used before the active one is chosen already.
                QCOMPARE(d->ListBox1->selectedItems().size(), 1);
                QCOMPARE(d->ListBox1->currentRow(), 1);
                d->TrackBar1->setValue(p);
                d->Button1->click();
            });
            wb->main->ImageMerge1->trigger();
            QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), "Merge " + std::to_string(100 - p));
            Bitmap expected = original;
            Merge(expected, otherImage, p);
            QVERIFY(doc->ImageEnView1->IEBitmap() == expected);
            // Restores the original so the next pass merges into the same pixels.
            doc->ImageEnView1->SetBitmap(original);
        }
        // Without a chosen entry Merge cannot be pressed, and nothing happens.
        const int entries = doc->Proc->UndoEntries.Count();
        WhenModal<TfMergeDialog>([](TfMergeDialog* d) {
            d->ListBox1->clearSelection();
            QVERIFY(!d->Button1->isEnabled());
            d->accept();
        });
        wb->main->ImageMerge1->trigger();
        QCOMPARE(doc->Proc->UndoEntries.Count(), entries);
    }

    void channelSplitMakesThreeNamedDocumentsAndLeavesTheSource()
    {
        // The second document gets the internal name MDIChild_1, which the new documents' captions
        // are built from instead of the file name.
        TMDIChild* second = wb->Open(DataFile("palette_color.png"));
        QCOMPARE(second->objectName(), QStringLiteral("MDIChild_1"));
        const Bitmap source = second->ImageEnView1->IEBitmap();
        wb->main->ColorsGetRGBchannels1->trigger();
        // Two documents plus one per channel make five; the new ones follow the two already open,
        // at indices 2 to 4.
        QCOMPARE(wb->main->MDIChildCount(), 5);
        const auto parts = SplitChannels(source, ChannelSpace::RGB);
        const char* suffixes[] = {" Red", " Green", " Blue"};
        for (int i = 0; i < 3; ++i) {
            TMDIChild* part = wb->main->Children()[2 + i];
            QCOMPARE(part->Caption(), QStringLiteral("MDIChild_1") + QLatin1String(suffixes[i]));
            QVERIFY(part->ImageEnView1->IEBitmap() == parts[std::size_t(i)]);
        }
        QCOMPARE(wb->main->Children()[2]->ImageEnView1->Zoom(), 100.0);
        QVERIFY(second->ImageEnView1->IEBitmap() == source);
        // Splitting only reads the source: its pixels and its empty undo list are unchanged.
        QCOMPARE(second->Proc->UndoEntries.Count(), 0);

        wb->main->MDIClient->setActiveSubWindow(doc->SubWindow());
        // Run on the first document, whose internal name is MDIChild, the last HSV part is
        // captioned "MDIChild Value".
        wb->main->ColorsGetHSVchannels1->trigger();
        QCOMPARE(wb->main->Children().last()->Caption(), QStringLiteral("MDIChild Value"));
    }

    void countColorsInTheSelectionsBox()
    {
        Bitmap small(3, 2);
        // Three colours in all: (1,2,3) everywhere except (9,9,9) at (2,0) and (7,7,7) at (0,1).
        small.Fill(MakeRGB(1, 2, 3));
        small.SetPixel(2, 0, MakeRGB(9, 9, 9));
        small.SetPixel(0, 1, MakeRGB(7, 7, 7));
        doc->ImageEnView1->SetBitmap(small);
        QString text;
        AnswerMessageBox(QMessageBox::Ok, &text);
        wb->main->ColorsCalccolornumber1->trigger();
        QCOMPARE(text, QStringLiteral("The active images has 3 colors."));
        // The expected 2 matches the top-row pixels (1,0) and (2,0), one (1,2,3) and one (9,9,9).
        doc->ImageEnView1->SetSelection(Selection::Rectangle(1, 0, 2, 0));
        AnswerMessageBox(QMessageBox::Ok, &text);
        wb->main->ColorsCalccolornumber1->trigger();
        QCOMPARE(text, QStringLiteral("The active images has 2 colors."));

        // A plain number, whatever the locale's digit grouping.
        const QLocale before;
        // American English groups thousands, so 1200 would read "1,200" if the count were
        // formatted by locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The guard restores the old default locale even when a later QCOMPARE leaves the slot
        // early.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        Bitmap many(40, 30);
        // Every pixel gets its own (x, y) pair in red and green, so 40 × 30 gives 1200 distinct
        // colours.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                many.SetPixel(x, y, MakeRGB(x, y, 7));
        // Deselect so the whole image is counted, not the box set above.
        doc->ImageEnView1->Deselect();
        doc->ImageEnView1->SetBitmap(many);
        AnswerMessageBox(QMessageBox::Ok, &text);
        wb->main->ColorsCalccolornumber1->trigger();
        QCOMPARE(text, QStringLiteral("The active images has 1200 colors."));
    }

    void freeRotationTurnsByTheDialogsAngleAndKeepsTheZoom()
    {
        // The zoom set here must survive the free rotation, unlike a quarter turn.
        doc->ImageEnView1->SetZoom(37);
        WhenModal<TfRotate>([](TfRotate* d) {
            QCOMPARE(d->Edit1->value(), 0);
            // The first opening too shows a copy as wide as the preview, not one blown up.
            QCOMPARE(d->ImageEnView1->IEBitmap().Width(), d->ImageEnView1->viewport()->width());
            d->Edit1->setValue(30);
            // After CheckBox1 is clicked the preview is wider than tall; the document result
            // matches Rotate with its third argument true.
            d->CheckBox1->click();
            QVERIFY(d->ImageEnView1->IEBitmap().Width() > d->ImageEnView1->IEBitmap().Height());
            d->Button1->click();
        });
        wb->main->ImageRotate1->trigger();
        WaitForIdle();
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("Rotate 30.00"));
        QVERIFY(doc->ImageEnView1->IEBitmap() == Rotate(original, 30, true, MakeRGB(255, 255, 255)));
        QCOMPARE(doc->ImageEnView1->Zoom(), 37.0);

        // Cancel changes nothing but still clears the redo list.
        LeaveARedoEntry();
        const Bitmap before = doc->ImageEnView1->IEBitmap();
        WhenModal<TfRotate>([](TfRotate* d) {
            d->Edit1->setValue(90);
            d->Button2->click();
        });
        wb->main->ImageRotate1->trigger();
        QVERIFY(doc->ImageEnView1->IEBitmap() == before);
        QCOMPARE(doc->Proc->RedoEntries.Count(), 0);
    }

    void histogramShowsTheDocumentsImage()
    {
        bool shown = false;
        // A QVERIFY inside the lambda would only return from the lambda, so the result is kept in
        // shown and checked after the trigger.
        WhenModal<TfHistogram>([this, &shown](TfHistogram* d) {
            const Histogram expected = ComputeHistogram(original);
            // Only the grey and red channels are compared with a histogram computed from original.
            shown = d->HistogramBox1->Data().gray == expected.gray && d->HistogramBox1->Data().red == expected.red;
            d->Button1->click();
        });
        wb->main->ImageHistogram1->trigger();
        QVERIFY(shown);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
    }

    void stoppingALongOperationLeavesTheDocumentAsItWas()
    {
        // A 3000 × 2500 image keeps edge detection busy past the 30 ms timer, so the stop lands
        // while it runs.
        Bitmap big(3000, 2500);
        for (int y = 0; y < big.Height(); ++y)
            for (int x = 0; x < big.Width(); ++x)
                big.SetPixel(x, y, MakeRGB(x & 255, y & 255, (x ^ y) & 255));
        doc->ImageEnView1->SetBitmap(big);
        // The redo entry is made on the large image, so before and the counts taken next describe
        // its state.
        LeaveARedoEntry();
        const Bitmap before = doc->ImageEnView1->IEBitmap();
        const int entries = doc->Proc->UndoEntries.Count();
        QTimer::singleShot(30, wb->main.get(), [this] {
            QVERIFY(wb->main->OperationRunning());
            wb->main->StopButton->click();
        });
        wb->main->ImageEdgeDetect->trigger();
        WaitForIdle();
        QVERIFY(doc->ImageEnView1->IEBitmap() == before);
        QCOMPARE(doc->Proc->UndoEntries.Count(), entries);
        // Unlike a finished command, a stopped one leaves the redo entry in place, and the
        // progress bar is back at 0.
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
    }

    void backgroundColoursTheViewOnly()
    {
        LeaveARedoEntry();
        const int entries = doc->Proc->UndoEntries.Count();
        WhenModal<TfColorSel>([](TfColorSel* d) {
            // The three fields give the red, green and blue of the view's background.
            d->Edit1->setValue(10);
            d->Edit2->setValue(20);
            d->Edit3->setValue(30);
            d->Button1->click();
        });
        wb->main->ColorsBackground1->trigger();
        QCOMPARE(doc->ImageEnView1->BackgroundColor(), QColor(10, 20, 30));
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);
        QCOMPARE(doc->Proc->UndoEntries.Count(), entries);
        // The colour is a setting of the view only: no undo entry is recorded, though the redo
        // list is still cleared.
        QCOMPARE(doc->Proc->RedoEntries.Count(), 0);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs the slots; the moc
// include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ImageCommandsTest)
#include "ImageCommandsTest.moc"
