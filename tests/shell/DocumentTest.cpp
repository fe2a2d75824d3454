/*
 * Drives a Workbench's main window and its MDI documents through several areas: the status-bar
 * pixel read-out, and the zoom controls (keypad, combo box, track bar, fit and zoom to selection).
 * It also covers the zoom-properties dialog, the save questions on close and exit, and the
 * clipboard and crop commands. Each test gets a fresh Workbench from init and drops it in cleanup,
 * so no document or file carries over between tests. Modal dialogs are answered by callbacks
 * registered before the action that opens them, because that action blocks until the dialog
 * closes. Data-driven tests pair a _data slot, whose columns and rows feed QFETCH, with the test
 * slot of the same name.
 */
#include "ShellFixture.h"

#include "ImageFile.h"
#include "Readout.h"
#include "zprop.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

using namespace vireo;
using namespace vireo::testing;

namespace {
// Builds a w × h bitmap of one colour, the base most tests draw on or select from.
Bitmap Filled(int w, int h, TRGBTriple c)
{
    Bitmap b(w, h);
    b.Fill(c);
    return b;
}
} // namespace

class DocumentTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;

    // Sends the text key by key into the zoom box's edit, so every character makes its own edit.
    // zoomCombo instead sets the whole text at once.
    void TypeIntoCombo(const QString& text)
    {
        QLineEdit* edit = wb->main->ComboBox1->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    // Hue is in degrees, and saturation and value are percentages; full saturation or value reads
    // 99, as the blue, yellow, white and orange rows show. Grey and black have no hue and read 0.
    // Pink's hue works out to 60 × (0 − 128) / 255 ≈ −30 and must wrap to 330.
    void hsvReadout_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<QString>("hsv");
        QTest::newRow("blue") << 0 << 0 << 255 << "240 , 99 , 99";
        QTest::newRow("grey") << 128 << 128 << 128 << "0 , 0 , 50";
        QTest::newRow("pink: negative hue wraps") << 255 << 0 << 128 << "330 , 99 , 99";
        QTest::newRow("yellow") << 255 << 255 << 0 << "60 , 99 , 99";
        QTest::newRow("dark blue-grey") << 10 << 20 << 30 << "210 , 66 , 12";
        QTest::newRow("black") << 0 << 0 << 0 << "0 , 0 , 0";
        QTest::newRow("white") << 255 << 255 << 255 << "0 , 0 , 99";
        QTest::newRow("orange") << 255 << 128 << 0 << "30 , 99 , 99";
    }
    void hsvReadout()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(QString, hsv);
        const ReadoutHSV v = ReadoutHSVOf(MakeRGB(r, g, b));
        QCOMPARE(QStringLiteral("%1 , %2 , %3").arg(v.H).arg(v.S).arg(v.V), hsv);
    }

    // On a 100 × 80 image, any point outside it moves both coordinates to one corner. 150 past the
    // right edge gives (99, 79) even though y = 40 is inside, −3 gives (0, 0), and y = 80 is
    // already one row past the last.
    void readoutUnderTheMouse_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("coordinates");
        QTest::newRow("inside") << 10 << 20 << " X,Y: (10, 20)";
        QTest::newRow("right of the image: both jump to the last pixel") << 150 << 40 << " X,Y: (99, 79)";
        QTest::newRow("left of the image: both go to the first") << -3 << 40 << " X,Y: (0, 0)";
        QTest::newRow("below the image") << 40 << 80 << " X,Y: (99, 79)";
    }
    void readoutUnderTheMouse()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QString, coordinates);
        TMDIChild* doc = wb->New();
        // Orange sits at the inside point and white at the far corner, so the read-out's colours
        // can be checked at both.
        Bitmap image = Filled(100, 80, MakeRGB(0, 0, 0));
        image.SetPixel(10, 20, MakeRGB(255, 128, 0));
        image.SetPixel(99, 79, MakeRGB(255, 255, 255));
        doc->ImageEnView1->SetBitmap(std::move(image));
        ImageView* view = doc->ImageEnView1;
        // Aiming at the pixel's centre makes the client point convert back to that same pixel
        // whatever the zoom.
        const QPoint at(int(view->Transform().ImageToClientX(x + 0.5)), int(view->Transform().ImageToClientY(y + 0.5)));
        QTest::mouseMove(view->viewport(), at);
        // QTRY_VERIFY retries until the status text matches or its timeout runs out.
        QTRY_VERIFY(wb->main->StatusText(0).startsWith(coordinates));
        // MouseX and MouseY keep the client position, not the image pixel.
        QCOMPARE(doc->MouseX, at.x());
        QCOMPARE(doc->MouseY, at.y());
        if (x == 10) {
            QCOMPARE(wb->main->StatusText(0), QStringLiteral(" X,Y: (10, 20)     RGB: ( 255 , 128 , 0)  HSV: (30 , 99 , 99)"));
            // The image changes under the resting mouse: the read-out follows it.
            doc->ImageEnView1->IEBitmap().SetPixel(10, 20, MakeRGB(0, 0, 255));
            doc->ImageEnView1->ImageChange();
            QVERIFY2(wb->main->StatusText(0).startsWith(QStringLiteral(" X,Y: (10, 20)     RGB: ( 0 , 0 , 255)")),
                     qPrintable(wb->main->StatusText(0)));
        }
    }

    void readoutOfAnEmptyImageShowsOnlyCoordinates()
    {
        // With a 0 × 0 image the clamp yields (0, 0), and without a colour the text ends after
        // "RGB:".
        QCOMPARE(ReadoutText(ReadoutClamp(5, 5, 0, 0), std::nullopt), QStringLiteral(" X,Y: (0, 0)     RGB:"));
    }

    // Steps go to the next value on the zoom scale rather than multiplying: 100 minus gives 70,
    // and 120 minus gives 100. 2000 and 5 are the ends of the scale and stay where they are.
    void keypadZoomSteps_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("100 minus") << 100.0 << int(Qt::Key_Minus) << 70;
        QTest::newRow("100 plus") << 100.0 << int(Qt::Key_Plus) << 150;
        QTest::newRow("120 minus") << 120.0 << int(Qt::Key_Minus) << 100;
        QTest::newRow("2000 plus stays") << 2000.0 << int(Qt::Key_Plus) << 2000;
        QTest::newRow("5 minus stays") << 5.0 << int(Qt::Key_Minus) << 5;
    }
    void keypadZoomSteps()
    {
        QFETCH(double, zoom);
        QFETCH(int, key);
        QFETCH(int, expected);
        TMDIChild* doc = wb->New();
        doc->ImageEnView1->SetZoom(zoom);
        doc->setFocus();
        // The keypad modifier marks the key as coming from the numeric keypad. The zoom box and
        // track bar must follow the new value.
        QTest::keyClick(doc, Qt::Key(key), Qt::KeypadModifier);
        QCOMPARE(doc->ImageEnView1->Zoom(), double(expected));
        QCOMPARE(wb->main->ComboBox1->currentText(), QString::number(expected));
        QCOMPARE(wb->main->TrackBar1->value(), expected);
        // The same keys in the view, and the main keyboard's minus does nothing.
        QTest::keyClick(doc->ImageEnView1, Qt::Key_Minus);
        QCOMPARE(doc->ImageEnView1->Zoom(), double(expected));
        QTest::keyClick(doc->ImageEnView1, Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(doc->ImageEnView1->Zoom(), ZoomStepDown(expected));
    }

    // Anything that is not a whole number gives 100. 0 goes up to the track bar's minimum of 1,
    // and 5000 is held at its maximum of 2000.
    void zoomCombo_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("track");
        QTest::addColumn<double>("zoom");
        QTest::newRow("a number zooms to it") << "250" << 250 << 250.0;
        QTest::newRow("0 goes to the track bar's minimum") << "0" << 1 << 1.0;
        QTest::newRow("not a whole number zooms to 100") << "12.5" << 100 << 100.0;
        QTest::newRow("not a number zooms to 100") << "abc" << 100 << 100.0;
        QTest::newRow("beyond the track bar") << "5000" << 2000 << 2000.0;
    }
    void zoomCombo()
    {
        QFETCH(QString, typed);
        QFETCH(int, track);
        QFETCH(double, zoom);
        TMDIChild* doc = wb->New();
        // Starting at 300 makes a fall back to 100 visible.
        doc->ImageEnView1->SetZoom(300);
        // The whole text at once, as a paste gives it.
        QLineEdit* edit = wb->main->ComboBox1->lineEdit();
        edit->setText(typed);
        // setText does not emit textEdited, so the signal is sent by hand with the whole text.
        emit edit->textEdited(typed);
        QCOMPARE(wb->main->TrackBar1->value(), track);
        QCOMPARE(doc->ImageEnView1->Zoom(), zoom);
    }

    // Each prefix of the typed text is a zoom in its own right: 2, then 25, then 250 percent, with
    // one viewChanged each.
    void typingZoomsAsTheDigitsArrive()
    {
        TMDIChild* doc = wb->New();
        QList<double> seen;
        connect(doc->ImageEnView1, &ImageView::viewChanged, this, [&] { seen << doc->ImageEnView1->Zoom(); });
        TypeIntoCombo(QStringLiteral("250"));
        QCOMPARE(seen, (QList<double>{2, 25, 250}));
    }

    // The window is made smaller than the 451 × 300 image so the fit goes under 100 percent. The
    // result is a whole number because it passes through the integer track bar.
    void fitIsRoundedThroughTheTrackBar()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        doc->SubWindow()->resize(300, 260);
        // setCurrentIndex does not emit textActivated, so the signal a user's pick would send is
        // emitted by hand.
        wb->main->ComboBox1->setCurrentIndex(0);
        emit wb->main->ComboBox1->textActivated(QStringLiteral("Fit"));
        const double zoom = doc->ImageEnView1->Zoom();
        QCOMPARE(zoom, std::round(zoom));
        QCOMPARE(wb->main->TrackBar1->value(), int(zoom));
        // The box says how the zoom was chosen; the status bar has the number.
        QCOMPARE(wb->main->ComboBox1->currentText(), QStringLiteral("Fit"));
        QVERIFY(doc->ImageEnView1->Fitting());
        QVERIFY(zoom < 100.0);
    }

    // Even when the fit leaves the zoom at 100, the box keeps saying Fit, not 100.
    void fitThatKeepsTheZoomLeavesFitInTheCombo()
    {
        // The window of an opened image shows it whole at 100 %: fitting changes nothing.
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        wb->main->ComboBox1->setCurrentIndex(0);
        emit wb->main->ComboBox1->textActivated(QStringLiteral("Fit"));
        QCOMPARE(doc->ImageEnView1->Zoom(), 100.0);
        QCOMPARE(wb->main->ComboBox1->currentText(), QStringLiteral("Fit"));
    }

    // A 3 × 3 image would need far more than the scale allows. Fitting stops at the 2000 maximum,
    // and the box then shows the number instead of Fit.
    void fittingASmallImageStopsAt2000()
    {
        TMDIChild* doc = wb->New();
        doc->ImageEnView1->SetBitmap(Filled(3, 3, MakeRGB(1, 2, 3)));
        wb->main->ZoomFit1->trigger();
        QCOMPARE(doc->ImageEnView1->Zoom(), 2000.0);
        QCOMPARE(wb->main->ComboBox1->currentText(), QStringLiteral("2000"));
    }

    // Moving the track bar zooms the view and writes the number into the box; the 100 % command
    // moves the bar back.
    void trackBarZooms()
    {
        TMDIChild* doc = wb->New();
        wb->main->TrackBar1->setValue(640);
        QCOMPARE(doc->ImageEnView1->Zoom(), 640.0);
        QCOMPARE(wb->main->ComboBox1->currentText(), QStringLiteral("640"));
        wb->main->Zoom100p->trigger();
        QCOMPARE(wb->main->TrackBar1->value(), 100);
    }

    // Rectangle corners are inclusive, so columns 50 to 99 make a 50 × 50 box. Columns 50 to 50
    // are one pixel wide, too small to zoom to, so the selection and the 100 % zoom stay.
    void zoomSelection_data()
    {
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("x2");
        QTest::addColumn<bool>("zooms");
        QTest::newRow("a box zooms in and the selection goes") << 50 << 99 << true;
        QTest::newRow("one pixel wide: nothing, the selection stays") << 50 << 50 << false;
    }
    void zoomSelection()
    {
        QFETCH(int, x1);
        QFETCH(int, x2);
        QFETCH(bool, zooms);
        TMDIChild* doc = wb->New();
        ImageView* view = doc->ImageEnView1;
        view->SetSelection(Selection::Rectangle(x1, 100, x2, 149));
        wb->main->ZoomSelection1->trigger();
        QCOMPARE(view->HasSelection(), !zooms);
        if (!zooms) {
            QCOMPARE(view->Zoom(), 100.0);
            return;
        }
        // The box must fill the view on its tighter side: 100 × view size / 50 on each axis, take
        // the smaller, rounded by RoundZoom. A 400 × 300 view would give 600.
        QCOMPARE(view->Zoom(), double(RoundZoom(std::min(100.0 * view->height() / 50, 100.0 * view->width() / 50))));
        // The box is in the middle of the view.
        const ViewTransform& t = view->Transform();
        // The box's centre, x 75 and y 125, must land mid-view, within one image pixel at the
        // current zoom plus one client pixel.
        QVERIFY(std::abs(t.ImageToClientX(75) - t.ViewportWidth() / 2.0) <= t.Zoom() / 100.0 + 1);
        QVERIFY(std::abs(t.ImageToClientY(125) - t.ViewportHeight() / 2.0) <= t.Zoom() / 100.0 + 1);
    }

    void zoomProperties()
    {
        TMDIChild* doc = wb->New();
        // A crop followed by its undo leaves a redo entry, which Cancel must keep and OK must
        // drop.
        wb->main->EditCrop1->trigger();
        wb->main->EditUndo->trigger();
        QVERIFY(wb->main->EditRedo->isEnabled());
        // Cancelled: nothing changes.
        WhenModal<TfZProp>([](TfZProp* d) {
            d->ComboBox1->setCurrentIndex(5);
            d->Button2->click();
        });
        wb->main->ToolsZoomProperties1->trigger();
        QCOMPARE(doc->ImageEnView1->GetZoomFilter(), ZoomFilter::None);
        QVERIFY(wb->main->EditRedo->isEnabled());
        // Confirmed: filter and delay go to the view, and the redo list is emptied.
        WhenModal<TfZProp>([](TfZProp* d) {
            // On the second opening, the dialog shows the view's filter, still the first entry
            // after the cancel. The entry at index 6 is Mitchell.
            QCOMPARE(d->ComboBox1->currentIndex(), 0);  // loaded from the view
            d->ComboBox1->setCurrentIndex(6);
            d->CheckBox1->setChecked(true);
            d->Button1->click();
        });
        wb->main->ToolsZoomProperties1->trigger();
        QCOMPARE(doc->ImageEnView1->GetZoomFilter(), ZoomFilter::Mitchell);
        QVERIFY(doc->ImageEnView1->DelayZoomFilter());
        QVERIFY(!wb->main->EditRedo->isEnabled());
        // The dialog belongs to the main window as fZProp and offers seven filters.
        QCOMPARE(wb->main->fZProp->ComboBox1->count(), 7);
        QCOMPARE(wb->main->fZProp->windowTitle(), QStringLiteral("Zoom properties"));
    }

    // A never-saved image asks "Save Changes to New1.jpg?". Yes opens a save dialog offering
    // New1.jpg. An empty name means that dialog is rejected, which keeps the window and its
    // modified mark.
    void closeQuery_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("name");  // typed into the save dialog; empty: cancelled
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("written");
        QTest::newRow("Yes asks a never-saved image for a name, saves and closes")
            << int(QMessageBox::Yes) << "kept.png" << true << "kept.png";
        QTest::newRow("Yes, then Cancel in the save dialog keeps the window")
            << int(QMessageBox::Yes) << "" << false << "";
        QTest::newRow("No closes without saving") << int(QMessageBox::No) << "" << true << "";
        QTest::newRow("Cancel keeps the window") << int(QMessageBox::Cancel) << "" << false << "";
    }
    void closeQuery()
    {
        QFETCH(int, answer);
        QFETCH(QString, name);
        QFETCH(bool, closed);
        QFETCH(QString, written);
        TMDIChild* doc = wb->New();
        wb->main->EditCrop1->trigger();
        QVERIFY(doc->Modified);
        QString question;
        // Answers are registered before Close, since the question blocks until a button is
        // pressed.
        AnswerMessageBox(QMessageBox::StandardButton(answer), &question);
        QString offered;
        if (answer == QMessageBox::Yes)
            WhenModal<QFileDialog>([&](QFileDialog* d) {
                offered = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                if (name.isEmpty())
                    d->reject();
                else
                    TypeFileNameAndAccept(d, wb->Path(name));
            });
        wb->Close(doc);
        QCOMPARE(question, QStringLiteral("Save Changes to New1.jpg?"));
        if (answer == QMessageBox::Yes)
            QCOMPARE(offered, QStringLiteral("New1.jpg"));
        QCOMPARE(wb->main->MDIChildCount(), closed ? 0 : 1);
        // The temporary folder holds exactly the written file, or nothing.
        QCOMPARE(QDir(wb->folder.path()).entryList(QDir::Files), written.isEmpty() ? QStringList() : QStringList{written});
        if (!closed)
            QVERIFY(wb->main->ActiveChild()->Modified);
    }

    // Cancel is ready but must never be used, because an unmodified document closes without a
    // question.
    void unmodifiedClosesWithoutAsking()
    {
        TMDIChild* doc = wb->New();
        QString question;
        AnswerMessageBox(QMessageBox::Cancel, &question);
        wb->Close(doc);
        QCOMPARE(wb->main->MDIChildCount(), 0);
        QVERIFY(question.isEmpty());
    }

    // Sets up three documents: the first two cropped, the active third untouched. Closing the
    // program asks about New2 first, then New1; No to New2 and Cancel to New1 stop everything, so
    // all three stay and New1 keeps its mark. The second attempt answers No twice, the program
    // closes, and nothing is saved.
    void closingTheProgramStopsAtTheFirstCancel()
    {
        TMDIChild* a = wb->New();
        wb->main->EditCrop1->trigger();
        wb->New();
        wb->main->EditCrop1->trigger();
        TMDIChild* c = wb->New();  // unmodified: not asked
        wb->main->MDIClient->setActiveSubWindow(c->SubWindow());
        QStringList asked;
        AnswerMessageBoxes({QMessageBox::No, QMessageBox::Cancel}, &asked);
        QVERIFY(!wb->main->close());
        // The frame's order: the active document first, then the most recently active.
        QCOMPARE(asked, (QStringList{"Save Changes to New2.jpg?", "Save Changes to New1.jpg?"}));
        QCOMPARE(wb->main->MDIChildCount(), 3);
        QVERIFY(a->Modified);
        // Answered No to all: the program closes and nothing is written.
        AnswerMessageBoxes({QMessageBox::No, QMessageBox::No}, &asked);
        QVERIFY(wb->main->close());
        // Lets the closed windows finish going before they are counted.
        QApplication::processEvents();
        QCOMPARE(wb->main->MDIChildCount(), 0);
        QVERIFY(!QFileInfo::exists(wb->Path(QStringLiteral("New1.jpg"))));
    }

    // With several modified documents open, the exit asks once, offering Save All and Discard All.
    // The & marks each button's shortcut letter in its text.
    void exitOffersToSaveOrDiscardAll_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::newRow("Save All: one question, every document written") << "Save &All" << true;
        QTest::newRow("Discard All: one question, nothing written") << "&Discard All" << false;
    }
    void exitOffersToSaveOrDiscardAll()
    {
        QFETCH(QString, button);
        QFETCH(bool, written);
        QStringList files;
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            QFile::copy(DataFile("chelsea.png"), wb->Path(name));
            TMDIChild* doc = wb->Open(wb->Path(name));
            // Each copy of the picture gets one changed pixel at (0, 0), reported as an image
            // change so the document counts as modified.
            doc->ImageEnView1->IEBitmap().SetPixel(0, 0, MakeRGB(1, 2, 3));
            doc->ImageEnView1->ImageChange();
            files << wb->Path(name);
        }
        int questions = 0;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            ++questions;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
        QVERIFY(wb->main->close());
        QApplication::processEvents();
        QCOMPARE(questions, 1);
        QCOMPARE(wb->main->MDIChildCount(), 0);
        for (const QString& file : files)
            QCOMPARE(ImageFile::Load(file.toStdString()).Pixel(0, 0) == MakeRGB(1, 2, 3), written);
    }

    void cutCopyAndPaste()
    {
        // The clipboard is emptied first so the first paste has nothing to take and adds no undo
        // entry.
        QGuiApplication::clipboard()->clear();
        TMDIChild* source = wb->New();
        ImageView* view = source->ImageEnView1;
        Bitmap image = Filled(40, 30, MakeRGB(200, 10, 10));
        view->SetBitmap(image);
        const Selection circle = Selection::Ellipse(0, 0, 19, 19);
        view->SetSelection(circle);

        // Paste with an empty clipboard records nothing.
        wb->main->EditPaste1->trigger();
        QCOMPARE(source->Proc->UndoEntries.Count(), 0);

        // Cut puts the circle's box on the clipboard and whitens only inside the circle; (0, 0) is
        // outside it and stays red.
        wb->main->EditCut1->trigger();
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo SelCutToClip"));
        QCOMPARE(view->IEBitmap().Pixel(10, 10), MakeRGB(255, 255, 255));
        QCOMPARE(view->IEBitmap().Pixel(0, 0), MakeRGB(200, 10, 10));  // outside the circle

        // Into a selection of another document: only the circle's pixels change.
        TMDIChild* target = wb->New();
        target->ImageEnView1->SetBitmap(Filled(40, 40, MakeRGB(0, 0, 0)));
        target->ImageEnView1->SetSelection(Selection::Ellipse(0, 0, 19, 19));
        // The clipboard is stretched into the target's selection, so only pixels in the circle
        // turn red.
        wb->main->EditPasteRect->trigger();
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo SelPasteFromClipStretch"));
        QCOMPARE(target->ImageEnView1->IEBitmap().Pixel(10, 10), MakeRGB(200, 10, 10));
        QCOMPARE(target->ImageEnView1->IEBitmap().Pixel(0, 0), MakeRGB(0, 0, 0));

        // Plain paste replaces the image by the copied box, its corners white.
        wb->main->EditPaste1->trigger();
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo PasteFromClipboard"));
        // The box of the ellipse from 0 to 19 inclusive is 20 wide. Its corner was outside the
        // circle at cut time, hence white.
        QCOMPARE(target->ImageEnView1->IEBitmap().Width(), 20);
        QCOMPARE(target->ImageEnView1->IEBitmap().Pixel(0, 0), MakeRGB(255, 255, 255));
        QCOMPARE(target->ImageEnView1->IEBitmap().Pixel(10, 10), MakeRGB(200, 10, 10));
    }

    // Crop keeps the selection's 20 × 20 box (the ellipse from 10 to 29 inclusive), whitens what
    // lies outside the ellipse and drops the selection, all as one undoable step.
    void cropKeepsTheBoxAndWhitensOutsideTheShape()
    {
        TMDIChild* doc = wb->New();
        doc->ImageEnView1->SetBitmap(Filled(50, 50, MakeRGB(9, 9, 9)));
        doc->ImageEnView1->SetSelection(Selection::Ellipse(10, 10, 29, 29));
        wb->main->EditCrop1->trigger();
        const Bitmap& out = doc->ImageEnView1->IEBitmap();
        QCOMPARE(out.Width(), 20);
        QCOMPARE(out.Height(), 20);
        QCOMPARE(out.Pixel(0, 0), MakeRGB(255, 255, 255));
        QCOMPARE(out.Pixel(10, 10), MakeRGB(9, 9, 9));
        QVERIFY(!doc->ImageEnView1->HasSelection());
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo CropSel"));
    }
};

// Runs every private slot, _data rows included, with a fresh Workbench around each test.
QTEST_MAIN(DocumentTest)
#include "DocumentTest.moc"
