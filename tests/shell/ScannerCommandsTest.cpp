// The scanner commands in the workbench, on SANE's test driver: Acquire replaces the image
// after an undo entry "Acquire" that Undo returns from; a scan stopped half-way (Escape in
// the workbench, or from the advanced dialog while the view grows) leaves the document as it
// was; Select Scanner picks the source that Acquire then uses; Scan to New Image opens a
// document for each page of the feeder and none for a stopped scan; the settings dialog's
// choices stand; the settings of the last scan are kept; a network scanner whose server dies
// is reported, and the workbench goes on.
#include "SaneTestDevices.h"
#include "SanedServer.h"
#include "Scanner.h"
#include "ScannerDialogs.h"
#include "ShellFixture.h"
#include "TWAIN_Dialog.h"

#include <QProgressDialog>
#include <QStatusBar>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>

using namespace vireo;
using namespace vireo::testing;

// A folder for the test's saned, outside the workbench's own.
struct TemporaryFolderForSaned {
    test::TempFolder dir;
};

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

    void scanToNewImageOpensADocumentForEveryPageOfTheFeeder()
    {
        QCOMPARE(wb->main->MDIChildCount(), 0);
        QVERIFY(wb->main->FileScanNew1->isEnabled());  // no document needed
        SetOption("test:0", "source", {}, "Automatic Document Feeder");
        SetOption("test:0", "resolution", {10});
        wb->main->FileScanNew1->trigger();
        // The test driver's feeder holds ten pages; the whole scan area at 10 dpi each.
        QCOMPARE(wb->main->MDIChildCount(), 10);
        for (TMDIChild* doc : wb->main->Children()) {
            QCOMPARE(doc->ImageEnView1->IEBitmap().Width(), 78);
            QVERIFY(doc->Modified);
            QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        }
        QCOMPARE(wb->main->StatusText(0), QStringLiteral("10 pages scanned, each into its own document."));
        QCOMPARE(QSettings().value(QStringLiteral("Scanner/Device")).toString(), QStringLiteral("test:0"));
    }

    void feederChosenInTheDocumentsSettingsIsKept()
    {
        // The source chosen in the document's settings (as Acquire 2 chooses it) carries over
        // to Scan to New Image, and to the next run.
        TMDIChild* chosen = wb->New();
        ScanParams& p = chosen->ImageEnIO1->TWainParams;
        p.ListSources(wb->main->Scanner());
        p.SelectSource(1);
        p.ReadCapabilities(wb->main->Scanner());
        p.source = "Automatic Document Feeder";
        p.xResolution = p.yResolution = 10;
        wb->main->FileScanNew1->trigger();
        QCOMPARE(wb->main->MDIChildCount(), 11);
        QCOMPARE(QSettings().value(QStringLiteral("Scanner/Device")).toString(), QStringLiteral("test:1"));
        QCOMPARE(QSettings().value(QStringLiteral("Scanner/Source")).toString(),
                 QStringLiteral("Automatic Document Feeder"));
        for (TMDIChild* doc : wb->main->Children()) {
            if (doc == chosen)
                continue;
            QCOMPARE(doc->ImageEnView1->IEBitmap().Width(), 78);
            QVERIFY(doc->Modified);
            QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        }
    }

    void scanToNewImageStoppedLeavesNoDocument()
    {
        SlowScanner();
        SetOption("test:0", "resolution", {300});
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (wb->main->ProgressBar1->value() > 0)
                wb->main->RequestStop();
        });
        poll.start(10);
        wb->main->FileScanNew1->trigger();
        QCOMPARE(wb->main->MDIChildCount(), 0);
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
    }

    void progressWindowFollowsARowByRowScan()
    {
        // "Scanner progress bar visible", and "Buffered transfer" off: one row a read.
        TMDIChild* doc = wb->New();
        ScanParams& p = doc->ImageEnIO1->TWainParams;
        SmallScan(p, wb->main->Scanner());
        p.xResolution = p.yResolution = 300;
        p.progressIndicators = true;
        p.bufferedTransfer = false;
        QList<int> seen;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* window = wb->main->findChild<QProgressDialog*>(QStringLiteral("ScanProgress"));
                window && window->isVisible() && (seen.isEmpty() || seen.last() != window->value()))
                seen << window->value();
        });
        poll.start(1);
        SlowScanner();
        wb->main->FileAcquire1->trigger();
        QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(!wb->main->findChild<QProgressDialog*>(QStringLiteral("ScanProgress")));
        QCOMPARE(doc->ImageEnView1->IEBitmap().Width(), 300);
    }

    void settingsDialogChoicesStand()
    {
        TMDIChild* doc = wb->New();
        ScanParams& p = doc->ImageEnIO1->TWainParams;
        p.ListSources(wb->main->Scanner());
        p.SelectSource(0);
        p.showSettingsUI = true;
        WhenModal<TScanOptionsDialog>([this](TScanOptionsDialog* dialog) {
            for (const auto& [name, value] : std::vector<std::pair<std::string, double>>{
                     {"tl-x", 0}, {"tl-y", 0}, {"br-x", 40}, {"br-y", 40}, {"resolution", 127}, {"depth", 16}})
                for (const auto& o : wb->main->Scanner().Options("test:0"))
                    if (o.name == name)
                        dialog->Change(o.index, {value}, {});
            dialog->accept();
        });
        wb->main->FileAcquire1->trigger();
        // 40 mm at 127 dpi, not the whole area; 16 bits reduced to 8 with a note.
        QCOMPARE(doc->ImageEnView1->IEBitmap().Width(), 200);
        QCOMPARE(doc->ImageEnView1->IEBitmap().Height(), 200);
        QVERIFY2(wb->main->StatusText(0).contains(QStringLiteral("16 bits per channel reduced to 8")),
                 qPrintable(wb->main->StatusText(0)));
    }

    void settingsOfTheLastScanAreKept()
    {
        TMDIChild* first = wb->New();
        SmallScan(first->ImageEnIO1->TWainParams, wb->main->Scanner());
        first->ImageEnIO1->TWainParams.SelectSource(1);
        wb->main->FileAcquire1->trigger();
        QCOMPARE(first->ImageEnView1->IEBitmap().Width(), 40);
        // A document that never scanned starts from them.
        TMDIChild* second = wb->New();
        wb->main->FileAcquire1->trigger();
        QCOMPARE(second->ImageEnIO1->TWainParams.SelectedDevice(), std::string("test:1"));
        QCOMPARE(second->ImageEnView1->IEBitmap().Width(), 40);
        QCOMPARE(second->ImageEnView1->IEBitmap().Height(), 40);
    }

    void aDeadNetworkScannerIsReportedAndTheWorkbenchGoesOn()
    {
        if (!qEnvironmentVariableIsSet("VIREO_SANE_NETWORK_CASE"))
            QSKIP("runs in a process of its own (shell.ScannerCommandsTest.network)");
        // The workbench reaches the scanner only through the test's saned.
        wb.reset();
        TemporaryFolderForSaned folder;
        auto saned = std::make_unique<test::SanedServer>(
            folder.dir, "number_of_devices 1\nread-limit true\nread-limit-size 2048\nread-delay true\n"
                        "read-delay-duration 100000\n");
        wb = std::make_unique<Workbench>();
        TMDIChild* doc = wb->New();
        const Bitmap old = doc->ImageEnView1->IEBitmap();
        ScanParams& p = doc->ImageEnIO1->TWainParams;
        p.ListSources(wb->main->Scanner());
        QString names;
        for (const auto& source : p.Sources())
            names += QString::fromStdString(source.device) + QLatin1Char(' ');
        QCOMPARE(names, QStringLiteral("net:127.0.0.1:test:0 "));
        p.SelectSource(0);
        p.xResolution = p.yResolution = 300;
        QTimer poll;
        bool killed = false;
        connect(&poll, &QTimer::timeout, [&] {
            if (!killed && wb->main->ProgressBar1->value() > 0) {
                killed = true;
                saned->Kill();
                QTimer::singleShot(300, [&] { wb->main->RequestStop(); });
            }
        });
        poll.start(10);
        // The stop may come after the scan has failed on its own: a message then.
        QStringList texts;
        AnswerMessageBoxes({QMessageBox::Ok, QMessageBox::Ok}, &texts);
        wb->main->FileAcquire1->trigger();
        poll.stop();
        QVERIFY2(killed, qPrintable(texts.join('|')));
        QVERIFY(doc->ImageEnView1->IEBitmap() == old);
        // Again, with the server gone: a message, and the workbench lives on.
        const qsizetype before = texts.size();
        wb->main->FileAcquire1->trigger();
        QCOMPARE(texts.size(), before + 1);
        QVERIFY2(texts.last().contains(QStringLiteral("scanner")), qPrintable(texts.last()));
        QVERIFY(doc->ImageEnView1->IEBitmap() == old);
        wb.reset();
        saned.reset();
        test::UseSaneTestDevices();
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
