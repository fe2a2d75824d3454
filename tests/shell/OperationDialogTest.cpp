// The parameter dialog made from a declared operation, and the commands whose rows name one.
#include "ShellFixture.h"

#include "ActionTable.h"
#include "ImageOps.h"
#include "NormNames.h"
#include "OperationDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

using namespace vireo;
using namespace vireo::testing;

// Each private slot is run as one test case by the runner that QTEST_MAIN builds at the end of the
// file.
class OperationDialogTest : public QObject {
    Q_OBJECT
private:
    // The name must be a declared operation, because the pointer that FindOperation returns is
    // dereferenced without a check.
    static const ops::Operation& Op(const char* name) { return *ops::FindOperation(name); }

private slots:
    void rowsFollowTheDeclaration()
    {
        // The QSize is the image's size, and the size rows start from it: 451 by 300 here.
        TOperationDialog resample(Op("resample"), "Resample", {}, QSize(451, 300));
        auto* width = resample.findChild<QSpinBox*>("sizeWidth");
        auto* height = resample.findChild<QSpinBox*>("sizeHeight");
        auto* filter = resample.findChild<QComboBox*>("filter");
        QVERIFY(width && height && filter);
        QCOMPARE(width->value(), 451);  // the image's own size first
        QCOMPARE(height->value(), 300);
        // The filter row lists every entry of ResampleFilterNames and starts at "None".
        QCOMPARE(filter->count(), int(ResampleFilterNames.size()));
        QCOMPARE(filter->currentText(), QStringLiteral("None"));
        width->setValue(100);
        height->setValue(50);
        filter->setCurrentText(QStringLiteral("Lanczos3"));
        // Values reads the widgets back. The two spin boxes become the one "size" list {100, 50},
        // and the chosen filter name becomes the enum's integer.
        const ops::Arguments args = resample.Values();
        QCOMPARE(args.Integers("size"), (std::vector<int>{100, 50}));
        QCOMPARE(args.Int("filter"), int(ResampleFilter::Lanczos3));
        QVERIFY(!resample.findChild<QWidget*>("rect"));  // the selection stands for it

        TOperationDialog edges(Op("edges"), "Edges", {}, QSize(10, 10));
        // For edges, the declared defaults are hysteresis on, a window of 7 with a minimum of 3,
        // and smoothing of 0.9.
        QVERIFY(edges.findChild<QCheckBox*>("hysteresis")->isChecked());
        auto* window = edges.findChild<QSpinBox*>("window");
        QCOMPARE(window->value(), 7);
        QCOMPARE(window->minimum(), 3);
        QCOMPARE(edges.findChild<QDoubleSpinBox*>("smoothing")->value(), 0.9);

        // A number with named values is a list of the names, and gives the number back.
        TOperationDialog ddf(Op("ddf"), "DDF", {}, QSize(10, 10));
        auto* norm = ddf.findChild<QComboBox*>("norm");
        QVERIFY(norm);
        QCOMPARE(norm->count(), int(NormNames.size()));
        QCOMPARE(norm->currentText(), QString::fromUtf8(NormNames[0]));
        // Picking the name at index 4 must give back the number 4, so a name's position in
        // NormNames is its value.
        norm->setCurrentText(QString::fromUtf8(NormNames[4]));
        QCOMPARE(ddf.Values().Int("norm"), 4);
    }

    void aRefusedValueKeepsTheDialogOpenWithTheReason()
    {
        // A size of 4 is refused and 5 is accepted. Between the two, the dialog stays visible and
        // its result stays Rejected.
        TOperationDialog morph(Op("morph"), "Morph", {}, QSize(10, 10));
        morph.findChild<QSpinBox*>("size")->setValue(4);
        QStringList texts;
        // Set up before the click that raises the box: the next message box is answered with Ok
        // and its text is collected into texts.
        AnswerMessageBoxes({QMessageBox::Ok}, &texts);
        // Shown so that isVisible can tell whether the refusal left it open.
        morph.show();
        morph.findChild<QPushButton*>("OKBtn")->click();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.front().contains("odd"), qPrintable(texts.front()));
        QVERIFY(morph.isVisible());
        QCOMPARE(morph.result(), int(QDialog::Rejected));
        morph.findChild<QSpinBox*>("size")->setValue(5);
        morph.findChild<QPushButton*>("OKBtn")->click();
        QCOMPARE(morph.result(), int(QDialog::Accepted));
        // Offered again next time.
        TOperationDialog again(Op("morph"), "Morph", {}, QSize(10, 10));
        // A fresh dialog for the same operation starts from the value last accepted.
        QCOMPARE(again.findChild<QSpinBox*>("size")->value(), 5);
    }

    void rowsNameDeclaredOperationsThatGiveAnImage()
    {
        int rows = 0;
        // Rows without an operation are skipped. Every other row must name a declared operation
        // that outputs an image, with no separate command and with an undo caption.
        for (const ActionRow& row : ActionRows()) {
            if (!row.operation)
                continue;
            ++rows;
            const ops::Operation* op = ops::FindOperation(row.operation);
            QVERIFY2(op, row.name);
            QVERIFY2(op->output == ops::Output::Image, row.name);
            QVERIFY2(!row.command, row.name);
            QVERIFY2(row.undoCaption, row.name);
            if (row.arguments) {
                std::vector<std::string> words;
                // The arguments are split on spaces with empty pieces dropped, so doubled spaces
                // give no empty words.
                for (const QString& w : QString::fromUtf8(row.arguments).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    words.push_back(w.toStdString());
                ops::Arguments args = ops::ArgumentsFromWords(*op, words);
                ops::Validate(*op, args);  // throws for a row whose arguments do not fit
            }
        }
        // At least four rows must name an operation, so the loop cannot pass by checking nothing.
        QVERIFY(rows >= 4);
    }

    void aDeclaredCommandWorksAlongTheSelectionsShape()
    {
        Workbench wb;
        TMDIChild* doc = wb.Open(DataFile("chelsea.png"));
        QVERIFY(doc);
        const Bitmap original = doc->ImageEnView1->IEBitmap();
        const Selection ellipse = Selection::Ellipse(20, 30, 200, 150);
        doc->ImageEnView1->SetSelection(ellipse);
        wb.main->ColorsNegative1->trigger();
        // The command finishes later, so the test waits up to 20 seconds for OperationRunning to
        // turn false before comparing.
        QTRY_VERIFY_WITH_TIMEOUT(!wb.main->OperationRunning(), 20000);
        Bitmap expected = original;
        // The expected result applies Negative to a copy with the same ellipse, so only the pixels
        // inside the ellipse may change.
        imageops::Negative(expected, &ellipse);
        QVERIFY(doc->ImageEnView1->IEBitmap() == expected);
        // The undo entry is captioned "Negative", and the hint panel names the document's file.
        QCOMPARE(doc->Proc->UndoEntries.NewestCaption(), std::string("Negative"));
        QCOMPARE(wb.main->StatusText(TMainForm::HintPanel), QStringLiteral("Negative applied to chelsea.png"));
        wb.main->EditUndo->trigger();
        // Undo must bring back the original bitmap exactly.
        QVERIFY(doc->ImageEnView1->IEBitmap() == original);
    }
};

QTEST_MAIN(OperationDialogTest)
#include "OperationDialogTest.moc"
