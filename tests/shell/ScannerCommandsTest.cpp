// The scanner commands in the workbench, on SANE's test driver: Acquire replaces the image
// after an undo entry "Acquire" that Undo returns from; a scan stopped half-way (Escape in
// the workbench, or from the advanced dialog while the view grows) leaves the document as it
// was; Select Scanner picks the source that Acquire then uses.
#include "SaneTestDevices.h"
#include "Scanner.h"
#include "ScannerDialogs.h"
#include "ShellFixture.h"
#include "TWAIN_Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

using namespace vireo;
using namespace vireo::testing;

class ScannerCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Workbench> wb;

    void SetOption(const std::string& device, const std::string& name, std::vector<double> value,
                   std::string text = {})
    {
        for (const auto& o : wb->main->Scanner().Options(device))
            if (o.name == name) {
                wb->main->Scanner().SetOption(device, o.index, value, text);
                return;
            }
        QFAIL(name.c_str());
    }
    // A small, quick scan of one inch square at 40 dpi from the first test scanner.
    static void SmallScan(ScanParams& p, ScannerAccess& scanner)
    {
        p.ListSources(scanner);
        p.SelectSource(0);
        p.ReadCapabilities(scanner);
        p.pixelType = PixelRgb;
        p.xResolution = p.yResolution = 40;
        p.frameEnabled = true;
        p.SetFrame(FrameLeft, 0);
        p.SetFrame(FrameTop, 0);
        p.SetFrame(FrameRight, 1);
        p.SetFrame(FrameBottom, 1);
    }
    void SlowScanner()
    {
        SetOption("test:0", "read-limit", {1});
        SetOption("test:0", "read-limit-size", {2048});
        SetOption("test:0", "read-delay", {1});
        // The driver sleeps between the chunks its reader hands over, not between our reads.
        SetOption("test:0", "read-delay-duration", {200000});
    }

private slots:
    void initTestCase() { test::UseSaneTestDevices(); }
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    void acquireThenUndoRestoresTheOldImage()
    {
        TMDIChild* doc = wb->New();
        const Bitmap old = doc->ImageEnView1->IEBitmap();
        QVERIFY(wb->main->FileAcquire1->isEnabled());
        SmallScan(doc->ImageEnIO1->TWainParams, wb->main->Scanner());
        wb->main->FileAcquire1->trigger();
        QCOMPARE(doc->ImageEnView1->IEBitmap().Width(), 40);
        QCOMPARE(doc->ImageEnView1->IEBitmap().Height(), 40);
        QVERIFY(doc->Modified);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo Acquire"));
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        wb->main->EditUndo->trigger();
        QVERIFY(doc->ImageEnView1->IEBitmap() == old);
        QCOMPARE(wb->main->EditRedo->text(), QStringLiteral("&Redo Acquire"));
    }

    void escapeMidScanLeavesTheDocumentAsItWas()
    {
        TMDIChild* doc = wb->New();
        const Bitmap old = doc->ImageEnView1->IEBitmap();
        SmallScan(doc->ImageEnIO1->TWainParams, wb->main->Scanner());
        doc->ImageEnIO1->TWainParams.xResolution = doc->ImageEnIO1->TWainParams.yResolution = 600;
        SlowScanner();
        bool sawProgress = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (wb->main->ProgressBar1->value() > 0 && !sawProgress) {
                sawProgress = true;
                QTest::keyClick(doc, Qt::Key_Escape);
            }
        });
        poll.start(10);
        wb->main->FileAcquire1->trigger();
        QVERIFY(sawProgress);
        QVERIFY(doc->ImageEnView1->IEBitmap() == old);
        QVERIFY(!doc->Modified);
        QVERIFY(!wb->main->EditUndo->isEnabled());
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
    }

    void advancedDialogShowsTheScanGrowingAndStopsOnEscape()
    {
        TMDIChild* doc = wb->New();
        const Bitmap old = doc->ImageEnView1->IEBitmap();
        SlowScanner();
        int shownWidth = 0;
        int dialogProgress = 0;
        WhenModal<TTWAIN_Form>([&](TTWAIN_Form* form) {
            QCOMPARE(form->ComboBox1->count(), 2);
            form->CheckBox5->click();  // the frame, one inch square
            form->Edit3->setText(QStringLiteral("0"));
            form->Edit4->setText(QStringLiteral("0"));
            form->Edit5->setText(QStringLiteral("1"));
            form->Edit6->setText(QStringLiteral("1"));
            form->Edit1->setText(QStringLiteral("600"));
            form->Edit2->setText(QStringLiteral("600"));
            // The workbench keeps its dialog: the poll must end with this test's run of it.
            auto* poll = new QTimer(form);
            connect(form, &QDialog::finished, poll, &QObject::deleteLater);
            connect(poll, &QTimer::timeout, [&, form] {
                if (dialogProgress == 0 && form->ProgressBar1->value() > 0) {
                    shownWidth = doc->ImageEnView1->IEBitmap().Width();
                    dialogProgress = form->ProgressBar1->value();
                    QTest::keyClick(form, Qt::Key_Escape);  // stops the scan, keeps the dialog
                } else if (dialogProgress > 0 && !form->Acquiring() && form->isVisible()) {
                    form->BitBtn1->click();
                }
            });
            poll->start(10);
            form->Button1->click();
        });
        wb->main->FileAcquire2->trigger();
        QCOMPARE(shownWidth, 600);  // the view held the growing scan
        QVERIFY(dialogProgress > 0);
        QVERIFY(doc->ImageEnView1->IEBitmap() == old);
        QVERIFY(!doc->Modified);
        QVERIFY(!wb->main->EditUndo->isEnabled());
    }

    void selectScannerChoosesTheSourceAcquireUses()
    {
        TMDIChild* doc = wb->New();
        WhenModal<TSelectSourceDialog>([](TSelectSourceDialog* dialog) {
            QCOMPARE(dialog->SourceList->count(), 2);
            dialog->SourceList->setCurrentRow(1);
            dialog->accept();
        });
        wb->main->FileSelectScanner1->trigger();
        QCOMPARE(doc->ImageEnIO1->TWainParams.SelectedDevice(), std::string("test:1"));
    }
};

QTEST_MAIN(ScannerCommandsTest)
#include "ScannerCommandsTest.moc"
