// The VMF, AMF and Add Noise commands in a workbench: which engine operation runs on which
// rectangle, the undo entries, the remembered norm, the time, Escape, and a whole experiment
// from opening a file to saving the result.
#include "ShellFixture.h"

#include "Add_noise_dlg.h"
#include "EditInt.h"
#include "HeadlessHost.h"
#include "ImageFile.h"
#include "VMFDialogF.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <map>
#include <random>

using namespace vireo;
using namespace vireo::testing;

// Lets BoxRect and EngineRect travel in QVariant, as QTest data columns and QFETCH require.
Q_DECLARE_METATYPE(vireo::BoxRect)
Q_DECLARE_METATYPE(vireo::EngineRect)

namespace {

// Channels of three levels only: many equal window sums, so tie-breaks show which filter ran.
Bitmap FewLevelImage(int w, int h, unsigned seed)
{
    // A fixed seed gives the same image for the same arguments in every run.
    std::mt19937 random(seed);
    const std::uint8_t levels[] = {0, 128, 255};
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(levels[random() % 3], levels[random() % 3], levels[random() % 3]));
    return b;
}

// The image after an engine call made directly, without the workbench.
Bitmap Direct(const Bitmap& image, const std::function<void(TImageEnProcColor&)>& call)
{
    // The engine works on the host, and the result is read back from the host with Picture once
    // the call returns.
    HeadlessHost host(image);
    TImageEnProcColor engine(host);
    host.RecordUndo();
    call(engine);
    return host.Picture();
}

// Types a full name into a file dialog's name box, as a user does, and confirms.
void ChooseFile(QFileDialog* dialog, const QString& name)
{
    // Writes the name into the dialog's line edit, found by its object name, and accepts, as
    // typing the name and confirming would.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    static_cast<QDialog*>(dialog)->accept();
}

void Pick(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
    // emitted by hand and handlers connected to it run as they would after a click.
    emit combo->activated(index);
}

// Matches a status text such as " time:42 ms" and captures the milliseconds.
const QRegularExpression kTimeText(QStringLiteral("^ time:(\\d+) ms$"));

// Keys of the candidate map in dispatch; -1 is added there for the rectangle that is one column
// and one row too large.
enum Expected { Fast3x3, General, VmfRect, AmfWhole, AmfRect };

} // namespace

class FilterCommandsTest : public QObject {
    Q_OBJECT
private:
    // A new workbench for each test function, made in init and dropped in cleanup, so each test
    // starts with its own main window and documents.
    std::unique_ptr<Workbench> wb;

    // Opens a new document and puts image into its view.
    TMDIChild* Document(const Bitmap& image)
    {
        TMDIChild* doc = wb->New();
        doc->ImageEnView1->SetBitmap(image);
        return doc;
    }
    // Runs VMF or AMF; `set` fills in the dialog, which then closes with OK or Cancel.
    void Filter(QAction* action, const std::function<void(TFVMF*)>& set, bool ok = true)
    {
        // The handler is registered before trigger because the modal dialog opens inside trigger.
        // The handler fills in the fields and then presses OK or Cancel, which closes the dialog.
        WhenModal<TFVMF>([set, ok](TFVMF* d) {
            set(d);
            (ok ? d->OKBtn : d->CancelBtn)->click();
        });
        action->trigger();
    }
    void AddNoise(const std::function<void(TFAddNoiseDLG*)>& set, bool ok = true)
    {
        WhenModal<TFAddNoiseDLG>([set, ok](TFAddNoiseDLG* d) {
            set(d);
            (ok ? d->OKBtn : d->CancelBtn)->click();
        });
        wb->main->ImageAddNoise->trigger();
    }
    // Turns off per-pass files and the time box, so a run writes no files and opens no message box
    // unless a test turns them back on.
    static void SetFilter(TFVMF* d, int mask, int norm, int passes = 1)
    {
        d->TBMaskSize->setValue(mask);
        d->CBNorm->setCurrentIndex(norm);
        d->SENumberOfPasses->setValue(passes);
        d->CBToFile2->setChecked(false);
        d->CBTime->setChecked(false);
    }
    // The document's current pixels, read after a command has returned.
    const Bitmap& Pixels(TMDIChild* doc) { return doc->ImageEnView1->IEBitmap(); }

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    void dialogsLiveWithTheMainWindow()
    {
        // Both dialogs are children of the main window and stay hidden until a command shows them.
        QCOMPARE(wb->main->FVMF->parent(), wb->main.get());
        QCOMPARE(wb->main->FAddNoiseDLG->parent(), wb->main.get());
        QVERIFY(wb->main->FVMF->isHidden() && wb->main->FAddNoiseDLG->isHidden());
        TMDIChild* doc = wb->New();
        // The three commands are enabled while a document is open and disabled again once it
        // closes.
        QVERIFY(wb->main->FiltersVMF->isEnabled());
        QVERIFY(wb->main->FiltersAMF->isEnabled());
        QVERIFY(wb->main->ImageAddNoise->isEnabled());
        wb->Close(doc);
        QVERIFY(!wb->main->FiltersVMF->isEnabled());
        QVERIFY(!wb->main->ImageAddNoise->isEnabled());
    }

    void dispatch_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<BoxRect>("selection");  // empty: none
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("norm");
        QTest::addColumn<int>("expected");
        QTest::addColumn<EngineRect>("rect");

        // A default BoxRect is the empty selection, and whole-image rows pass a default
        // EngineRect.
        const BoxRect none;
        // The command passes the selection's right and bottom less one, so 16 and 12 become 15 and
        // 11.
        const BoxRect box{3, 2, 16, 12};
        const EngineRect boxRect{3, 2, 15, 11};
        QTest::newRow("VMF, whole image, mask 1, L1: the fast 3x3 filter")
            << "VMF" << none << 1 << 0 << int(Fast3x3) << EngineRect{};
        QTest::newRow("VMF, whole image, mask 1, Lmax: the fast 3x3 filter")
            << "VMF" << none << 1 << 2 << int(Fast3x3) << EngineRect{};
        QTest::newRow("VMF, whole image, mask 2: the general filter")
            << "VMF" << none << 2 << 1 << int(General) << EngineRect{};
        QTest::newRow("VMF, selection, mask 1: the rectangle form")
            << "VMF" << box << 1 << 0 << int(VmfRect) << boxRect;
        QTest::newRow("VMF, selection, mask 3: the rectangle form")
            << "VMF" << box << 3 << 6 << int(VmfRect) << boxRect;
        // On the 24 × 18 image the selection is first clipped to the last column, 23, and the last
        // row, 17, and then reduced by one, which gives 22 and 16.
        QTest::newRow("VMF, selection past the edges: clipped, then less one")
            << "VMF" << BoxRect{-4, -4, 30, 30} << 1 << 3 << int(VmfRect) << EngineRect{0, 0, 22, 16};
        QTest::newRow("AMF, whole image") << "AMF" << none << 1 << 0 << int(AmfWhole) << EngineRect{};
        QTest::newRow("AMF, selection: the rectangle form") << "AMF" << box << 2 << 0 << int(AmfRect) << boxRect;
    }
    void dispatch()
    {
        QFETCH(QString, command);
        QFETCH(BoxRect, selection);
        QFETCH(int, mask);
        QFETCH(int, norm);
        QFETCH(int, expected);
        QFETCH(EngineRect, rect);

        // Every candidate is computed from this same 24 × 18 original, made with seed 7.
        const Bitmap original = FewLevelImage(24, 18, 7);
        const auto m = std::uint8_t(mask);
        const auto n = std::uint8_t(norm);
        // Every operation the command might have chosen, and the rectangle with its last
        // column and row wrongly included.
        std::map<int, Bitmap> candidates;
        if (command == QLatin1String("VMF")) {
            // Each candidate runs one pass, matching the dialog's setting, on a host of its own,
            // so no candidate sees another's result.
            candidates[Fast3x3] = Direct(original, [&](auto& e) { e.VectorMedianFilter3x3(1, n, false, ""); });
            candidates[General] = Direct(original, [&](auto& e) { e.VectorMedianFilter(1, n, m, false, ""); });
            candidates[VmfRect] = Direct(original, [&](auto& e) {
                e.VectorMedianFilterRect(rect.x1, rect.y1, rect.x2, rect.y2, 1, n, m, false, "");
            });
            // A command that passed the selection without subtracting one would match this image
            // and not the expected one.
            candidates[-1] = Direct(original, [&](auto& e) {
                e.VectorMedianFilterRect(rect.x1, rect.y1, rect.x2 + 1, rect.y2 + 1, 1, n, m, false, "");
            });
        } else {
            candidates[AmfWhole] = Direct(original, [&](auto& e) { e.ArithmeticMeanFilter(1, m, false, ""); });
            candidates[AmfRect] = Direct(original, [&](auto& e) {
                e.ArithmeticMeanFilterRect(rect.x1, rect.y1, rect.x2, rect.y2, 1, m, false, "");
            });
            candidates[-1] = Direct(original, [&](auto& e) {
                e.ArithmeticMeanFilterRect(rect.x1, rect.y1, rect.x2 + 1, rect.y2 + 1, 1, m, false, "");
            });
        }
        // Without a selection the rectangle is EngineRect{}, so the too-large candidate has no
        // meaning and is dropped.
        if (selection.IsEmpty())
            candidates.erase(-1);

        TMDIChild* doc = Document(original);
        if (!selection.IsEmpty())
            doc->ImageEnView1->SetSelection(Selection::Rectangle(selection.x1, selection.y1, selection.x2, selection.y2));
        Filter(command == QLatin1String("VMF") ? wb->main->FiltersVMF : wb->main->FiltersAMF,
               [&](TFVMF* d) { SetFilter(d, mask, norm); });

        // The command's result must equal the expected operation's result, and the loop below
        // requires every other candidate to differ, so the equality shows which operation ran.
        QVERIFY(Pixels(doc) == candidates.at(expected));
        for (const auto& [kind, image] : candidates)
            if (kind != expected)
                QVERIFY2(!(image == candidates.at(expected)), "the fixture does not tell the operations apart");
        // One command gives one undo entry, and that entry holds the pixels from before the
        // filter.
        QCOMPARE(doc->Proc->UndoEntries.Count(), 1);
        QVERIFY(doc->Proc->UndoEntries.Newest().image == original);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo ") + command);
        QVERIFY(doc->Modified);
    }

    void selectionOneColumnWideChangesNothingButIsRecorded()
    {
        const Bitmap original = FewLevelImage(24, 18, 3);
        TMDIChild* doc = Document(original);
        // A selection from column 10 to column 10 gives the engine x1 = 10 and x2 = 9, an empty
        // rectangle, so no pixel changes, yet the run still records an undo entry and a time.
        doc->ImageEnView1->SetSelection(Selection::Rectangle(10, 5, 10, 14));
        Filter(wb->main->FiltersVMF, [](TFVMF* d) { SetFilter(d, 2, 0); });
        QVERIFY(Pixels(doc) == original);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 1);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo VMF"));
        QVERIFY(kTimeText.match(wb->main->StatusText(1)).hasMatch());
    }

    void perPassFilesGoWhereTheFileButtonSaid()
    {
        const Bitmap original = FewLevelImage(20, 16, 5);
        TMDIChild* doc = Document(original);
        // With passes.png chosen, each pass is saved under that name with _A=mask_Iter=pass
        // inserted before the extension.
        const QString chosen = wb->Path(QStringLiteral("passes.png"));
        Filter(wb->main->FiltersVMF, [&](TFVMF* d) {
            // Mask 2, norm 1 and two passes, so exactly two files are expected.
            SetFilter(d, 2, 1, 2);
            d->CBToFile2->setChecked(true);
            WhenModal<QFileDialog>([chosen](QFileDialog* f) {
                ChooseFile(f, chosen);
            });
            d->FileNameBB->click();
        });
        // The last pass's file holds the document's final pixels, the first file holds one pass of
        // the general filter, and no third file exists.
        const Bitmap second = ImageFile::Load(wb->Path(QStringLiteral("passes_A=2_Iter=2.png")).toStdString());
        QVERIFY(second == Pixels(doc));
        const Bitmap first = ImageFile::Load(wb->Path(QStringLiteral("passes_A=2_Iter=1.png")).toStdString());
        QVERIFY(first == Direct(original, [](auto& e) { e.VectorMedianFilter(1, 1, 2, false, ""); }));
        QVERIFY(!QFileInfo::exists(wb->Path(QStringLiteral("passes_A=2_Iter=3.png"))));
    }

    void offeredPerPassNameWritesBitmaps()
    {
        // "Output", the name offered before File is pressed, takes the default extension.
        const Bitmap original = FewLevelImage(20, 16, 4);
        TMDIChild* doc = Document(original);
        Filter(wb->main->FiltersVMF, [](TFVMF* d) {
            SetFilter(d, 1, 0, 2);
            d->CBToFile2->setChecked(true);
        });
        // The offered name has no extension, so the files get .bmp, and no file without an
        // extension is written.
        QVERIFY(!QFileInfo::exists(wb->Path(QStringLiteral("Output_A=1_Iter=1"))));
        const Bitmap first = ImageFile::Load(wb->Path(QStringLiteral("Output_A=1_Iter=1.bmp")).toStdString());
        // Mask 1 with norm 0 on the whole image goes through the fast 3 × 3 filter, as in
        // dispatch.
        QVERIFY(first == Direct(original, [](auto& e) { e.VectorMedianFilter3x3(1, 0, false, ""); }));
        QVERIFY(ImageFile::Load(wb->Path(QStringLiteral("Output_A=1_Iter=2.bmp")).toStdString()) == Pixels(doc));
    }

    void severalNormsOfOneWindowCannotShareThePerPassFiles()
    {
        const Bitmap original = FewLevelImage(20, 16, 4);
        Document(original);
        QString message;
        Filter(wb->main->FiltersVMF, [&](TFVMF* d) {
            SetFilter(d, 1, 0, 2);
            d->CBToFile2->setChecked(true);
            d->GBSeveralRuns->setChecked(true);  // L1 3 × 3
            d->LBNorms->item(1)->setCheckState(Qt::Checked);
            AnswerMessageBox(QMessageBox::Ok, &message);
        });
        // Two norms with one window would write per-pass files under the same names, so the
        // command refuses with a message, opens no new document and writes no file.
        QVERIFY2(message.contains(QStringLiteral("to the same files")), qPrintable(message));
        QCOMPARE(wb->main->Children().size(), 1);
        QVERIFY(!QFileInfo::exists(wb->Path(QStringLiteral("Output_A=1_Iter=1.bmp"))));
    }

    void statusTextAndTimeBox()
    {
        TMDIChild* doc = Document(FewLevelImage(40, 30, 1));
        // Cleared so that any time seen afterwards comes from this run.
        wb->main->SetStatusText(1, QString());
        QString boxText;
        Filter(wb->main->FiltersAMF, [&](TFVMF* d) {
            SetFilter(d, 1, 0);
            d->CBTime->setChecked(true);
            AnswerMessageBox(QMessageBox::Ok, &boxText);
        });
        const QRegularExpressionMatch status = kTimeText.match(wb->main->StatusText(1));
        QVERIFY2(status.hasMatch(), qPrintable(wb->main->StatusText(1)));
        // The message box shows the same milliseconds as the status bar.
        QCOMPARE(boxText, status.captured(1) + QStringLiteral(" ms"));
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo AMF"));
        // Mask n is named (2n + 1) × (2n + 1), so mask 1 appears as 3×3.
        QCOMPARE(wb->main->StatusText(0), QStringLiteral("AMF 3\u00d73 applied to ") + doc->Caption());

        // Cancel leaves the image, the undo list and the status bar as they were.
        const Bitmap before = Pixels(doc);
        doc->LastTimeText = QStringLiteral("earlier");  // the time of an earlier run
        // Cancel is pressed, so the dialog closes without running the filter.
        Filter(wb->main->FiltersVMF, [](TFVMF* d) { SetFilter(d, 1, 0); }, false);
        QVERIFY(Pixels(doc) == before);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 1);
        QCOMPARE(wb->main->StatusText(1), QStringLiteral("earlier"));
    }

    void resultsInNewWindows()
    {
        const Bitmap original = FewLevelImage(30, 20, 5);
        // Saved and then opened, so the source has a file name from which the new documents'
        // captions are built.
        ImageFile::Save(original, wb->Path("source.png").toStdString());
        TMDIChild* source = wb->Open(wb->Path("source.png"));
        // Every checked norm with every checked window, one new document each; the source
        // keeps its pixels and its undo list.
        Filter(wb->main->FiltersVMF, [](TFVMF* d) {
            SetFilter(d, 1, 0);
            d->GBSeveralRuns->setChecked(true);  // starts from L1 and 3 × 3
            d->LBNorms->item(1)->setCheckState(Qt::Checked);
            d->LBMaskSizes->item(1)->setCheckState(Qt::Checked);
        });
        QVERIFY(Pixels(source) == original);
        QVERIFY(!source->Modified);
        QCOMPARE(source->Proc->UndoEntries.Count(), 0);
        const QList<TMDIChild*> docs = wb->main->Children();
        // Two norms times two windows make four results, plus the source itself.
        QCOMPARE(docs.size(), 5);
        // The new documents follow norm by norm, with each window in turn.
        const std::tuple<const char*, int, int> expected[] = {
            {"source \u2013 VMF L1 3\u00d73.png", 0, 1}, {"source \u2013 VMF L1 5\u00d75.png", 0, 2},
            {"source \u2013 VMF L2 3\u00d73.png", 1, 1}, {"source \u2013 VMF L2 5\u00d75.png", 1, 2}};
        for (int i = 0; i < 4; ++i) {
            const auto& [name, norm, mask] = expected[i];
            TMDIChild* made = docs[i + 1];
            // The captions lie in the source's folder and join the base name and the command, norm
            // and window with an en dash and a × sign.
            QCOMPARE(made->Caption(), wb->Path(QString::fromUtf8(name)));
            // Each result is marked modified and has no file of its own.
            QVERIFY(made->Modified && !made->HasFile);
            FilterSettings s;
            s.norm = std::uint8_t(norm);
            s.maskSize = std::uint8_t(mask);
            // Each result equals one direct run with that norm and mask, all other settings left
            // at the FilterSettings defaults.
            QVERIFY2(Pixels(made) == Direct(original, [&](auto& e) { RunVectorMedianFilter(e, s, std::nullopt); }), name);
            // Each new document keeps the time of its own run.
            QVERIFY(kTimeText.match(made->LastTimeText).hasMatch());
        }
        QCOMPARE(wb->main->StatusText(0), QStringLiteral("4 results of source.png opened as new documents"));

        // A plain run with the choice on: one new document, the choice kept for the next run.
        wb->main->MDIClient->setActiveSubWindow(source->SubWindow());
        Filter(wb->main->FiltersAMF, [](TFVMF* d) {
            SetFilter(d, 2, 0);
            d->GBSeveralRuns->setChecked(false);
            d->CBNewWindow->setChecked(true);
        });
        QCOMPARE(wb->main->ActiveChild()->Caption(), wb->Path(QStringLiteral("source \u2013 AMF 5\u00d75.png")));
        QVERIFY(Pixels(source) == original);
        // A freshly built dialog starts with New window checked, so the choice outlives the dialog
        // instance that set it.
        QVERIFY(TFVMF().CBNewWindow->isChecked());

        // Noise into a new window: the same pixels as in place, the source untouched.
        wb->main->MDIClient->setActiveSubWindow(source->SubWindow());
        // The generator state before the command, restored below to replay the same draws.
        const std::uint32_t seed = RandomSeed();
        AddNoise([](TFAddNoiseDLG* d) {
            // Type 2 is impulsive noise; channel 0 with sliders at 10 and 5 means 10 % white and 5
            // % black, as the caption shows.
            Pick(d->CBNoiseType, 2);
            d->CBNoiseChannel->setCurrentIndex(0);
            d->CBlock->setChecked(false);
            d->TBP->setValue(10);
            d->TBP1->setValue(5);
            d->CBNewWindow->setChecked(true);
        });
        TMDIChild* noisy = wb->main->ActiveChild();
        QCOMPARE(noisy->Caption(), wb->Path(QStringLiteral("source \u2013 Impulsive noise 10 % white 5 % black.png")));
        SetRandomSeed(seed);
        // The direct call with 0.10 and 0.05 from the same seed must give the same pixels.
        QVERIFY(Pixels(noisy) == Direct(original, [](auto& e) { e.AddImpulsiveNoise(0, 0.10, 0.05); }));
        QVERIFY(Pixels(source) == original);
        QCOMPARE(wb->main->StatusText(0),
                 QStringLiteral("Impulsive noise 10 % white 5 % black of source.png opened as a new document"));
        QVERIFY(TFAddNoiseDLG().CBNewWindow->isChecked());
    }

    void stopDuringSeveralRunsKeepsTheFinishedOnes()
    {
        // Mask 4 gives the first run's window of 2 · 4 + 1 = 9.
        const Bitmap original = FewLevelImage(1200, 900, 3);
        TMDIChild* source = Document(original);
        // Half the bar is reached only once the first run (9 × 9) is done; the second (21 × 21)
        // on this image takes far longer than the bar's update interval, so the stop comes
        // during it.
        const auto hook = QObject::connect(wb->main->ProgressBar1, &QProgressBar::valueChanged, [this](int value) {
            if (value >= 50)
                wb->main->StopButton->click();
        });
        Filter(wb->main->FiltersVMF, [](TFVMF* d) {
            SetFilter(d, 4, 0);
            d->GBSeveralRuns->setChecked(true);
            d->LBMaskSizes->item(9)->setCheckState(Qt::Checked);
        });
        // Disconnected before the checks, so later progress changes click nothing.
        QObject::disconnect(hook);
        // The finished run is opened, whole, and the stopped one is not.
        const QList<TMDIChild*> docs = wb->main->Children();
        // The source and the one finished result.
        QCOMPARE(docs.size(), 2);
        QCOMPARE(wb->main->StatusText(0), QStringLiteral("Stopped: 1 of 2 results of %1 opened").arg(source->Caption()));
        QVERIFY(Pixels(source) == original);
        FilterSettings first;
        first.maskSize = 4;
        // The kept result equals a direct run with mask 4 and otherwise default settings.
        QVERIFY(Pixels(docs[1]) == Direct(original, [&](auto& e) { RunVectorMedianFilter(e, first, std::nullopt); }));
    }

    void rememberedNormAndTheGreyedNormList()
    {
        Document(FewLevelImage(12, 10, 2));
        QString caption;
        int shown = -1;
        Filter(wb->main->FiltersVMF, [&](TFVMF* d) {
            caption = d->windowTitle();
            shown = d->CBNorm->currentIndex();
            // Norm 5 is chosen and the dialog is then cancelled.
            d->CBNorm->setCurrentIndex(5);
        }, false);
        QCOMPARE(caption, QStringLiteral("Vector Median Filter"));
        // The first time the dialog opens in a new workbench it shows index 0.
        QCOMPARE(shown, 0);

        bool greyed = false;
        Filter(wb->main->FiltersAMF, [&](TFVMF* d) {
            caption = d->windowTitle();
            // One dialog object serves both commands: for AMF its title changes and the norm box
            // is disabled, and the box is enabled again afterwards.
            greyed = !d->CBNorm->isEnabled();
            d->CBNorm->setCurrentIndex(2);  // the mean filter neither reads nor stores it
        }, false);
        QCOMPARE(caption, QStringLiteral("Arithmetic Mean Filter"));
        QVERIFY(greyed);
        QVERIFY(wb->main->FVMF->CBNorm->isEnabled());

        bool usable = false;
        Filter(wb->main->FiltersVMF, [&](TFVMF* d) {
            shown = d->CBNorm->currentIndex();
            usable = d->CBNorm->isEnabled();
        }, false);
        QCOMPARE(shown, 5);  // remembered through Cancel and through the mean filter
        QVERIFY(usable);
    }

    void progressBarFollowsTheFilter()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        QSignalSpy progress(wb->main->ProgressBar1, &QProgressBar::valueChanged);
        // Mask 1, norm 1 and three passes.
        Filter(wb->main->FiltersVMF, [](TFVMF* d) { SetFilter(d, 1, 1, 3); });
        int highest = 0;
        for (const QList<QVariant>& change : progress)
            highest = std::max(highest, change.at(0).toInt());
        // The bar must come near its end during the run and return to 0 afterwards.
        QVERIFY2(highest >= 90, qPrintable(QString::number(highest)));
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("VMF"));
    }

    void stoppingTheFilter_data()
    {
        QTest::addColumn<int>("stopAt");  // percent
        QTest::addColumn<bool>("changed");
        QTest::newRow("in the first of two passes: nothing written, nothing recorded") << 1 << false;
        QTest::newRow("in the second pass: the first pass stays, modified, Undo returns to the original")
            << 60 << true;
    }
    void stoppingTheFilter()
    {
        QFETCH(int, stopAt);
        QFETCH(bool, changed);
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        // A redo entry, to show what a stopped run does to the redo list.
        Filter(wb->main->FiltersAMF, [](TFVMF* d) { SetFilter(d, 1, 0); });
        wb->main->EditUndo->trigger();
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        const Bitmap before = Pixels(doc);
        doc->LastTimeText = QStringLiteral("earlier");  // the time of an earlier run

        QString message;
        bool sent = false;
        // With doc as the context object the connection ends if the document is destroyed, and
        // sent limits the handler to one Escape.
        const auto stop = connect(wb->main->ProgressBar1, &QProgressBar::valueChanged, doc, [&](int value) {
            if (sent || value < stopAt)
                return;
            sent = true;
            // The answer is armed before Escape because the stop shows the message box "Esc
            // pressed".
            AnswerMessageBox(QMessageBox::Ok, &message);
            QTest::keyClick(doc, Qt::Key_Escape);
        });
        // Mask 2, norm 3 and two passes.
        Filter(wb->main->FiltersVMF, [&](TFVMF* d) { SetFilter(d, 2, 3, 2); });
        disconnect(stop);
        QCOMPARE(message, QStringLiteral("Esc pressed"));
        // A stop in the first pass leaves the image, the undo list and the redo entry as they
        // were; a stop in the second pass keeps the first pass, records it and clears redo.
        QCOMPARE(!(Pixels(doc) == before), changed);
        QCOMPARE(doc->Proc->UndoEntries.Count(), changed ? 1 : 0);
        QCOMPARE(doc->Proc->RedoEntries.Count(), changed ? 0 : 1);
        // The status bar keeps the earlier time, because a stopped run reports none.
        QCOMPARE(wb->main->StatusText(1), QStringLiteral("earlier"));
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        QVERIFY(!wb->main->OperationRunning());
        QCOMPARE(wb->main->FVMF->RememberedNorm, std::uint8_t(3));  // stored however the run ended
        if (changed) {
            QVERIFY(doc->Modified);
            QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo VMF"));
            // Undo returns to the pixels from before the stopped run.
            wb->main->EditUndo->trigger();
            QVERIFY(Pixels(doc) == before);
        }
    }

    // After the dialog closes the image view may hold the focus; Escape there stops the
    // filter as well. No timer: the key is sent from the first progress report, inside the
    // engine's own message pump, and the stop request is read back before the engine's next
    // check, so the outcome is fixed.
    void escapeWithTheFocusOnTheViewStopsTheFilter()
    {
        TMDIChild* doc = wb->Open(DataFile("chelsea.png"));
        const Bitmap before = Pixels(doc);
        QString message;
        bool sent = false, viewHadFocus = false, stopSeen = false;
        const auto stop = connect(wb->main->ProgressBar1, &QProgressBar::valueChanged, doc, [&](int value) {
            if (sent || value < 1)
                return;
            sent = true;
            // The dialog has closed; the main window is active again, and the view gets the focus.
            // The hidden dialog, a child of the main window, may still be the active window for
            // a moment, which qWaitForWindowActive takes for the main window's own activation.
            wb->main->activateWindow();
            // QTRY_COMPARE processes events until the main window really is active.
            QTRY_COMPARE(QApplication::activeWindow(), wb->main.get());
            doc->ImageEnView1->setFocus(Qt::OtherFocusReason);
            viewHadFocus = QApplication::focusWidget() == doc->ImageEnView1;
            AnswerMessageBox(QMessageBox::Ok, &message);
            if (viewHadFocus)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            stopSeen = wb->main->StopRequested();
        });
        // Two passes, so a stop at the first report falls in the first pass.
        Filter(wb->main->FiltersVMF, [&](TFVMF* d) { SetFilter(d, 2, 0, 2); });
        disconnect(stop);
        QVERIFY(viewHadFocus);
        QVERIFY(stopSeen);
        QCOMPARE(message, QStringLiteral("Esc pressed"));
        // Stopped in the first of two passes: nothing written, nothing recorded.
        QVERIFY(Pixels(doc) == before);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(!doc->Modified);
        QVERIFY(!wb->main->OperationRunning());
    }

    void noiseCommand_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QList<int>>("sliders");  // TBP, TBP1, TBP2, TBP3
        QTest::addColumn<QString>("sigma");
        QTest::addColumn<BoxRect>("selection");
        QTest::addColumn<EngineRect>("rect");  // what the engine must be given for it
        QTest::addColumn<QString>("caption");

        const BoxRect none;
        const EngineRect whole;
        QTest::newRow("uniform, colour noise, whole image")
            << 0 << 1 << QList<int>{37, 0, 0, 0} << "" << none << whole << "Uniform Noise";
        // Channel 2 is red, and the selection's right and bottom less one give 11 and 8.
        QTest::newRow("uniform, red channel, on the selection's rectangle")
            << 0 << 2 << QList<int>{50, 0, 0, 0} << "" << BoxRect{2, 3, 12, 9} << EngineRect{2, 3, 11, 8} << "Uniform Noise";
        // Channel 5 is colour noise 2, offered only while uniform noise is the type.
        QTest::newRow("uniform, color noise 2") << 0 << 5 << QList<int>{40, 0, 0, 0} << "" << none << whole << "Uniform Noise";
        // Sigma comes from the text field, so 12.5 is used although the slider stands at 12.
        QTest::newRow("gaussian, sigma 12.5 as typed")
            << 1 << 0 << QList<int>{12, 0, 0, 0} << "12.5" << none << whole << "Gaussian Noise";
        QTest::newRow("gaussian on the selection's rectangle")
            << 1 << 1 << QList<int>{30, 0, 0, 0} << "30" << BoxRect{0, 0, 9, 9} << EngineRect{0, 0, 8, 8} << "Gaussian Noise";
        QTest::newRow("impulsive, white and black")
            << 2 << 0 << QList<int>{20, 10, 0, 0} << "" << none << whole << "Impulsive Noise";
        QTest::newRow("impulsive on the selection's rectangle")
            << 2 << 4 << QList<int>{25, 25, 0, 0} << "" << BoxRect{5, 1, 17, 13} << EngineRect{5, 1, 16, 12} << "Impulsive Noise";
        // Model 2 reads all four sliders and no channel.
        QTest::newRow("model 2: p and the three channel probabilities")
            << 3 << 1 << QList<int>{30, 10, 20, 5} << "" << none << whole << "Impulsive Noise";
        QTest::newRow("model 2 on the selection's rectangle")
            << 3 << 1 << QList<int>{60, 30, 30, 30} << "" << BoxRect{4, 4, 15, 11} << EngineRect{4, 4, 14, 10} << "Impulsive Noise";
    }
    void noiseCommand()
    {
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(QList<int>, sliders);
        QFETCH(QString, sigma);
        QFETCH(BoxRect, selection);
        QFETCH(EngineRect, rect);
        QFETCH(QString, caption);

        const Bitmap original = FewLevelImage(20, 16, 11);
        TMDIChild* doc = Document(original);
        if (!selection.IsEmpty())
            doc->ImageEnView1->SetSelection(Selection::Rectangle(selection.x1, selection.y1, selection.x2, selection.y2));
        const std::uint32_t seed = RandomSeed();
        AddNoise([&](TFAddNoiseDLG* d) {
            Pick(d->CBNoiseType, 0);  // offers "Color Noise 2"
            Pick(d->CBNoiseType, type);
            d->CBlock->setChecked(false);
            // Model 2 takes no channel, so its channel box is left alone.
            if (type != 3)
                d->CBNoiseChannel->setCurrentIndex(channel);
            QSlider* s[] = {d->TBP, d->TBP1, d->TBP2, d->TBP3};
            for (int i = 0; i < 4; ++i)
                s[i]->setValue(sliders[i]);
            // An empty sigma leaves the text field as the dialog has it.
            if (!sigma.isEmpty())
                d->ESigma->setText(sigma);
        });
        const Bitmap noisy = Pixels(doc);

        // The same call made directly, with the generator where the command found it.
        SetRandomSeed(seed);
        // Slider percentages become probabilities: 37 gives 0.37.
        const double p = sliders[0] / 100.0, p1 = sliders[1] / 100.0, p2 = sliders[2] / 100.0, p3 = sliders[3] / 100.0;
        const EngineRect& r = rect;
        const bool onRect = !selection.IsEmpty();
        const Bitmap expected = Direct(original, [&](TImageEnProcColor& e) {
            switch (type) {
            case 0:
                onRect ? e.AddUniformNoiseRect(r.x1, r.y1, r.x2, r.y2, p, channel) : e.AddUniformNoise(channel, p);
                break;
            case 1:
                onRect ? e.AddGaussianNoiseRect(r.x1, r.y1, r.x2, r.y2, sigma.toDouble(), channel)
                     : e.AddGaussianNoise(channel, sigma.toDouble());
                break;
            case 2:
                onRect ? e.AddImpulsiveNoiseRect(r.x1, r.y1, r.x2, r.y2, p, p1, channel) : e.AddImpulsiveNoise(channel, p, p1);
                break;
            case 3:
                onRect ? e.AddImpulsiveNoise2Rect(r.x1, r.y1, r.x2, r.y2, p, p1, p2, p3) : e.AddImpulsiveNoise2(p, p1, p2, p3);
                break;
            }
        });
        // The noise must change something, or the equality below would prove nothing.
        QVERIFY(!(noisy == original));
        QVERIFY(noisy == expected);
        // The undo entry and the Undo action both carry the noise type's caption.
        QCOMPARE(QString::fromStdString(doc->Proc->UndoEntries.NewestCaption()), caption);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 1);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo ") + caption);
        // The status text ends with the document's caption.
        QVERIFY2(wb->main->StatusText(0).endsWith(QStringLiteral(" added to ") + doc->Caption()),
                 qPrintable(wb->main->StatusText(0)));
    }

    void sliderAt37IsPassedAs037()
    {
        const Bitmap original = FewLevelImage(30, 20, 4);
        TMDIChild* doc = Document(original);
        const std::uint32_t seed = RandomSeed();
        AddNoise([](TFAddNoiseDLG* d) {
            Pick(d->CBNoiseType, 0);
            d->CBNoiseChannel->setCurrentIndex(0);
            // The number typed into the edit box sets the slider to 37, and the engine must get
            // exactly 0.37.
            d->EIP->setText(QStringLiteral("37"));
        });
        const auto withP = [&](double p) {
            SetRandomSeed(seed);
            return Direct(original, [p](auto& e) { e.AddUniformNoise(0, p); });
        };
        QVERIFY(Pixels(doc) == withP(0.37));
        // Neighbouring probabilities give other pixels, so the check tells 0.37 apart from 0.36
        // and 0.38.
        QVERIFY(!(Pixels(doc) == withP(0.36)) && !(Pixels(doc) == withP(0.38)));
    }

    void noiseCancelChangesNothing()
    {
        TMDIChild* doc = Document(FewLevelImage(20, 16, 8));
        AddNoise([](TFAddNoiseDLG* d) {
            Pick(d->CBNoiseType, 2);
            d->TBP->setValue(10);
        });
        // Undoing the noise leaves a redo entry, which the cancelled run must keep.
        wb->main->EditUndo->trigger();
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);
        QVERIFY(wb->main->EditRedo->isEnabled());
        const Bitmap before = Pixels(doc);
        // Cancelled with the slider at 90: no noise is added, and the redo entry and its caption
        // survive.
        AddNoise([](TFAddNoiseDLG* d) { d->TBP->setValue(90); }, false);
        QVERIFY(Pixels(doc) == before);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);
        QVERIFY(wb->main->EditRedo->isEnabled());
        QCOMPARE(wb->main->EditRedo->text(), QStringLiteral("&Redo Impulsive Noise"));
    }

    void invalidSigmaAtOkRecordsNothing()
    {
        const Bitmap original = FewLevelImage(20, 16, 9);
        TMDIChild* doc = Document(original);
        QStringList messages;
        WhenModal<TFAddNoiseDLG>([&](TFAddNoiseDLG* d) {
            Pick(d->CBNoiseType, 1);
            QString typing, pressingOk;
            // Each answer is armed just before the action that shows a message: first clearing
            // sigma, then pressing OK.
            AnswerMessageBox(QMessageBox::Ok, &typing);
            d->ESigma->setText(QString());
            AnswerMessageBox(QMessageBox::Ok, &pressingOk);
            d->OKBtn->click();
            messages << typing << pressingOk;
            // The dialog stays open after the refused OK and is then cancelled.
            QVERIFY(d->isVisible());
            d->CancelBtn->click();
        });
        wb->main->ImageAddNoise->trigger();
        QCOMPARE(messages.size(), 2);
        // The message quotes the empty text.
        QCOMPARE(messages[0], QStringLiteral("\"\" is not a valid number for sigma."));
        QCOMPARE(messages[1], messages[0]);
        QVERIFY(Pixels(doc) == original);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(!doc->Modified);
    }

    void colorNoise2RemovedWhileChosenIsRefused()
    {
        // No channel is chosen then; the engine refuses the mode instead of adding nothing
        // under the caption "Gaussian Noise".
        const Bitmap original = FewLevelImage(20, 16, 10);
        TMDIChild* doc = Document(original);
        QString message;
        AnswerMessageBox(QMessageBox::Ok, &message);
        AddNoise([](TFAddNoiseDLG* d) {
            // Uniform noise offers colour noise 2; choosing it and then switching to Gaussian
            // leaves the channel box on index -1.
            Pick(d->CBNoiseType, 0);
            d->CBNoiseChannel->setCurrentIndex(TFAddNoiseDLG::ColorNoise2);
            Pick(d->CBNoiseType, 1);
            d->ESigma->setText(QStringLiteral("40"));
        });
        // The engine's refusal arrives as a message that names the mode.
        QVERIFY2(message.contains(QStringLiteral("channel mode -1")), qPrintable(message));
        QVERIFY(Pixels(doc) == original);
        QVERIFY(doc->Proc->UndoEntries.NewestCaption() != std::string("Gaussian Noise"));
    }

    void experimentFromOpenToSave()
    {
        const QString file = wb->Path(QStringLiteral("chelsea.png"));
        // Working on a copy in the workbench folder, so saving never overwrites the test data.
        QVERIFY(QFile::copy(DataFile("chelsea.png"), file));
        TMDIChild* doc = wb->Open(file);
        const Bitmap original = Pixels(doc);

        // Impulsive noise on channel 1, with 8 % white and 8 % black.
        AddNoise([](TFAddNoiseDLG* d) {
            Pick(d->CBNoiseType, 2);
            d->CBlock->setChecked(false);
            d->CBNoiseChannel->setCurrentIndex(1);
            d->TBP->setValue(8);
            d->TBP1->setValue(8);
        });
        const Bitmap noisy = Pixels(doc);
        QVERIFY(!(noisy == original));
        Filter(wb->main->FiltersVMF, [](TFVMF* d) { SetFilter(d, 1, 0); });
        const Bitmap filtered = Pixels(doc);
        QVERIFY(!(filtered == noisy));
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo VMF"));

        // Undo and redo walk the two entries back and forth, and each step restores the exact
        // pixels and the action text.
        wb->main->EditUndo->trigger();
        QVERIFY(Pixels(doc) == noisy);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo Impulsive Noise"));
        wb->main->EditUndo->trigger();
        QVERIFY(Pixels(doc) == original);
        QCOMPARE(wb->main->EditRedo->text(), QStringLiteral("&Redo Impulsive Noise"));
        wb->main->EditRedo->trigger();
        QVERIFY(Pixels(doc) == noisy);
        wb->main->EditRedo->trigger();
        QVERIFY(Pixels(doc) == filtered);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo VMF"));

        QVERIFY(doc->Modified);
        // Saving clears the modified flag, and reopening the file gives a new window with the
        // filtered pixels, so the save wrote the current image.
        wb->main->FileSave1->trigger();
        QVERIFY(!doc->Modified);
        TMDIChild* reloaded = wb->Open(file);
        QVERIFY(reloaded != doc);
        QVERIFY(Pixels(reloaded) == filtered);
    }
};

QTEST_MAIN(FilterCommandsTest)
#include "FilterCommandsTest.moc"
