// The advanced scanner dialog on SANE's test driver: activation, refresh, the apply order
// with a bad field, pixel-type positions, the frame's Enable box, negotiation, Acquire and
// the preview on which the area is drawn; and the scanner settings dialog built from the
// driver's options.
#include "SaneScanner.h"
#include "SaneTestDevices.h"
#include "ScannerDialogs.h"
#include "TWAIN_Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

using namespace vireo;

namespace {

// A scanner offering black and white and RGB only, for the pixel-type positions.
class TwoTypeScanner : public ScannerAccess {
public:
    std::vector<ScannerSource> Sources() override { return {{"two:0", "Acme", "Duo", "flatbed scanner"}}; }
    // Remembers the pixel type the dialog asked for in type and reports it back as the current
    // one. A request without a pixel type keeps whatever was stored last, so a later refresh reads
    // back the same type.
    ScanCapabilities Negotiate(const std::string&, const ScanSettings& wanted) override
    {
        if (wanted.pixelType)
            type = *wanted.pixelType;
        ScanCapabilities c;
        // Only two types are offered, so position 1 in the dialog's list is RGB here, while on the
        // test driver it is GrayScale. A dialog that maps list positions to one fixed table would
        // send the wrong type.
        c.pixelTypes = {PixelBlackWhite, PixelRgb};
        c.pixelType = type;
        c.xResolution = c.yResolution = 300;
        return c;
    }
    // Options, option changes and scans do nothing here, because the pixel-type test needs only
    // sources and negotiation.
    std::vector<ScanOption> Options(const std::string&) override { return {}; }
    std::vector<ScanOption> SetOption(const std::string&, int, const std::vector<double>&, const std::string&) override
    {
        return {};
    }
    std::uint64_t StartScan(const std::string&, const ScanSettings&, ScanEventSink) override { return 0; }
    void CancelScan(std::uint64_t) override {}
    // Starts at black and white. The test reads it after negotiation to see which type reached the
    // scanner.
    int type = PixelBlackWhite;
};

// Closes the message box a handler shows, and returns its text.
QString CloseMessageBox()
{
    // Meant to run from a timer while the handler's modal box runs its own event loop. With no
    // modal widget open it returns an empty string. The text is read from the label by the object
    // name Qt gives a QMessageBox's text.
    QWidget* box = QApplication::activeModalWidget();
    if (!box)
        return {};
    const QString text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
    box->close();
    return text;
}

} // namespace

// Every test gets a new dialog wired to the one SaneScanner made for the whole run. It also gets a
// ScanParams reset to its defaults, which the dialog reaches only through the ActiveParams
// callback.
class TWAINDialogTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<SaneScanner> sane;
    ScanParams params;
    std::unique_ptr<TTWAIN_Form> form;

    // Looks a control up by its object name. If the control is missing, qFatal stops the whole run
    // at once instead of a null pointer being used.
    template <class W>
    W* Get(const char* name) const
    {
        W* w = form->findChild<W*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

private slots:
    void initTestCase()
    {
        // The test devices are set up before the scanner is made, and the scanner lives until
        // cleanupTestCase.
        test::UseSaneTestDevices();
        sane = std::make_unique<SaneScanner>();
    }
    void init()
    {
        params = ScanParams{};
        form = std::make_unique<TTWAIN_Form>();
        form->Scanner = sane.get();
        // The callback returns the fixture's own member, so whatever the dialog applies can be
        // read straight back from params.
        form->ActiveParams = [this] { return &params; };
    }
    // The dialog is destroyed after each test. It holds a raw pointer to sane, which is released
    // only after every test has run.
    void cleanup() { form.reset(); }
    void cleanupTestCase() { sane.reset(); }

    // Checks the design-time state before any activation: CheckBox3 and CheckBox4 checked, the
    // other three clear, and the four frame edits greyed while the Enable box is off.
    void startsAsDesigned()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Advanced TWAIN"));
        QCOMPARE(form->size(), QSize(200, 528));
        QVERIFY(!Get<QCheckBox>("CheckBox1")->isChecked());
        QVERIFY(!Get<QCheckBox>("CheckBox2")->isChecked());
        QVERIFY(Get<QCheckBox>("CheckBox3")->isChecked());
        QVERIFY(Get<QCheckBox>("CheckBox4")->isChecked());
        QVERIFY(!Get<QCheckBox>("CheckBox5")->isChecked());
        for (const char* e : {"Edit3", "Edit4", "Edit5", "Edit6"})
            QVERIFY(!Get<QLineEdit>(e)->isEnabled());
        QCOMPARE(Get<QPushButton>("Button2")->text(), QStringLiteral("Negotiate parameters"));
        QCOMPARE(Get<QProgressBar>("ProgressBar1")->value(), 0);
    }

    void activationSelectsTheFirstSourceAndShowsWhatItHolds()
    {
        form->FormActivate();
        QComboBox* sources = Get<QComboBox>("ComboBox1");
        // The test driver offers two devices, test:0 and test:1.
        QCOMPARE(sources->count(), 2);
        // The device name first: two scanners of one model differ in nothing else.
        QCOMPARE(sources->itemText(0), QStringLiteral("test:0 - Noname frontend-tester"));
        QCOMPARE(sources->currentIndex(), 0);
        QCOMPARE(params.SelectedSource(), 0);
        QCOMPARE(params.Manufacturer(), std::string("Orvane Software"));
        QCOMPARE(params.ProductName(), std::string("Sorrel 4"));
        // The refresh shows what the driver holds (tests/data/sane/test.conf).
        QCOMPARE(Get<QLineEdit>("Edit1")->text(), QStringLiteral("50"));
        QCOMPARE(Get<QLineEdit>("Edit2")->text(), QStringLiteral("50"));
        QComboBox* colours = Get<QComboBox>("ComboBox2");
        QCOMPARE(colours->count(), 3);
        QCOMPARE(colours->itemText(0), QStringLiteral("Black&White"));
        QCOMPARE(colours->itemText(1), QStringLiteral("GrayScale"));
        QCOMPARE(colours->currentText(), QStringLiteral("RGB"));
        QCOMPARE(Get<QComboBox>("ComboBox3")->currentText(), QStringLiteral("Flatbed"));
        // 80 mm in inches, shown to six digits and kept exact while the text stays as shown.
        QCOMPARE(Get<QLineEdit>("Edit5")->text(), QStringLiteral("3.14961"));
        form->Apply();
        QCOMPARE(params.Frame(FrameRight), 80 / 25.4);
    }

    void anotherActivationKeepsWhatWasChosen()
    {
        // A list that closes activates the dialog again: the scanner picked from it, a typed
        // resolution and a picked colour stay.
        form->FormActivate();
        // The handler picks the device and the index is set to match, as a user's pick would leave
        // both.
        form->ComboBox1Change(1);
        Get<QComboBox>("ComboBox1")->setCurrentIndex(1);
        Get<QLineEdit>("Edit1")->setText(QStringLiteral("100"));
        Get<QComboBox>("ComboBox2")->setCurrentIndex(1);
        form->FormActivate();
        QCOMPARE(params.SelectedDevice(), std::string("test:1"));
        QCOMPARE(Get<QComboBox>("ComboBox1")->currentIndex(), 1);
        QCOMPARE(Get<QLineEdit>("Edit1")->text(), QStringLiteral("100"));
        QCOMPARE(Get<QComboBox>("ComboBox2")->currentText(), QStringLiteral("GrayScale"));
        form->Apply();
        // Edit1 carries the Y resolution, as the apply-order test also shows.
        QCOMPARE(params.yResolution, 100.0);
        QCOMPARE(params.pixelType, int(PixelGray));
    }

    // Fields apply in a fixed order, each written to params before the next is read: the two
    // option boxes, the frame, the pixel type, Edit1 as Y resolution, Edit2 as X resolution, then
    // the buffered-transfer box. The bad 7.5 in Edit2 stops the run there, so everything before it
    // is kept and X stays at the driver's 50. bufferedTransfer keeps its default even though
    // CheckBox4 was cleared, and Acquire is never called.
    void applyStopsAtABadResolutionWithEarlierFieldsApplied()
    {
        form->FormActivate();
        Get<QCheckBox>("CheckBox1")->setChecked(true);
        Get<QCheckBox>("CheckBox2")->setChecked(true);
        Get<QLineEdit>("Edit3")->setText(QStringLiteral("0.5"));
        Get<QLineEdit>("Edit4")->setText(QStringLiteral("0.25"));
        Get<QLineEdit>("Edit5")->setText(QStringLiteral("2"));
        Get<QLineEdit>("Edit6")->setText(QStringLiteral("1.5"));
        Get<QComboBox>("ComboBox2")->setCurrentIndex(1);
        Get<QLineEdit>("Edit1")->setText(QStringLiteral("75"));
        Get<QLineEdit>("Edit2")->setText(QStringLiteral("7.5"));  // not an integer
        Get<QCheckBox>("CheckBox4")->setChecked(false);
        bool acquired = false;
        form->AcquireActive = [&] { acquired = true; };
        QString message;
        // Button1Click blocks in the error box's modal loop. The single shot fires inside that
        // loop, records the text and closes the box so the click can return.
        QTimer::singleShot(50, [&] { message = CloseMessageBox(); });
        form->Button1Click();
        QVERIFY(!acquired);
        QVERIFY2(message.contains(QStringLiteral("'7.5' is not a valid integer value")), qPrintable(message));
        QVERIFY(params.showSettingsUI);
        QVERIFY(params.progressIndicators);
        QCOMPARE(params.Frame(FrameRight), 2.0);
        QCOMPARE(params.Frame(FrameBottom), 1.5);
        QCOMPARE(params.pixelType, int(PixelGray));
        QCOMPARE(params.yResolution, 75.0);
        QCOMPARE(params.xResolution, 50.0);  // as it was
        QVERIFY(params.bufferedTransfer);     // never reached
    }

    // Picking the second entry must send RGB, the scanner's own second type. Button2Click
    // negotiates with the applied settings, the scanner stores RGB, and the refresh that follows
    // still selects position 1.
    void secondEntryOfATwoTypeScannerAppliesRgb()
    {
        TwoTypeScanner duo;
        form->Scanner = &duo;
        form->FormActivate();
        QComboBox* colours = Get<QComboBox>("ComboBox2");
        QCOMPARE(colours->count(), 2);
        QCOMPARE(colours->itemText(0), QStringLiteral("Black&White"));
        QCOMPARE(colours->itemText(1), QStringLiteral("RGB"));
        colours->setCurrentIndex(1);
        form->Apply();
        QCOMPARE(params.pixelType, int(PixelRgb));
        form->Button2Click();
        QCOMPARE(duo.type, int(PixelRgb));
        QCOMPARE(colours->currentIndex(), 1);
    }

    // Clicking Enable makes the four frame edits editable, sets frameEnabled and reloads only the
    // frame from the driver. The typed 9 returns to 3.14961 (80 mm), while the typed resolution of
    // 100 stays.
    void enableMakesTheFrameEditableAndRefreshesIt()
    {
        form->FormActivate();
        Get<QLineEdit>("Edit5")->setText(QStringLiteral("9"));
        Get<QLineEdit>("Edit1")->setText(QStringLiteral("100"));
        QTest::mouseClick(Get<QCheckBox>("CheckBox5"), Qt::LeftButton);
        for (const char* e : {"Edit3", "Edit4", "Edit5", "Edit6"})
            QVERIFY(Get<QLineEdit>(e)->isEnabled());
        QVERIFY(params.frameEnabled);
        QCOMPARE(params.Frame(FrameRight), 80 / 25.4);
        QCOMPARE(Get<QLineEdit>("Edit5")->text(), QStringLiteral("3.14961"));
        QCOMPARE(Get<QLineEdit>("Edit1")->text(), QStringLiteral("100"));  // only the frame is refreshed
        QTest::mouseClick(Get<QCheckBox>("CheckBox5"), Qt::LeftButton);
        QVERIFY(!Get<QLineEdit>("Edit3")->isEnabled());
        QVERIFY(!params.frameEnabled);
    }

    // 5000 dpi is asked for on both axes. The driver settles on 1200, and the dialog writes that
    // value both to the edit and to params.
    void negotiationShowsWhatTheScannerSettledOn()
    {
        form->FormActivate();
        Get<QLineEdit>("Edit1")->setText(QStringLiteral("5000"));
        Get<QLineEdit>("Edit2")->setText(QStringLiteral("5000"));
        form->Button2Click();
        QCOMPARE(Get<QLineEdit>("Edit1")->text(), QStringLiteral("1200"));
        QCOMPARE(params.xResolution, 1200.0);
    }

    // Button1Click applies before calling AcquireActive, so the callback sees 120 dpi. While the
    // callback runs, the dialog reports Acquiring and greys Button1; afterwards the button is
    // enabled again and the dialog is still shown.
    void acquireAppliesFirstAndKeepsTheDialogOpen()
    {
        form->show();
        form->FormActivate();
        Get<QLineEdit>("Edit1")->setText(QStringLiteral("120"));
        Get<QLineEdit>("Edit2")->setText(QStringLiteral("120"));
        double seen = 0;
        form->AcquireActive = [&] {
            seen = params.xResolution;
            QVERIFY(form->Acquiring());
            QVERIFY(!Get<QPushButton>("Button1")->isEnabled());
        };
        form->Button1Click();
        QCOMPARE(seen, 120.0);
        QVERIFY(form->isVisible());
        QVERIFY(Get<QPushButton>("Button1")->isEnabled());
    }

    // Button3Click shows the preview, scanned over the whole bed, without touching the document's
    // resolution or frame.
    void previewAreaDrawnWithTheMouseFillsTheFrame()
    {
        form->show();
        form->FormActivate();
        const double resolution = params.xResolution;
        QVERIFY(Get<QWidget>("Preview")->isHidden());
        form->Button3Click();
        auto* preview = Get<TPreviewArea>("Preview");
        QVERIFY(preview->isVisible());
        // The whole scan area, 200 mm, at about 400 pixels across: 50 dpi.
        QCOMPARE(preview->Image().width(), 393);
        QCOMPARE(preview->Image().height(), 393);
        QVERIFY(!params.frameEnabled);
        QCOMPARE(params.xResolution, resolution);  // the document's settings are not the preview's
        // At 200 × 200 each widget pixel is 1/200 of the bed. The press at (50, 25) gives the
        // fractions 0.25 and 0.125, and the release at (150, 125) gives 0.75 and 0.625; the move
        // in between does not fix the corner. Each fraction times 7.874 inches is a frame edge, so
        // the right edge reads 5.90551.
        preview->resize(200, 200);
        QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(50, 25));
        QTest::mouseMove(preview, QPoint(120, 90));
        QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(150, 125));
        const double bed = 200 / 25.4;
        QVERIFY(params.frameEnabled);
        QVERIFY(Get<QCheckBox>("CheckBox5")->isChecked());
        QVERIFY(Get<QLineEdit>("Edit3")->isEnabled());
        QCOMPARE(params.Frame(FrameLeft), 0.25 * bed);
        QCOMPARE(params.Frame(FrameTop), 0.125 * bed);
        QCOMPARE(params.Frame(FrameRight), 0.75 * bed);
        QCOMPARE(params.Frame(FrameBottom), 0.625 * bed);
        QCOMPARE(Get<QLineEdit>("Edit5")->text(), QStringLiteral("5.90551"));
        // The scan then takes that area.
        form->Apply();
        QCOMPARE(params.Frame(FrameRight), 0.75 * bed);
        // Area holds the frame as fractions of the bed, so the right edge reads 0.75 again after
        // Apply.
        QVERIFY(std::abs(preview->Area().right() - 0.75) < 1e-9);  // the preview shows the frame
    }

    // The settings dialog puts each driver option in a tab named after its group and names the
    // option's control after the option. Change takes the option's index, found here by name among
    // the driver's options.
    void settingsDialogOffersEveryOptionInItsGroup()
    {
        TScanOptionsDialog dialog(*sane, "test:0");
        QStringList tabs;
        for (int i = 0; i < dialog.Groups->count(); ++i)
            tabs << dialog.Groups->tabText(i);
        QVERIFY2(tabs.contains(QStringLiteral("Geometry")) && tabs.contains(QStringLiteral("Scan Mode")),
                 qPrintable(tabs.join(',')));
        auto* picture = dialog.findChild<QComboBox*>(QStringLiteral("test-picture"));
        QVERIFY(picture);
        QVERIFY(picture->count() >= 4);
        // A change goes to the driver and comes back as the driver holds it.
        int index = -1;
        for (const auto& o : sane->Options("test:0"))
            if (o.name == "test-picture")
                index = o.index;
        dialog.Change(index, {}, "Solid white");
        // The short wait lets the dialog take in the driver's answer. The combo box is then looked
        // up anew instead of reusing the earlier pointer.
        QTest::qWait(10);
        picture = dialog.findChild<QComboBox*>(QStringLiteral("test-picture"));
        QCOMPARE(picture->currentText(), QStringLiteral("Solid white"));
    }

    void sourceListPreselectsTheChosenSource()
    {
        // Given the two sources and index 1, the list starts with the second source selected.
        TSelectSourceDialog dialog(sane->Sources(), 1);
        QCOMPARE(dialog.SourceList->count(), 2);
        QCOMPARE(dialog.Selected(), 1);
    }
};

// Creates the application and runs each private slot in order, with init and cleanup around every
// test.
QTEST_MAIN(TWAINDialogTest)
#include "TWAINDialogTest.moc"
