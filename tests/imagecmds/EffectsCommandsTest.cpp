// The Effects and Color Adjust commands in a workbench: the page set each opens, OK applying
// the previewed effect at full size inside the selection as one labelled undo entry, and
// Cancel leaving image, undo lists and modified flag as they were.
#include "ShellFixture.h"

#include "EffectsDialog.h"
#include "TestImages.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>


using namespace vireo;
using namespace vireo::testing;
using effects::EffectId;

namespace {

// Every document in these tests starts from this image, and the tests then compare the view's
// bitmap with copies taken from it before and after commands.
Bitmap Noise(int w, int h) { return test::RandomImage(w, h, 5); }

} // namespace

// Each private slot is one test function; they drive the main window's actions and read back the
// active document's bitmap, undo and redo lists, modified flag and the progress bar.
class EffectsCommandsTest : public QObject {
    Q_OBJECT
private:
    // Created in init and destroyed in cleanup, so each test function gets its own workbench and
    // starts with no documents or undo entries left over from another.
    std::unique_ptr<Workbench> wb;

    // Runs a command; `set` works the dialog, which then closes with OK or Cancel.
    void Run(QAction* action, const std::function<void(TEffectsDialog*)>& set, bool ok)
    {
        // The handler is registered before the action fires because the dialog is modal and opens
        // inside the trigger call; a failed QVERIFY here returns only from this lambda.
        WhenModal<TEffectsDialog>([set, ok](TEffectsDialog* d) {
            set(d);
            // Waits up to ten seconds for the preview to finish, so OK or Cancel is not pressed
            // while a preview is still being computed.
            QVERIFY(QTest::qWaitFor([d] { return !d->PreviewBusy(); }, 10000));
            (ok ? d->OKBtn : d->CancelBtn)->click();
        });
        action->trigger();
    }
    // Makes the page current by its position in Pages(), then sets each named parameter on it, so
    // the dialog's Settings() afterwards describe that page's effect.
    static void Choose(TEffectsDialog* d, EffectId id, std::initializer_list<std::pair<std::string_view, double>> values)
    {
        TEffectPage* page = d->Page(id);
        const std::vector<TEffectPage*> pages = d->Pages();
        d->PageControl->setCurrentIndex(int(std::find(pages.begin(), pages.end(), page) - pages.begin()));
        for (const auto& [key, v] : values)
            page->SetValue(key, v);
    }

private slots:
    // Qt Test calls init before and cleanup after every test function.
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    // One row per command: the action's object name, the dialog's expected object name and the
    // page names in tab order.
    void eachCommandOpensItsPageSet_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("Effects") << "ImageEffects1" << "EffectsDialog"
                                 << QStringList{"PageUserFilter", "PageBumpMap", "PageLens", "PageWave", "PageMorph",
                                                "PageRotate"};
        QTest::newRow("Color Adjust") << "ColorsColorAdjust1" << "ColorAdjustDialog"
                                      << QStringList{"PageContrast", "PageHSV", "PageHSL", "PageRGB",
                                                     "PageEqualization", "PageFFT", "PageGamma", "PageSharpen"};
    }
    // Cancels after reading the names, and QCOMPARE on the string lists checks the order of the
    // pages as well as the set.
    void eachCommandOpensItsPageSet()
    {
        QFETCH(QString, action);
        QFETCH(QString, dialog);
        QFETCH(QStringList, pages);
        wb->New()->ImageEnView1->SetBitmap(Noise(20, 10));
        QString name;
        QStringList shown;
        Run(wb->main->findChild<QAction*>(action), [&](TEffectsDialog* d) {
            name = d->objectName();
            for (TEffectPage* p : d->Pages())
                shown << p->objectName();
        }, false);
        QCOMPARE(name, dialog);
        QCOMPARE(shown, pages);
        QCOMPARE(wb->main->ImageEffects1->shortcut(), QKeySequence("Ctrl+E"));
    }

    // Applies RGB and undoes it so a redo entry exists, then applies Gamma 2 inside an ellipse and
    // checks that exactly one undo entry remains and the redo list is empty.
    void okAppliesThePageInsideTheSelectionAsOneUndoEntry()
    {
        TMDIChild* doc = wb->New();
        const Bitmap original = Noise(60, 40);
        doc->ImageEnView1->SetBitmap(original);
        const Selection sel = Selection::Ellipse(10, 5, 45, 35);
        doc->ImageEnView1->SetSelection(sel);
        // A redo entry from an earlier change, which the new change clears.
        Run(wb->main->ColorsColorAdjust1, [](TEffectsDialog* d) { Choose(d, EffectId::RGB, {{"red", 30}}); }, true);
        wb->main->EditUndo->trigger();
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);

        effects::EffectSettings applied;
        Run(wb->main->ColorsColorAdjust1, [&](TEffectsDialog* d) {
            Choose(d, EffectId::Gamma, {{"gamma", 2}});
            // The settings are read while the dialog is open so ApplyEffect can rebuild the
            // expected result on a copy of the original with the same selection.
            applied = d->Settings();
        }, true);
        Bitmap expected = original;
        effects::ApplyEffect(expected, applied, &sel);
        QVERIFY(doc->ImageEnView1->IEBitmap() == expected);
        // Ensures the gamma change really altered pixels, otherwise the comparison with the view's
        // bitmap would prove nothing.
        QVERIFY(!(expected == original));
        QCOMPARE(doc->Proc->UndoEntries.Count(), 1);
        QCOMPARE(doc->Proc->RedoEntries.Count(), 0);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo Gamma Correction"));
        QVERIFY(doc->Modified);
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        wb->main->EditUndo->trigger();
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);

        // Without a selection a rotation turns the whole picture onto its larger canvas.
        doc->ImageEnView1->Deselect();
        Run(wb->main->ImageEffects1, [](TEffectsDialog* d) { Choose(d, EffectId::Rotate, {{"angle", 90}}); }, true);
        // A 60 by 40 image turned by 90 degrees becomes 40 pixels wide.
        QCOMPARE(doc->ImageEnView1->IEBitmap().Width(), 40);
        QCOMPARE(wb->main->EditUndo->text(), QStringLiteral("&Undo Rotate"));
    }

    // With the new-window box checked, the result opens as a new active document while the source
    // keeps its pixels and gets no undo entry.
    void resultInANewWindowLeavesTheSourceAndIsRemembered()
    {
        TMDIChild* doc = wb->New();
        const Bitmap original = Noise(30, 20);
        doc->ImageEnView1->SetBitmap(original);
        effects::EffectSettings applied;
        bool offeredOff = true;
        Run(wb->main->ColorsColorAdjust1, [&](TEffectsDialog* d) {
            Choose(d, EffectId::Gamma, {{"gamma", 2}});
            applied = d->Settings();
            auto* choice = d->findChild<QCheckBox*>(QStringLiteral("CBNewWindow"));
            offeredOff = choice && choice->isVisible() && !choice->isChecked();
            choice->setChecked(true);
        }, true);
        QVERIFY(offeredOff);
        TMDIChild* made = wb->main->ActiveChild();
        QVERIFY(made != doc);
        // section('.', 0, -2) drops the last extension, so a source captioned pic.png gives pic –
        // Gamma Correction.jpg.
        QCOMPARE(made->Caption(), doc->Caption().section('.', 0, -2) + QStringLiteral(" \u2013 Gamma Correction.jpg"));
        Bitmap expected = original;
        effects::ApplyEffect(expected, applied, nullptr);
        QVERIFY(made->ImageEnView1->IEBitmap() == expected);
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(made->Modified);

        // The next dialog offers the same choice.
        bool offeredOn = false;
        // A different command's dialog shows the box already checked, so the choice carries over
        // from the earlier OK.
        Run(wb->main->ImageEffects1, [&](TEffectsDialog* d) {
            offeredOn = d->findChild<QCheckBox*>(QStringLiteral("CBNewWindow"))->isChecked();
        }, false);
        QVERIFY(offeredOn);
    }

    // A 3000 by 2500 image keeps the apply running long enough for Stop to be pressed while it
    // runs.
    void stoppingTheApplyLeavesTheDocumentAsItWas()
    {
        TMDIChild* doc = wb->New();
        const Bitmap original = Noise(3000, 2500);
        doc->ImageEnView1->SetBitmap(original);
        // A wide unsharp mask takes seconds at this size; Stop as soon as it runs.
        bool stopped = false;
        QTimer poll;
        // Polls every 5 ms and clicks Stop once, only while an operation runs and the button is
        // shown; the flag prevents a second click.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!stopped && wb->main->OperationRunning() && wb->main->StopButton->isVisible()) {
                stopped = true;
                wb->main->StopButton->click();
            }
        });
        // The timer starts before Run because its events are handled by the event loops that run
        // while the dialog is open and during the apply.
        poll.start(5);
        Run(wb->main->ColorsColorAdjust1, [](TEffectsDialog* d) { Choose(d, EffectId::Sharpen, {{"radius", 20}}); }, true);
        QTRY_VERIFY_WITH_TIMEOUT(!wb->main->OperationRunning(), 60000);
        QVERIFY(stopped);
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 0);
        QVERIFY(!doc->Modified);
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
    }

    // Morph and Wave followed by one undo leave one undo and one redo entry, and the modified flag
    // is cleared so the cancelled dialogs must leave it false.
    void cancelChangesNothing()
    {
        TMDIChild* doc = wb->New();
        const Bitmap original = Noise(30, 20);
        doc->ImageEnView1->SetBitmap(original);
        Run(wb->main->ImageEffects1, [](TEffectsDialog* d) { Choose(d, EffectId::Morph, {{"operation", 1}}); }, true);
        const Bitmap dilated = doc->ImageEnView1->IEBitmap();
        Run(wb->main->ImageEffects1, [](TEffectsDialog* d) { Choose(d, EffectId::Wave, {{"amplitude", 4}}); }, true);
        wb->main->EditUndo->trigger();
        doc->Modified = false;
        const QString undoText = wb->main->EditUndo->text();
        for (QAction* action : {wb->main->ImageEffects1, wb->main->ColorsColorAdjust1})
            Run(action, [](TEffectsDialog* d) { d->Pages()[1]->SetValue(d->Pages()[1]->Info().params[0].key, 20); }, false);
        QVERIFY(doc->ImageEnView1->IEBitmap() == dilated);
        QCOMPARE(doc->Proc->UndoEntries.Count(), 1);
        QCOMPARE(doc->Proc->RedoEntries.Count(), 1);
        QVERIFY(!doc->Modified);
        QCOMPARE(wb->main->EditUndo->text(), undoText);
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(EffectsCommandsTest)
#include "EffectsCommandsTest.moc"
