// The filter and noise dialogs on their own: controls and their coupling, the noise types'
// states, the "Color Noise 2" entry, sigma, and the rectangle the commands form from a
// selection.
#include "Add_noise_dlg.h"
#include "EditInt.h"
#include "FilterParameters.h"
#include "VMFDialogF.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>

using namespace vireo;

using Positions = std::array<int, 4>;  // TBP, TBP1, TBP2, TBP3

// Registering these types lets QTest::addColumn and QFETCH carry them as data columns, and QTEST
// compare them; without it the data-driven tests below cannot name them.
Q_DECLARE_METATYPE(vireo::EngineRect)
Q_DECLARE_METATYPE(vireo::BoxRect)
Q_DECLARE_METATYPE(Positions)

namespace {

// Picks an entry of a list as the user does: the handler runs even for the entry already shown.
void Pick(QComboBox* combo, int index)
{
    // setCurrentIndex alone emits nothing when the index is already current, but activated is
    // emitted unconditionally, so a handler connected to it runs on every pick; colorNoise2Rules
    // depends on this when it picks "Uniforn" twice.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Types a full name into a file dialog's name box, as a user does, and confirms.
void ChooseFile(QFileDialog* dialog, const QString& name)
{
    // Relies on the dialog being Qt's widget-based one, whose file name box carries the object
    // name "fileNameEdit"; with a native dialog findChild would return null.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    // The cast reaches accept through QDialog's public interface; accept is virtual, so the file
    // dialog's own accept still runs and takes the typed name.
    static_cast<QDialog*>(dialog)->accept();
}

// Selecting everything first makes the keys replace the text instead of appending to it. Each key
// changes the text on its own, so handlers see every prefix: typing "12" passes through "1" before
// reaching "12".
void TypeOver(QLineEdit* edit, const QString& keys)
{
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

// Runs `act` on the next modal widget of type T once it is up.
template <class T>
void WhenModal(std::function<void(T*)> act)
{
    // The act cannot run inline because the call that opens the modal (exec, click, setText)
    // blocks in its own event loop. This parentless timer polls every 5 ms until such a widget
    // appears, then deletes itself.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Waiting until the widget is visible means act meets a running dialog. The timer is
        // stopped before act runs, so a modal that act opens in turn does not fire it again.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Answers the next message box with OK and returns its text through `text`.
void AcknowledgeMessage(QString* text)
{
    // The text is read before the click because clicking OK closes the box.
    WhenModal<QMessageBox>([text](QMessageBox* box) {
        *text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
}

// Positions are in the order TBP, TBP1, TBP2, TBP3, the same order the data rows use.
Positions SlidersOf(const TFAddNoiseDLG& d)
{
    return {d.TBP->value(), d.TBP1->value(), d.TBP2->value(), d.TBP3->value()};
}

// Comparing this text instead of the arrays makes a failing QCOMPARE print all four positions, for
// example "30 20 30 40".
QString Show(const Positions& p) { return QStringLiteral("%1 %2 %3 %4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]); }

} // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot of
// the same name without the suffix.
class FilterDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // ---- the filter dialog ----

    void filterDialogAsCreated()
    {
        // A fresh dialog, checked against the defaults only, before any control is touched.
        TFVMF d;
        QCOMPARE(d.TBMaskSize->minimum(), 1);
        QCOMPARE(d.TBMaskSize->maximum(), 10);
        QCOMPARE(d.TBMaskSize->value(), 1);
        QCOMPARE(d.EIMAskSize->text(), QStringLiteral("1"));
        QCOMPARE(d.EIMAskSize->MinInt, 1);
        QCOMPARE(d.EIMAskSize->MaxInt, 10);
        // The texts are compared exactly as written, spelling included, so any change to an
        // entry's text must also be made here.
        const QStringList norms = {"L1 (Manhatan distance)",         "L2 (Euclidean distance)",
                                   "Lmax (Chessboard Distance)",     "Canberra Distance",
                                   "Squared L2",                     "Squared Chi -Squared distance",
                                   "Squared Chord Distance",         "Czekanowski Coefficient Distance"};
        QCOMPARE(d.CBNorm->count(), norms.size());
        for (int i = 0; i < norms.size(); ++i)
            QCOMPARE(d.CBNorm->itemText(i), norms[i]);
        QCOMPARE(d.CBNorm->currentIndex(), 0);
        QVERIFY(!d.CBNorm->isEditable());
        QCOMPARE(d.SENumberOfPasses->minimum(), 1);
        QCOMPARE(d.SENumberOfPasses->maximum(), 100);
        QCOMPARE(d.SENumberOfPasses->value(), 1);
        QVERIFY(!d.CBToFile2->isChecked());
        QVERIFY(!d.FileNameBB->isEnabled());
        QVERIFY(!d.CBTime->isChecked());
        QCOMPARE(d.EBeta1->text(), QStringLiteral("2"));
        QVERIFY(!d.EBeta1->isEnabled() && !d.LBeta1->isEnabled());
        // The save dialog's FileName starts as "Output" with no extension; the Settings check
        // below shows how the default suffix completes it.
        QCOMPARE(d.SaveDialog1->FileName, QStringLiteral("Output"));
        QCOMPARE(d.SaveDialog1->nameFilters(),
                 QStringList({"Windows Bitmap (*.bmp)", "PNG (*.png)", "Tiff (*.tif)", "JPEG (*.jpg)", "TARGA (*.tga)"}));
        QCOMPARE(d.SaveDialog1->defaultSuffix(), QStringLiteral("bmp"));

        // Settings reads the controls as they stand; on a fresh dialog it yields one pass, norm 0,
        // mask size 1 and no file output.
        const FilterSettings s = d.Settings();
        QCOMPARE(s.passes, 1);
        QCOMPARE(int(s.norm), 0);
        QCOMPARE(int(s.maskSize), 1);
        QVERIFY(!s.toFile);
        // Passed whether or not "To File" is checked; the offered "Output" has no extension,
        // so it takes the save dialog's default one and the files have a format.
        QCOMPARE(s.fileName, std::string("Output.bmp"));
    }

    // Checks that each control, and the group title, has its own keyboard mnemonic.
    void everyControlHasItsOwnAccessKey()
    {
        TFVMF d;
        QSet<QChar> keys;
        // Takes the character after the first '&', lowercased, so "&Norm" and "&number" count as
        // the same key. A text with no '&' fails at once.
        const auto take = [&](const QString& text) {
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            QVERIFY2(amp >= 0, qPrintable(text));
            const QChar key = text.at(amp + 1).toLower();
            QVERIFY2(!keys.contains(key), qPrintable(text));
            keys << key;
        };
        // The dialog's own controls, not those of the file dialog it keeps.
        const auto own = [&d](const QWidget* w) { return w->window() == &d; };
        for (const QLabel* label : d.findChildren<QLabel*>())
            if (own(label) && label->buddy())
                take(label->text());
        // OK and Cancel are left out of the check.
        for (const QAbstractButton* b : d.findChildren<QAbstractButton*>())
            if (own(b) && b != d.OKBtn && b != d.CancelBtn)
                take(b->text());
        // The group box is checkable, so its title carries a mnemonic that must not clash with the
        // others.
        take(d.GBSeveralRuns->title());
        // Every label with a mnemonic leads somewhere.
        for (const QLabel* label : d.findChildren<QLabel*>())
            QVERIFY2(!own(label) || !label->text().contains(QLatin1Char('&')) || label->buddy(), qPrintable(label->text()));
    }

    // Mask list row i stands for mask size i+1, whose window is 2(i+1)+1: row 0 is 3×3, row 1 is
    // 5×5, row 4 is 11×11, row 9 is 21×21. Norm rows follow CBNorm's order: 0 L1, 1 L2, 3
    // Canberra.
    void severalRuns_data()
    {
        QTest::addColumn<bool>("several");
        QTest::addColumn<bool>("normsUsed");  // false: the mean filter, which greys them
        QTest::addColumn<QList<int>>("norms");
        QTest::addColumn<QList<int>>("masks");
        QTest::addColumn<QStringList>("runs");
        // With the group unchecked, only the one run set by the controls above is made: mask size
        // 2 gives a 5×5 window.
        QTest::newRow("unchecked: the one norm and window above")
            << false << true << QList<int>{1, 2} << QList<int>{3} << QStringList{"VMF L1 5\u00d75"};
        // L1 and 5×5 are checked by the group itself. Rows {1, 3} and {0, 9} add L2, Canberra, 3×3
        // and 21×21, which gives three norms by three windows, grouped by norm.
        QTest::newRow("each norm with each window, norm by norm")
            << true << true << QList<int>{1, 3} << QList<int>{0, 9}
            << QStringList{"VMF L1 3\u00d73", "VMF L1 5\u00d75", "VMF L1 21\u00d721", "VMF L2 3\u00d73",
                           "VMF L2 5\u00d75", "VMF L2 21\u00d721", "VMF Canberra 3\u00d73",
                           "VMF Canberra 5\u00d75", "VMF Canberra 21\u00d721"};
        // With norms unused, the names start with "AMF" and carry no norm. Window row 4 joins the
        // 5×5 already checked, giving 11×11.
        QTest::newRow("greyed norms: the windows alone")
            << true << false << QList<int>{1} << QList<int>{4} << QStringList{"AMF 5\u00d75", "AMF 11\u00d711"};
        // The run names drop the bracketed explanation and the word "distance" or "Distance", and
        // the five names stay distinct.
        QTest::newRow("names without their explanations, told apart")
            << true << true << QList<int>{4, 5, 6, 7} << QList<int>{}
            << QStringList{"VMF L1 5\u00d75", "VMF Squared L2 5\u00d75", "VMF Squared Chi -Squared 5\u00d75",
                           "VMF Squared Chord 5\u00d75", "VMF Czekanowski Coefficient 5\u00d75"};
        // The expected list here is never compared; the branch below handles this row on its own.
        QTest::newRow("no window checked: nothing to run") << true << true << QList<int>{} << QList<int>{}
                                                           << QStringList{"VMF L1 5\u00d75"};
    }
    void severalRuns()
    {
        QFETCH(bool, several);
        QFETCH(bool, normsUsed);
        QFETCH(QList<int>, norms);
        QFETCH(QList<int>, masks);
        QFETCH(QStringList, runs);
        TFVMF d;
        // Mask size 2 is the choice the group copies when it is checked: the 5×5 window, with L1
        // from the initial norm.
        d.TBMaskSize->setValue(2);
        // UseNorms(false) greys the norm choice, which switches the run names to the mean filter
        // form.
        d.UseNorms(normsUsed);
        d.GBSeveralRuns->setChecked(several);  // checks L1 and 5 × 5, the choice above
        for (int row : norms)
            d.LBNorms->item(row)->setCheckState(Qt::Checked);
        for (int row : masks)
            d.LBMaskSizes->item(row)->setCheckState(Qt::Checked);
        // Only the "no window checked" row gets here: unchecking the 5×5 entry that the group
        // added leaves no window, so no run is formed.
        if (runs.size() == 1 && several) {
            d.LBMaskSizes->item(1)->setCheckState(Qt::Unchecked);
            QVERIFY(d.Runs().empty());
            return;
        }
        QStringList names;
        for (const FilterSettings& s : d.Runs())
            names << FilterRunName(normsUsed, s);
        QCOMPARE(names, runs);
        // Several runs go to new windows; a single run does not.
        QCOMPARE(d.ResultsInNewWindows(), several);
        // The lists are usable exactly while the group is checked and, for the norms, read.
        QCOMPARE(d.LBMaskSizes->isEnabled(), several);
        QCOMPARE(d.LBNorms->isEnabled(), several && normsUsed);
        // Toggling the group back shows that the enabled state follows every change of the group,
        // not just its first setting.
        d.GBSeveralRuns->setChecked(!several);
        QCOMPARE(d.LBNorms->isEnabled(), !several && normsUsed);
    }

    void windowSizeFollowsTheMaskSize()
    {
        TFVMF d;
        // The window side is 2n+1 for mask size n: 1 gives 3, 10 gives 21 and 4 gives 9.
        QCOMPARE(d.LWindowSize->text(), QStringLiteral("3 \u00d7 3"));
        d.TBMaskSize->setValue(10);
        QCOMPARE(d.LWindowSize->text(), QStringLiteral("21 \u00d7 21"));
        // setText emits textChanged but not textEdited, and it still moves the track bar, so the
        // coupling reacts to text set from code as well as to typing.
        d.EIMAskSize->setText(QStringLiteral("4"));
        QCOMPARE(d.LWindowSize->text(), QStringLiteral("9 \u00d7 9"));
    }

    void maskSizeEditMirrorsTheTrackBar_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");

        // Typing "25" passes through "2", which moves the bar to 2, then "25", which the bar
        // clamps to 10. The bar moved, and the edit now reads "10".
        QTest::newRow("25 is clamped to 10 and written back") << 1 << "25" << 10 << "10";
        QTest::newRow("12 puts the track bar at 10") << 1 << "12" << 10 << "10";
        // The bar is already at 1, so 0 leaves it where it is, and the edit keeps the typed "0".
        QTest::newRow("0 leaves the track bar at 1") << 1 << "0" << 1 << "0";
        // The first key turns "5" into "a", which counts as 1: the bar moves from 5 to 1 and the
        // edit is set to "1". Then "b" and "c" are added, giving "1bc", which again counts as 1,
        // so the bar stays.
        QTest::newRow("a text that is not a number gives 1") << 5 << "abc" << 1 << "1bc";
        QTest::newRow("7 moves the track bar to 7") << 1 << "7" << 7 << "7";
    }
    void maskSizeEditMirrorsTheTrackBar()
    {
        QFETCH(int, start);
        QFETCH(QString, typed);
        TFVMF d;
        d.TBMaskSize->setValue(start);
        QCOMPARE(d.EIMAskSize->text(), QString::number(start));
        TypeOver(d.EIMAskSize, typed);
        QTEST(d.TBMaskSize->value(), "position");
        QTEST(d.EIMAskSize->text(), "text");
        // Settings reads the mask size from the track bar, whatever the edit shows.
        QCOMPARE(int(d.Settings().maskSize), d.TBMaskSize->value());
    }

    void trackBarWritesTheEdit()
    {
        TFVMF d;
        d.TBMaskSize->setValue(8);
        QCOMPARE(d.EIMAskSize->text(), QStringLiteral("8"));
        // 15 is above the maximum of 10, so the bar clamps it, and the edit shows the clamped
        // value.
        d.TBMaskSize->setValue(15);
        QCOMPARE(d.EIMAskSize->text(), QStringLiteral("10"));
    }

    void toFileEnablesTheFileButton()
    {
        TFVMF d;
        d.CBToFile2->setChecked(true);
        QVERIFY(d.FileNameBB->isEnabled());
        QVERIFY(d.Settings().toFile);
        d.CBToFile2->setChecked(false);
        QVERIFY(!d.FileNameBB->isEnabled());
    }

    void fileButtonKeepsTheNameOnCancel()
    {
        TFVMF d;
        d.CBToFile2->setChecked(true);
        // Cancelling must leave the stored name unchanged.
        WhenModal<QFileDialog>([](QFileDialog* f) { f->reject(); });
        d.FileNameBB->click();
        QCOMPARE(d.SaveDialog1->FileName, QStringLiteral("Output"));

        QTemporaryDir folder;
        // A temporary folder gives the file dialog a folder that exists, so the typed full path is
        // accepted.
        const QString chosen = folder.filePath(QStringLiteral("pass.png"));
        WhenModal<QFileDialog>([chosen](QFileDialog* f) {
            ChooseFile(f, chosen);
        });
        d.FileNameBB->click();
        QCOMPARE(d.SaveDialog1->FileName, chosen);
        // The full chosen path is what goes to the filter, with its own extension.
        QCOMPARE(d.Settings().fileName, chosen.toStdString());

        // A later cancel keeps the name from the earlier choice, not the initial "Output".
        WhenModal<QFileDialog>([](QFileDialog* f) { f->reject(); });
        d.FileNameBB->click();
        QCOMPARE(d.SaveDialog1->FileName, chosen);
    }

    void elapsedTimeText()
    {
        QCOMPARE(ElapsedTimeText(0), QStringLiteral(" time:0 ms"));
        QCOMPARE(ElapsedTimeText(1234), QStringLiteral(" time:1234 ms"));
        // The largest 32-bit unsigned value is printed in full, with no wrap or sign.
        QCOMPARE(ElapsedTimeText(4294967295u), QStringLiteral(" time:4294967295 ms"));
    }

    // ---- the rectangle of a selection ----

    void rectangleOfASelection_data()
    {
        QTest::addColumn<BoxRect>("box");
        QTest::addColumn<EngineRect>("rect");

        // For a 100 × 80 image, the selection's right column and bottom row are dropped: 19,14
        // becomes 18,13.
        QTest::newRow("the last column and row are left out") << BoxRect{10, 5, 19, 14} << EngineRect{10, 5, 18, 13};
        // x2 of 9 is less than x1 of 10, so the rectangle is empty.
        QTest::newRow("one column wide holds no pixel") << BoxRect{10, 5, 10, 14} << EngineRect{10, 5, 9, 13};
        // The box is clipped to the image first (130,95 becomes 99,79), then reduced by one,
        // giving 98,78.
        QTest::newRow("past the right and bottom edges: clipped first")
            << BoxRect{90, 70, 130, 95} << EngineRect{90, 70, 98, 78};
        QTest::newRow("left of and above the image: clipped first") << BoxRect{-5, -3, 9, 9} << EngineRect{0, 0, 8, 8};
        QTest::newRow("the whole image") << BoxRect{0, 0, 99, 79} << EngineRect{0, 0, 98, 78};
        // A box wholly outside the image becomes 0,0,-1,-1, which holds no pixel.
        QTest::newRow("wholly outside the image holds no pixel") << BoxRect{120, 10, 140, 20} << EngineRect{0, 0, -1, -1};
    }
    void rectangleOfASelection()
    {
        QFETCH(BoxRect, box);
        QFETCH(EngineRect, rect);
        // 100 and 80 are the width and height of the image; the whole-image row shows the last
        // pixel at 99,79.
        const EngineRect got = RectForSelectionBox(box, 100, 80);
        // On failure the message prints the four coordinates actually received.
        QVERIFY2(got == rect, qPrintable(QStringLiteral("%1,%2,%3,%4").arg(got.x1).arg(got.y1).arg(got.x2).arg(got.y2)));
    }

    // ---- the noise dialog ----

    void noiseDialogAsCreated()
    {
        TFAddNoiseDLG d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Add Noise"));
        QCOMPARE(d.CBNoiseType->count(), 4);
        QCOMPARE(d.CBNoiseType->itemText(0), QStringLiteral("Uniforn"));
        QCOMPARE(d.CBNoiseType->itemText(3), QStringLiteral("Impulsive Model 2"));
        QCOMPARE(d.CBNoiseType->currentIndex(), 0);
        // The channel list starts with five entries; the sixth, "Color Noise 2", is added only
        // when "Uniforn" is picked.
        QCOMPARE(d.CBNoiseChannel->count(), 5);  // "Color Noise 2" only after "Uniforn" is picked
        QCOMPARE(d.CBNoiseChannel->itemText(4), QStringLiteral("Blue Channel"));
        QCOMPARE(d.CBNoiseChannel->currentIndex(), 0);
        QVERIFY(!d.CBNoiseType->isEditable() && !d.CBNoiseChannel->isEditable());
        QVERIFY(d.TBP->isEnabled() && d.EIP->isEnabled());
        QCOMPARE(d.TBP->toolTip(), QStringLiteral("Noise Ratio"));
        for (QSlider* s : {d.TBP1, d.TBP2, d.TBP3}) {
            QVERIFY(!s->isEnabled());
            QCOMPARE(s->toolTip(), QStringLiteral("Black Noise Ratio"));
        }
        for (TEditInt* e : {d.EIP1, d.EIP2, d.EIP3})
            QVERIFY(!e->isEnabled());
        // The lock starts checked but greyed, because uniform noise has nothing to couple.
        QVERIFY(d.CBlock->isChecked() && !d.CBlock->isEnabled());
        QVERIFY(!d.EIP->isHidden());
        QVERIFY(d.ESigma->isHidden());
        QCOMPARE(d.ESigma->text(), QStringLiteral("10"));
        QCOMPARE(d.TBP->pageStep(), 5);
        QCOMPARE(d.TBP->tickInterval(), 5);
    }

    void noiseTypeStates_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("channelEnabled");
        QTest::addColumn<bool>("lockEnabled");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("sigmaShown");
        // The enabled column lists the digits of the extra sliders that are enabled: "" means
        // none, "1" means only TBP1.
        QTest::addColumn<QString>("enabled");  // which of p1, p2, p3 are enabled: "1", "12", ...
        QTest::addColumn<QString>("hints");    // hints of TBP1, TBP2, TBP3

        // Every row except model 2 expects this text on all three extra sliders.
        const QString black = "Black Noise Ratio|Black Noise Ratio|Black Noise Ratio";
        QTest::newRow("uniform") << 0 << true << true << false << "Noise Ratio" << false << "" << black;
        QTest::newRow("gaussian shows the sigma edit") << 1 << true << true << false << "Sigma" << true << "" << black;
        // The lock can be changed for impulsive noise. While it is on, TBP1 stays greyed because
        // its value follows TBP.
        QTest::newRow("impulsive, locked: black follows white")
            << 2 << true << true << true << "White Noise Ratio" << false << "" << black;
        QTest::newRow("impulsive, unlocked: black free")
            << 2 << false << true << true << "White Noise Ratio" << false << "1" << black;
        QTest::newRow("model 2, locked: p2 and p3 follow p1")
            << 3 << true << false << true << "Noise Ratio - p" << false << "1" << "p1 - red|p2 - green|p3 - blue";
        QTest::newRow("model 2, unlocked: all free")
            << 3 << false << false << true << "Noise Ratio - p" << false << "123" << "p1 - red|p2 - green|p3 - blue";
    }
    void noiseTypeStates()
    {
        QFETCH(int, type);
        QFETCH(bool, locked);
        QFETCH(QString, enabled);
        TFAddNoiseDLG d;
        // isVisible is true only while the window is shown, so the sigma and EIP checks below need
        // a shown dialog.
        d.show();
        // Picked with the lock in either state first, then toggled: both routes end alike.
        for (bool toggleAfter : {false, true}) {
            // In the first pass the lock is set to its final state before the pick. In the second
            // pass it is set to the opposite state, then changed after the pick.
            d.CBlock->setChecked(toggleAfter ? !locked : locked);
            Pick(d.CBNoiseType, type);
            d.CBlock->setChecked(locked);
            QTEST(d.CBNoiseChannel->isEnabled(), "channelEnabled");
            QTEST(d.CBlock->isEnabled(), "lockEnabled");
            QTEST(d.TBP->toolTip(), "hint");
            QVERIFY(d.TBP->isEnabled());
            QTEST(d.ESigma->isVisible(), "sigmaShown");
            // ESigma and EIP take the same place: exactly one of them is shown.
            QCOMPARE(d.EIP->isVisible(), !d.ESigma->isVisible());
            const QSlider* sliders[] = {d.TBP1, d.TBP2, d.TBP3};
            const TEditInt* edits[] = {d.EIP1, d.EIP2, d.EIP3};
            for (int i = 0; i < 3; ++i) {
                const bool on = enabled.contains(QString::number(i + 1));
                QVERIFY2(sliders[i]->isEnabled() == on, qPrintable(sliders[i]->objectName()));
                QVERIFY2(edits[i]->isEnabled() == on, qPrintable(edits[i]->objectName()));
            }
            QTEST(QStringList({d.TBP1->toolTip(), d.TBP2->toolTip(), d.TBP3->toolTip()}).join('|'), "hints");
            // Each row the model reads shows its hint as its caption, greyed with its slider,
            // and a unit that says what the number counts; the rows it does not read are blank.
            const QSlider* all[] = {d.TBP, d.TBP1, d.TBP2, d.TBP3};
            const QLabel* captions[] = {d.LP, d.LP1, d.LP2, d.LP3};
            const QLabel* units[] = {d.UP, d.UP1, d.UP2, d.UP3};
            // Model 2 reads all four sliders, impulsive reads white and black, and the others read
            // only TBP.
            const int used = type == 3 ? 4 : type == 2 ? 2 : 1;
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(captions[i]->text(), i < used ? all[i]->toolTip() + QLatin1Char(':') : QString());
                QCOMPARE(captions[i]->isEnabled(), all[i]->isEnabled());
                QCOMPARE(units[i]->isEnabled(), all[i]->isEnabled());
                // The first row counts levels for gaussian noise and a percentage for every other
                // type.
                QCOMPARE(units[i]->text(), i >= used                ? QString()
                                           : i == 0 && type == 1    ? QStringLiteral("levels")
                                                                    : QStringLiteral("%"));
            }
        }
    }

    void noiseMeaningAndShareHit_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<Positions>("sliders");
        QTest::addColumn<QString>("meaning");  // a word the sentence must hold
        QTest::addColumn<QString>("total");
        // The totals give each slider's chance per channel. Colour uniform at 10 % hits a pixel
        // with 1 − 0.9³ = 27.1 %. Impulsive colour at 10 + 10 % gives 1 − 0.8³ = 48.8 %.
        QTest::newRow("uniform, achromatic: per pixel") << 0 << 0 << Positions{10, 0, 0, 0} << "per pixel"
                                                        << "Pixels hit in all: about 10 %";
        QTest::newRow("uniform, colour: per channel, three chances a pixel")
            << 0 << 1 << Positions{10, 0, 0, 0} << "per channel" << "Pixels hit in all: about 27.1 %";
        QTest::newRow("uniform, red only") << 0 << 2 << Positions{10, 0, 0, 0} << "that channel only"
                                           << "Pixels hit in all: about 10 %";
        QTest::newRow("gaussian: every pixel") << 1 << 1 << Positions{10, 0, 0, 0} << "Every channel"
                                               << "Pixels hit in all: about 100 %";
        // Achromatic impulsive noise adds white and black: 10 + 5 = 15 %.
        QTest::newRow("impulsive, achromatic: white and black add up")
            << 2 << 0 << Positions{10, 5, 0, 0} << "white or black" << "Pixels hit in all: about 15 %";
        QTest::newRow("impulsive, colour: per channel") << 2 << 1 << Positions{10, 10, 0, 0} << "per channel"
                                                        << "Pixels hit in all: about 48.8 %";
        // For model 2, p1 to p3 are shares of the noise between the channels, so only p sets how
        // many pixels are hit.
        QTest::newRow("model 2: p alone counts pixels") << 3 << 1 << Positions{30, 10, 20, 5} << "shares"
                                                        << "Pixels hit in all: about 30 %";
    }
    void noiseMeaningAndShareHit()
    {
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(Positions, sliders);
        QFETCH(QString, meaning);
        TFAddNoiseDLG d;
        Pick(d.CBNoiseType, type);
        // Unlocked, the black slider keeps its own value; locked, it would follow white.
        d.CBlock->setChecked(false);
        // Model 2 sets the channel itself and greys the list, so the row's channel is not applied
        // there.
        if (type != 3)
            d.CBNoiseChannel->setCurrentIndex(channel);
        QSlider* s[] = {d.TBP, d.TBP1, d.TBP2, d.TBP3};
        for (int i = 0; i < 4; ++i)
            s[i]->setValue(sliders[i]);
        QVERIFY2(d.LMeaning->text().contains(meaning), qPrintable(d.LMeaning->text()));
        QTEST(d.LTotal->text(), "total");
    }

    void modelTwoForcesColourNoise()
    {
        TFAddNoiseDLG d;
        d.CBNoiseChannel->setCurrentIndex(3);
        Pick(d.CBNoiseType, 3);
        // Model 2 moves the channel from 3 to 1 and greys the list; switching back to impulsive
        // enables the list again.
        QCOMPARE(d.CBNoiseChannel->currentIndex(), 1);
        QVERIFY(!d.CBNoiseChannel->isEnabled());
        Pick(d.CBNoiseType, 2);
        QVERIFY(d.CBNoiseChannel->isEnabled());
    }

    void changingTheTypeOrTheLockMovesNoSlider()
    {
        TFAddNoiseDLG d;
        Pick(d.CBNoiseType, 3);
        d.CBlock->setChecked(false);
        d.TBP->setValue(30);
        d.TBP1->setValue(20);
        d.TBP2->setValue(30);
        d.TBP3->setValue(40);
        const Positions before = SlidersOf(d);
        QCOMPARE(Show(before), QStringLiteral("30 20 30 40"));
        for (int type : {0, 1, 2, 3}) {
            Pick(d.CBNoiseType, type);
            // The lock is toggled on every pass, so each type is checked with the lock both on and
            // off.
            d.CBlock->toggle();
            QCOMPARE(Show(SlidersOf(d)), Show(before));
        }
    }

    void switchingToImpulsiveLeavesTheBlackSlider()
    {
        TFAddNoiseDLG d;
        d.TBP->setValue(30);
        d.TBP1->setValue(10);
        // The black slider keeps its 10 even though the lock is on. Only the next move of TBP
        // brings black to the same value: 35.
        Pick(d.CBNoiseType, 2);  // the lock is on
        QCOMPARE(d.TBP1->value(), 10);
        d.TBP->setValue(35);
        QCOMPARE(d.TBP1->value(), 35);
    }

    void sliderCoupling_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<Positions>("start");
        QTest::addColumn<int>("moved");  // 0 for TBP, 1 to 3 for TBP1 to TBP3
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("byEdit");  // typed into the edit beside the slider
        QTest::addColumn<Positions>("result");

        // While locked, white and black stay equal, and their sum stays within 100: 50 + 50 fits,
        // while 60 makes both end at 40.
        QTest::newRow("impulsive, locked, white to 60: both end at 40")
            << 2 << true << Positions{0, 0, 0, 0} << 0 << 60 << false << Positions{40, 40, 0, 0};
        QTest::newRow("impulsive, locked, white to 50: both at 50")
            << 2 << true << Positions{0, 0, 0, 0} << 0 << 50 << false << Positions{50, 50, 0, 0};
        QTest::newRow("impulsive, locked, 60 typed into the white edit")
            << 2 << true << Positions{0, 0, 0, 0} << 0 << 60 << true << Positions{40, 40, 0, 0};
        // Unlocked, the slider that moved keeps its value, and the other drops so that the pair
        // sums to 100: black 50 pulls white from 70 to 50, and white 90 pushes black from 30 to
        // 10.
        QTest::newRow("impulsive, unlocked, black to 50 pulls white 70 down to 50")
            << 2 << false << Positions{70, 0, 0, 0} << 1 << 50 << false << Positions{50, 50, 0, 0};
        QTest::newRow("impulsive, unlocked, white to 90 pushes black 30 down to 10")
            << 2 << false << Positions{0, 30, 0, 0} << 0 << 90 << false << Positions{90, 10, 0, 0};
        // While locked, p1 sets the others: p2 takes p1 as long as that fits, and p3 takes what is
        // left of 100. So 40 gives 40, 40, 20, and 60 gives 60, 40, 0.
        QTest::newRow("model 2, locked, p1 from zero to 40: p2 40, p3 20")
            << 3 << true << Positions{0, 0, 0, 0} << 1 << 40 << false << Positions{0, 40, 40, 20};
        QTest::newRow("model 2, locked, p1 from zero to 60: p2 40, p3 0")
            << 3 << true << Positions{0, 0, 0, 0} << 1 << 60 << false << Positions{0, 60, 40, 0};
        QTest::newRow("model 2, locked, 40 typed into the p1 edit")
            << 3 << true << Positions{0, 0, 0, 0} << 1 << 40 << true << Positions{0, 40, 40, 20};
        // Unlocked, the slider that moved is capped by what the other two leave: 100 − 50 − 30 =
        // 20 for p3, and 100 − 50 − 20 = 30 for p2.
        QTest::newRow("model 2, unlocked, p3 to 40 with p1 50 and p2 30 drops to 20")
            << 3 << false << Positions{0, 50, 30, 0} << 3 << 40 << false << Positions{0, 50, 30, 20};
        QTest::newRow("model 2, unlocked, p2 to 70 with p1 50 and p3 20 drops to 30")
            << 3 << false << Positions{0, 50, 0, 20} << 2 << 70 << false << Positions{0, 50, 30, 20};
        QTest::newRow("model 2, p is free of the others")
            << 3 << false << Positions{0, 50, 30, 20} << 0 << 90 << false << Positions{90, 50, 30, 20};
        QTest::newRow("uniform couples nothing")
            << 0 << true << Positions{0, 0, 0, 0} << 0 << 80 << false << Positions{80, 0, 0, 0};
        // Typing 150 passes through 1 and 15, then the slider clamps 150 to 100, and the edit is
        // set to "100".
        QTest::newRow("a typed 150 is clamped by the slider and written back")
            << 0 << true << Positions{0, 0, 0, 0} << 0 << 150 << true << Positions{100, 0, 0, 0};
    }
    void sliderCoupling()
    {
        QFETCH(int, type);
        QFETCH(bool, locked);
        QFETCH(Positions, start);
        QFETCH(int, moved);
        QFETCH(int, to);
        QFETCH(bool, byEdit);
        QFETCH(Positions, result);

        TFAddNoiseDLG d;
        // The lock is cleared before the start positions are set, so the coupling cannot change
        // them; the next line confirms they hold.
        d.CBlock->setChecked(false);
        Pick(d.CBNoiseType, type);
        QSlider* sliders[] = {d.TBP, d.TBP1, d.TBP2, d.TBP3};
        TEditInt* edits[] = {d.EIP, d.EIP1, d.EIP2, d.EIP3};
        for (int i = 0; i < 4; ++i)
            sliders[i]->setValue(start[i]);
        QCOMPARE(Show(SlidersOf(d)), Show(start));
        // Setting the lock does not move any slider (see changingTheTypeOrTheLockMovesNoSlider),
        // so the start stays as it is.
        d.CBlock->setChecked(locked);

        if (byEdit)
            TypeOver(edits[moved], QString::number(to));
        else
            sliders[moved]->setValue(to);

        QCOMPARE(Show(SlidersOf(d)), Show(result));
        // Each edit must show its slider's final position, including the sliders moved by the
        // coupling.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(edits[i]->text(), QString::number(result[i]));
        // The sigma text follows TBP once it has moved, and shows its initial 10 until then.
        const bool tbpMoved = start[0] != 0 || result[0] != 0;
        QCOMPARE(d.ESigma->text(), tbpMoved ? QString::number(result[0]) : QStringLiteral("10"));
    }

    void colorNoise2Rules()
    {
        TFAddNoiseDLG d;
        // The channel count tells whether the sixth entry is present.
        const auto entries = [&] { return d.CBNoiseChannel->count(); };
        Pick(d.CBNoiseType, 1);  // no sixth entry to remove: no error
        QCOMPARE(entries(), 5);
        Pick(d.CBNoiseType, 0);
        QCOMPARE(entries(), 6);
        QCOMPARE(d.CBNoiseChannel->itemText(5), QStringLiteral("Color Noise 2"));
        Pick(d.CBNoiseType, 0);  // never twice
        QCOMPARE(entries(), 6);
        // Model 2 neither adds nor removes the entry; only uniform adds it, and only gaussian and
        // impulsive remove it.
        Pick(d.CBNoiseType, 3);  // left as it is
        QCOMPARE(entries(), 6);
        Pick(d.CBNoiseType, 2);
        QCOMPARE(entries(), 5);
        Pick(d.CBNoiseType, 0);
        Pick(d.CBNoiseType, 1);
        QCOMPARE(entries(), 5);
    }

    void removingTheChosenColorNoise2LeavesNoChannel()
    {
        TFAddNoiseDLG d;
        Pick(d.CBNoiseType, 0);
        // ColorNoise2 is the index of the sixth entry, which Settings passes as mode 5.
        d.CBNoiseChannel->setCurrentIndex(TFAddNoiseDLG::ColorNoise2);
        QCOMPARE(d.Settings().mode, 5);
        Pick(d.CBNoiseType, 2);
        // Removing the selected entry leaves no current item, so the index is -1 and Settings
        // passes mode -1.
        QCOMPARE(d.CBNoiseChannel->currentIndex(), -1);
        QCOMPARE(d.Settings().mode, -1);  // the noise operations change no pixel with it
    }

    void sigmaTextMovesTheSlider_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");

        // Sigma text is rounded half to even: 12.5 gives 12, the slider is already there, and the
        // text stays "12.5". 13.5 gives 14, which moves the slider, and the text is set to "14".
        QTest::newRow("12.5 rounds to the even 12: nothing moves") << 12 << "12.5" << 12 << "12.5";
        QTest::newRow("13.5 rounds to the even 14") << 12 << "13.5" << 14 << "14";
        QTest::newRow("12.6 rounds up") << 0 << "12.6" << 13 << "13";
        // Out-of-range values are clamped to the slider's range of 0 to 100, and the text then
        // shows the clamped value.
        QTest::newRow("a negative sigma puts the slider at 0") << 12 << "-3" << 0 << "0";
        QTest::newRow("a huge sigma puts it at 100") << 12 << "1e300" << 100 << "100";
    }
    void sigmaTextMovesTheSlider()
    {
        QFETCH(int, start);
        QFETCH(QString, pasted);
        TFAddNoiseDLG d;
        // Gaussian is the type whose sigma edit is shown and read.
        Pick(d.CBNoiseType, 1);
        d.TBP->setValue(start);
        d.ESigma->setText(pasted);
        QTEST(d.TBP->value(), "position");
        QTEST(d.ESigma->text(), "text");
    }

    void sigmaPassedAsTyped()
    {
        TFAddNoiseDLG d;
        Pick(d.CBNoiseType, 1);
        // With the slider never moved, sigma comes from the initial text "10".
        QCOMPARE(d.Settings().sigma, 10.0);  // the initial text, before the slider ever moved
        d.TBP->setValue(12);
        d.ESigma->setText(QStringLiteral("12.5"));
        QCOMPARE(d.Settings().sigma, 12.5);  // not divided by 100

        d.show();
        // Typing "150" passes through 1 and 15, then reaches 150, which is clamped to 100 and
        // written back, so sigma becomes 100.
        TypeOver(d.ESigma, QStringLiteral("150"));
        QCOMPARE(d.TBP->value(), 100);
        QCOMPARE(d.ESigma->text(), QStringLiteral("100"));
        QCOMPARE(d.Settings().sigma, 100.0);
    }

    void sigmaThatIsNotANumber()
    {
        TFAddNoiseDLG d;
        Pick(d.CBNoiseType, 1);
        d.TBP->setValue(20);
        QString message;
        // The handler must be armed first, because setText with text that is not a number opens a
        // modal message box and does not return until it is answered.
        AcknowledgeMessage(&message);
        d.ESigma->setText(QStringLiteral("abc"));
        QCOMPARE(message, QStringLiteral("\"abc\" is not a valid number for sigma."));
        QCOMPARE(d.TBP->value(), 20);
        // Settings will not form settings with such a sigma and throws std::runtime_error instead.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)d.Settings());
        // Numbers the engine cannot take count as no number either.
        for (const char* text : {"inf", "nan", "1e400"}) {
            AcknowledgeMessage(&message);
            d.ESigma->setText(QString::fromUtf8(text));
            QVERIFY2(!d.Sigma(), text);
            QCOMPARE(d.TBP->value(), 20);
        }
        // The text is set back to "abc", so the OK below meets a sigma that is not a number; that
        // setText opens a box of its own, which this handler answers.
        AcknowledgeMessage(&message);
        d.ESigma->setText(QStringLiteral("abc"));

        // OK reports it and keeps the dialog open.
        bool stayedOpen = false;
        // A zero-delay timer runs once exec below has started its event loop, so the clicks reach
        // a running dialog.
        QTimer::singleShot(0, [&] {
            message.clear();
            AcknowledgeMessage(&message);
            d.OKBtn->click();  // returns once the message is acknowledged
            // The dialog is still visible after OK, so OK did not accept it; reject then ends
            // exec.
            stayedOpen = d.isVisible();
            d.reject();
        });
        QCOMPARE(d.exec(), int(QDialog::Rejected));
        QVERIFY(stayedOpen);
        QCOMPARE(message, QStringLiteral("\"abc\" is not a valid number for sigma."));

        // Other noise types do not read sigma.
        Pick(d.CBNoiseType, 0);
        // With uniform noise, the invalid sigma text no longer blocks OK.
        QTimer::singleShot(0, [&] { d.OKBtn->click(); });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
    }

    void slidersArePassedAsFractions()
    {
        TFAddNoiseDLG d;
        Pick(d.CBNoiseType, 3);
        d.CBlock->setChecked(false);
        d.TBP->setValue(37);
        // The order matters: with p3 at 1 and p1 at 5, setting p2 to 100 is capped at 100 − 5 − 1
        // = 94.
        d.TBP3->setValue(1);
        d.TBP1->setValue(5);
        d.TBP2->setValue(100);
        const NoiseSettings s = d.Settings();
        QCOMPARE(s.type, 3);
        // Slider positions are passed as fractions: 37 becomes 0.37.
        QCOMPARE(s.p, 0.37);
        QCOMPARE(s.p1, 0.05);
        QCOMPARE(s.p2, 0.94);  // the coupling left p2 at 100 - 5 - 1
        QCOMPARE(s.p3, 0.01);
        // Mode 1 is the channel that model 2 forces.
        QCOMPARE(s.mode, 1);
    }
};

// QTEST_MAIN creates the application and runs every test slot. The .moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(FilterDialogsTest)
#include "FilterDialogsTest.moc"
