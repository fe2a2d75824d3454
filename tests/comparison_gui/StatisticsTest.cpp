// The statistics dialog: comparisons with documents and files as plain lines, TeX rows and
// spreadsheet rows, the target choice, files that cannot be compared, Escape, and saving.
#include "StatisticsFixture.h"

#include "Statistics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

using namespace vireo;
using namespace vireo::testing;

namespace {

// Expected lines: "{A}" stands for the reference's caption, "{DIR}" for the test's folder;
// a line ending in "*" only fixes its beginning.
void CompareLines(const QStringList& actual, QStringList expected, const QString& caption, const QString& folder)
{
    // Each placeholder is filled in before any comparison, so "{A} & {DIR}/grey138.png" becomes
    // the reference's caption, " & ", the folder's path and "/grey138.png".
    for (QString& line : expected)
        line.replace(QStringLiteral("{A}"), caption).replace(QStringLiteral("{DIR}"), folder);
    // Sizes are compared first so that the indexing below never goes past the end of `actual`.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // A trailing "*" is dropped and only the start is checked. For example, "SNR = 22.144199*"
        // accepts any line that begins with "SNR = 22.144199", so digits further along may differ.
        if (expected[i].endsWith(QLatin1Char('*')))
            QVERIFY2(actual[i].startsWith(expected[i].chopped(1)), qPrintable(actual[i]));
        else
            QCOMPARE(actual[i], expected[i]);
    }
}

} // namespace

// Runs the statistics dialog against a workbench that init() makes new for each test function and
// cleanup() takes down. Data-driven tests run once per row of their _data slot.
class StatisticsTest : public QObject {
    Q_OBJECT
private:
    // Made in init(), so every test gets a fresh folder holding grey128.png and grey138.png.
    std::unique_ptr<Workbench> wb;
    // Built by Start() from the main window and the reference. The dialog holds on to it, so it
    // must outlive the dialog.
    std::unique_ptr<TWorkbenchStatistics> context;
    std::unique_ptr<TFStatistics> dialog;
    // Owned by the workbench and not by the test. It is set again by Start() or by the test
    // itself.
    TMDIChild* reference = nullptr;

    // Opens grey128.png as the reference and grey138.png as a second document, then a
    // statistics dialog for the reference.
    void Start()
    {
        // grey138.png is opened after grey128.png and so becomes the active document. The next
        // line makes the reference active again before the dialog is built.
        reference = wb->Open(wb->Path("grey128.png"));
        wb->Open(wb->Path("grey138.png"));
        wb->main->MDIClient->setActiveSubWindow(reference->SubWindow());
        context = std::make_unique<TWorkbenchStatistics>(*wb->main, *reference);
        dialog = std::make_unique<TFStatistics>(*context, wb->main.get());
        dialog->show();
        // The Escape and activation tests need the dialog to be the window that takes keys, not
        // just a visible window.
        Activate(dialog.get());
    }
    // Makes a window the application's active one (not merely sharing its parent's activation).
    static void Activate(QWidget* window)
    {
        window->activateWindow();
        // Activation reaches the application asynchronously, so the comparison is polled until it
        // holds or times out.
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }
    // Buttons are found by object name, which is how the test tables name them.
    QPushButton* Button(const QString& name) { return dialog->findChild<QPushButton*>(name); }
    QStringList Lines() { return PaneLines(dialog->Memo1); }

private slots:
    void init()
    {
        // The workbench provides the folder that Path() and folder.path() refer to.
        wb = std::make_unique<Workbench>();
        WriteGrey(wb->Path("grey128.png"), 128);
        WriteGrey(wb->Path("grey138.png"), 138);
    }
    void cleanup()
    {
        // The dialog is reset first because its parent is the main window. Destroying the main
        // window first would delete the dialog under the unique_ptr. The context goes next, before
        // the workbench it refers to.
        dialog.reset();
        context.reset();
        wb.reset();
        // Undoes the German default set by numbersUseTheRegionalDecimalSeparator, so that later
        // tests get the system's decimal separator.
        QLocale::setDefault(QLocale::system());
    }

    void commandOpensAFreshModalDialogEachTime()
    {
        // Opens the documents by hand rather than through Start(), because the command itself has
        // to create the dialog.
        reference = wb->Open(wb->Path("grey128.png"));
        wb->Open(wb->Path("grey138.png"));
        wb->main->MDIClient->setActiveSubWindow(reference->SubWindow());
        QVERIFY(wb->main->ImageStatistics->isEnabled());

        struct Seen {
            QString title;
            bool active = false;
            bool modal = false;
            QSize size, minimum;
            QStringList targets;
            QString pane;
        };
        QList<Seen> seen;
        QPointer<TFStatistics> first;
        // Runs inside the dialog's modal loop. It records what the dialog shows, puts text in the
        // pane and closes the dialog, and closing lets trigger() return.
        const auto look = [&](TFStatistics* d) {
            // The result is recorded rather than asserted, so that a failure is reported after the
            // modal loop has ended.
            const bool active = QTest::qWaitFor([d] { return QApplication::activeWindow() == d; });
            QStringList targets;
            for (int i = 0; i < d->ComboBox1->count(); ++i)
                targets << d->ComboBox1->itemText(i);
            seen << Seen{d->windowTitle(), active, d->isModal(), d->size(), d->minimumSize(), targets, d->Memo1->toPlainText()};
            // The QPointer keeps only the first dialog, and it turns null once that dialog is
            // deleted.
            if (!first)
                first = d;
            d->Memo1->setPlainText(QStringLiteral("typed by hand"));
            d->BitBtn1->click();
        };
        // The handler has to be registered before trigger(), because trigger() blocks until the
        // modal dialog closes.
        WhenModal<TFStatistics>(look);
        wb->main->ImageStatistics->trigger();
        // A null pointer here means the first dialog was deleted when it closed, not just hidden.
        QVERIFY(!first);  // released when closed
        WhenModal<TFStatistics>(look);
        wb->main->ImageStatistics->trigger();

        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].title, QStringLiteral("Original Image: grey128.png"));
        QVERIFY(seen[0].active);
        QVERIFY(seen[0].modal);
        QCOMPARE(seen[0].size, QSize(500, 424));
        QCOMPARE(seen[0].minimum, QSize(480, 300));
        QCOMPARE(seen[0].targets, (QStringList{QStringLiteral("grey128.png"), QStringLiteral("grey138.png")}));
        // The second dialog's pane is empty even though the first was closed with "typed by hand"
        // in it, so nothing carries over from one dialog to the next.
        QCOMPARE(seen[1].pane, QString());
    }

    void controlsCarryTheirCaptionsAndHints()
    {
        Start();
        // Each tuple holds an object name, the expected caption (with its & mnemonic) and the
        // expected tool tip, where an empty tip means none.
        const QList<std::tuple<QString, QString, QString>> buttons = {
            {"BCompare", "Com&pare", ""},           {"Button2", "CompF", "Compare (Formatted)"},
            {"Button1", "Clea&r", ""},              {"BitBtn1", "&Close", ""},
            {"BitBtn2", "&F1", "Not Formatted"},    {"BitBtn3", "F2", "Formatted"},
            {"BitBtn5", "F3", "Formated (Excel)"},  {"BitBtn4", "Save", ""}};
        for (const auto& [name, caption, tip] : buttons) {
            QPushButton* b = Button(name);
            QVERIFY2(b, qPrintable(name));
            QCOMPARE(b->text(), caption);
            QCOMPARE(b->toolTip(), tip);
        }
        QCOMPARE(dialog->findChild<QGroupBox*>("GroupBox1")->title(), QStringLiteral("Target Image:"));
        QCOMPARE(dialog->findChild<QGroupBox*>("GroupBox2")->title(), QStringLiteral("Results:"));
        QVERIFY(dialog->ComboBox1->isEditable());
        QCOMPARE(dialog->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(dialog->ComboBox1->currentIndex(), 0);
    }

    void targetListFollowsTheDocumentsAndKeepsTheChoice()
    {
        Start();
        // Index 1 is grey138.png in the list Start() produces.
        dialog->ComboBox1->setCurrentIndex(1);
        // Away and back with the same documents (a message, a file dialog): the choice stands.
        Activate(wb->main.get());
        Activate(dialog.get());
        QCOMPARE(dialog->ComboBox1->currentText(), QStringLiteral("grey138.png"));

        // Another document: the list is made again in the frame's order, the active one first.
        Activate(wb->main.get());
        // A third document of a different grey is opened while the main window is active, so the
        // dialog sees it when it is activated again.
        WriteGrey(wb->Path("third.png"), 5);
        wb->Open(wb->Path("third.png"));
        Activate(dialog.get());
        QStringList targets;
        for (int i = 0; i < dialog->ComboBox1->count(); ++i)
            targets << dialog->ComboBox1->itemText(i);
        // third.png was the last one opened, so it is the active document and comes first. The
        // others follow in the frame's order.
        QCOMPARE(targets, (QStringList{"third.png", "grey128.png", "grey138.png"}));
        QCOMPARE(dialog->ComboBox1->currentIndex(), 0);
    }

    // In each row, `target` selects a document by its list index, and -1 means the button asks for
    // files, which are then answered with `files`.
    void comparisonOutputs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        const QString texHeader = QStringLiteral("NMSE & RMSE &  SNR & PSNR & NCD  \\\\ \\hline");
        // Comparing the reference with itself gives a zero error, so every error measure is 0 and
        // the two ratio measures are INF.
        QTest::newRow("Compare with itself: zeros and INF")
            << "BCompare" << 0 << QStringList()
            << QStringList{"{A} & {A}", "NMSE = 0", "MSE = 0", "RMSE = 0", "SNR = INF", "PSNR = INF", "NCD = 0", "MAE = 0"};
        QTest::newRow("CompF with itself: zeros and INF")
            << "Button2" << 0 << QStringList()
            << QStringList{"Original Image: grey128.png", texHeader,
                           "grey128.png:  &  0.000  &  0.000  &  INF  &  INF  &  0.000  \\\\ \\hline  "};
        // The grey levels differ by 10 at every pixel, which gives MSE 100, RMSE 10 and MAE 10.
        // The NMSE equals 100 divided by 128 squared (16384), which is 0.006103515625.
        QTest::newRow("Compare with the grey example: headed by both captions")
            << "BCompare" << 1 << QStringList()
            << QStringList{"{A} & {DIR}/grey138.png", "NMSE = 0.006103515625", "MSE = 100", "RMSE = 10",
                           "SNR = 22.144199*", "PSNR = 28.130803*", "NCD = 0.030723*", "MAE = 10"};
        // In the TeX row and the spreadsheet row, NMSE shows as 61.035, which is 0.006103515625
        // times 10000 rounded to three decimals. NCD shows as 30.724, about 1000 times 0.030723.
        QTest::newRow("CompF with the grey example: TeX header and row")
            << "Button2" << 1 << QStringList() << QStringList{"Original Image: grey128.png", texHeader, kGreyTeXRow};
        QTest::newRow("F1: a plain block headed by the file's full path")
            << "BitBtn2" << -1 << QStringList{"grey138.png"}
            << QStringList{"{A} & {DIR}/grey138.png", "NMSE = 0.006103515625", "MSE = 100", "RMSE = 10",
                           "SNR = 22.144199*", "PSNR = 28.130803*", "NCD = 0.030723*", "MAE = 10"};
        // The rows appear in the order the files were chosen, so grey138.png comes before
        // grey128.png.
        QTest::newRow("F2: TeX header and a row per file")
            << "BitBtn3" << -1 << QStringList{"grey138.png", "grey128.png"}
            << QStringList{"Original Image: grey128.png", texHeader, kGreyTeXRow,
                           "grey128.png:  &  0.000  &  0.000  &  INF  &  INF  &  0.000  \\\\ \\hline  "};
        QTest::newRow("F3: spreadsheet header and a row per file")
            << "BitBtn5" << -1 << QStringList{"grey138.png"}
            << QStringList{"Original Image: grey128.png", "NMSE;RMSE;SNR;PSNR;NCD",
                           "grey138.png;61.035;10.000;22.144;28.131;30.724"};
    }
    void comparisonOutputs()
    {
        QFETCH(QString, button);
        QFETCH(int, target);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        Start();
        // The target is chosen either in the combo box or through the file dialog, which is
        // answered ahead of the click because the click opens it modally.
        if (target >= 0)
            dialog->ComboBox1->setCurrentIndex(target);
        else
            ChooseFiles(wb->folder.path(), files);
        Button(button)->click();
        CompareLines(Lines(), expected, reference->Caption(), wb->folder.path());
        // The progress bar is back at zero once the comparison has finished.
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
    }

    // Off at first, so that the lines above stay as they were; ticked, each comparison gets one
    // line more (a TeX comment under a TeX row). 5 x 5 images hold no SSIM window.
    void perceptualLineWhenTicked_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        // The "*" keeps the match to the first digits of DE2000. The same line also checks that
        // SSIM reads NAN.
        const QString line = QStringLiteral("SSIM = NAN  DE2000 = 3.656802956*");
        QTest::newRow("Compare: under the plain block")
            << "BCompare" << 1 << QStringList()
            << QStringList{"{A} & {DIR}/grey138.png", "NMSE = 0.006103515625", "MSE = 100", "RMSE = 10",
                           "SNR = 22.144199*", "PSNR = 28.130803*", "NCD = 0.030723*", "MAE = 10", line};
        QTest::newRow("CompF: a TeX comment under the row")
            << "Button2" << 1 << QStringList()
            << QStringList{"Original Image: grey128.png", "NMSE & RMSE &  SNR & PSNR & NCD  \\\\ \\hline", kGreyTeXRow,
                           "% " + line};
        QTest::newRow("F3: under each file's row")
            << "BitBtn5" << -1 << QStringList{"grey138.png", "grey128.png"}
            << QStringList{"Original Image: grey128.png", "NMSE;RMSE;SNR;PSNR;NCD",
                           "grey138.png;61.035;10.000;22.144;28.131;30.724", line,
                           "grey128.png;0.000;0.000;INF;INF;0.000", "SSIM = NAN  DE2000 = 0"};
    }
    void perceptualLineWhenTicked()
    {
        QFETCH(QString, button);
        QFETCH(int, target);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        Start();
        // The box starts unticked, so the other output tests run with it off.
        QVERIFY(!dialog->CBPerceptual->isChecked());
        dialog->CBPerceptual->setChecked(true);
        if (target >= 0)
            dialog->ComboBox1->setCurrentIndex(target);
        else
            ChooseFiles(wb->folder.path(), files);
        Button(button)->click();
        CompareLines(Lines(), expected, reference->Caption(), wb->folder.path());
    }

    void cancelledFileDialogLeavesTheHeaders_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("expected");
        // F1 writes no header before asking for files, so a cancelled dialog leaves the pane
        // empty. F2 and F3 write their two header lines first.
        QTest::newRow("F1 writes nothing") << "BitBtn2" << QStringList();
        QTest::newRow("F2 writes the TeX header")
            << "BitBtn3"
            << QStringList{"Original Image: grey128.png", "NMSE & RMSE &  SNR & PSNR & NCD  \\\\ \\hline"};
        QTest::newRow("F3 writes the spreadsheet header")
            << "BitBtn5" << QStringList{"Original Image: grey128.png", "NMSE;RMSE;SNR;PSNR;NCD"};
    }
    void cancelledFileDialogLeavesTheHeaders()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, expected);
        Start();
        // Empty names make ChooseFiles reject the dialog. The folder is then never used.
        ChooseFiles({}, {});
        Button(button)->click();
        QCOMPARE(Lines(), expected);
    }

    void typedTargetMustNameADocument_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("lines");
        QTest::newRow("Compare: a name of no document does nothing") << "grey200.png" << "BCompare" << 0;
        QTest::newRow("CompF: a name of no document does nothing") << "grey200.png" << "Button2" << 0;
        // Three lines means the two TeX header lines plus the row for grey138.png.
        QTest::newRow("CompF: a typed document name compares with it") << "grey138.png" << "Button2" << 3;
    }
    void typedTargetMustNameADocument()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(int, lines);
        Start();
        dialog->ComboBox1->setCurrentIndex(0);
        // Selecting everything first lets the typed name replace the caption shown for index 0
        // instead of being appended to it.
        dialog->ComboBox1->lineEdit()->selectAll();
        QTest::keyClicks(dialog->ComboBox1->lineEdit(), typed);
        Button(button)->click();
        QCOMPARE(Lines().size(), lines);
        if (lines > 0)
            QCOMPARE(Lines().last(), kGreyTeXRow);
    }

    // A file of another size, a damaged file and a file gone before its turn get rows that
    // say so; the file after them still gets its own numbers.
    void filesThatCannotBeComparedGetRowsThatSaySo()
    {
        // It is 7 x 5 against the 5 x 5 reference, so it has a different size but the same grey.
        WriteGrey(wb->Path("big.png"), 138, 7, 5);
        WriteBytes(wb->Path("bad.png"), QByteArray("\x89PNG\r\n\x1a\n not really", 20));
        WriteGrey(wb->Path("gone.png"), 138);
        Start();
        QStringList messages;
        // The removal is done in the message box handler so that gone.png still exists when it is
        // chosen in the file dialog but is gone by the time its turn comes.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            messages << box->text();
            QFile::remove(wb->Path("gone.png"));  // removed while the first file is compared
            box->button(QMessageBox::Ok)->click();
        });
        ChooseFiles(wb->folder.path(), {"big.png", "bad.png", "gone.png", "grey138.png"});
        dialog->BitBtn5->click();
        QCOMPARE(messages, QStringList{"Wrong Image Sizes"});
        const QStringList lines = Lines();
        // The five lines are two header lines plus rows for big.png, bad.png and grey138.png, so
        // gone.png adds no line.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[2], QStringLiteral("big.png;Wrong Image Sizes"));
        // The damaged file's row has two fields, the file name and a message of some length. Only
        // the message's presence is checked, not its wording.
        QVERIFY2(lines[3].startsWith("bad.png;") && lines[3].split(';').size() == 2 && lines[3].size() > 10,
                 qPrintable(lines[3]));
        QCOMPARE(lines[4], QStringLiteral("grey138.png;61.035;10.000;22.144;28.131;30.724"));

        // A target document of another size: its block says so instead of numbers.
        TMDIChild* big = wb->Open(wb->Path("big.png"));
        wb->main->MDIClient->setActiveSubWindow(reference->SubWindow());
        dialog->Memo1->clear();
        // The target list is rebuilt by calling the activation handler directly, so that the newly
        // opened big.png appears in it.
        dialog->FormActivate();
        dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText(QStringLiteral("big.png")));
        // Answers the size warning that the comparison below raises.
        AnswerMessageBox(QMessageBox::Ok);
        dialog->BCompare->click();
        QCOMPARE(Lines(), (QStringList{reference->Caption() + " & " + big->Caption(), "Wrong Image Sizes"}));
    }

    void escapeAbandonsARunningComparisonAndOtherwiseCloses()
    {
        // A second file identical to grey138.png makes the run cover two files, so there is work
        // left after the first progress report.
        QFile::copy(wb->Path("grey138.png"), wb->Path("copy.png"));
        Start();
        bool pressed = false;
        // The flag makes Escape go in only once, at the first report that has a percentage above
        // zero.
        const auto hook = OnProgress(*wb->main, [&] {
            if (!pressed) {
                pressed = true;
                QTest::keyClick(dialog->Memo1, Qt::Key_Escape);
            }
        });
        QString message;
        // The message box's text is captured so the test can check that the run was abandoned.
        AnswerMessageBox(QMessageBox::Ok, &message);
        ChooseFiles(wb->folder.path(), {"grey138.png", "copy.png"});
        dialog->BitBtn2->click();
        QObject::disconnect(hook);
        QVERIFY(pressed);
        QCOMPARE(message, QStringLiteral("Esc pressed"));
        // Abandoning also drops the first file's output, which had been started when Escape went
        // in.
        QCOMPARE(Lines(), QStringList());  // neither the first file nor the second
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        // Escape during a run only stops the run. The Escape below, pressed with no run going,
        // closes the dialog.
        QVERIFY(dialog->isVisible());

        QTest::keyClick(dialog->Memo1, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    }

    void closeDuringAComparisonWaitsForItsEnd()
    {
        Start();
        dialog->ComboBox1->setCurrentIndex(1);
        bool closed = false;
        const auto hook = OnProgress(*wb->main, [&] {
            if (!closed) {
                closed = true;
                // Close is clicked in the middle of a run. The dialog stays visible until the run
                // ends, and the run still writes its row.
                dialog->BitBtn1->click();
                QVERIFY(dialog->isVisible());
            }
        });
        dialog->Button2->click();
        QObject::disconnect(hook);
        QVERIFY(closed);
        QCOMPARE(Lines().last(), kGreyTeXRow);
        QVERIFY(!dialog->isVisible());
    }

    void clearEmptiesThePane()
    {
        Start();
        dialog->ComboBox1->setCurrentIndex(1);
        dialog->Button2->click();
        QVERIFY(!Lines().isEmpty());
        dialog->Button1->click();
        QCOMPARE(dialog->Memo1->toPlainText(), QString());
    }

    void saveWritesEveryLineWithCrLf_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QByteArray>("file");
        // Every line, including the last, gets CR LF, so "a\nb" gives two line ends. A trailing
        // "\n" adds no line of its own beyond the empty line already in "a\n\n".
        QTest::newRow("an empty pane gives an empty file") << QString() << QByteArray();
        QTest::newRow("CR LF after every line, the last too") << "a\nb" << QByteArray("a\r\nb\r\n");
        QTest::newRow("a final line end starts no line of its own") << "a\n\n" << QByteArray("a\r\n\r\n");
        QTest::newRow("the locale's encoding (UTF-8 here), no byte-order mark")
            << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9\r\n");
    }
    void saveWritesEveryLineWithCrLf()
    {
        QFETCH(QString, pane);
        QFETCH(QByteArray, file);
        Start();
        // The existing file is there to make the save dialog ask whether to overwrite it. The Yes
        // answer below replaces its contents.
        WriteBytes(wb->Path("results.txt"), "older results that must go");
        dialog->Memo1->setPlainText(pane);
        QString question;
        AnswerMessageBox(QMessageBox::Yes, &question);
        // The name is given without an extension, and the file checked is results.txt.
        ChooseSaveFile(wb->folder.path(), QStringLiteral("results"));  // the extension comes by default
        dialog->BitBtn4->click();
        QVERIFY2(question.contains("already exists"), qPrintable(question));
        QCOMPARE(ReadBytes(wb->Path("results.txt")), file);
    }

    void encodingFollowsTheLocaleCodeset_data()
    {
        QTest::addColumn<QByteArray>("codeset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Each row turns a codeset name into an encoder and checks the bytes of one encoded line
        // against the bytes given.
        QTest::newRow("a Latin-1 locale writes one byte per letter")
            << QByteArray("ISO-8859-1") << QStringLiteral("caf\u00e9") << QByteArray("caf\xe9");
        QTest::newRow("a letter the code page lacks becomes ?")
            << QByteArray("ISO-8859-1") << QStringLiteral("\u0142\u00f3d\u017a") << QByteArray("?\xf3" "d?");
        QTest::newRow("a Central European code page has it")
            << QByteArray("CP1250") << QStringLiteral("\u0142\u00f3d\u017a") << QByteArray("\xb3\xf3" "d\x9f");
        QTest::newRow("a UTF-8 locale writes UTF-8")
            << QByteArray("UTF-8") << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9");
        QTest::newRow("the ASCII-only C locale writes UTF-8")
            << QByteArray("ANSI_X3.4-1968") << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9");
    }
    void encodingFollowsTheLocaleCodeset()
    {
        QFETCH(QByteArray, codeset);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QStringEncoder encoder = EncoderForCodeset(codeset.constData());
        // This is qualified with vireo:: because the fixture's PaneLines, which reads a
        // QPlainTextEdit, is also in scope. This one encodes text into lines.
        const TTextLines lines = vireo::PaneLines(text, encoder);
        QCOMPARE(lines.size(), std::size_t(1));
        // The encoded line holds no line end. CR LF is added only when saving.
        QCOMPARE(QByteArray::fromStdString(lines[0]), bytes);
    }

    void numbersUseTheRegionalDecimalSeparator()
    {
        // A German default locale makes the dialog use a comma as the decimal separator. cleanup()
        // puts the system locale back.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Start();
        ChooseFiles(wb->folder.path(), {"grey138.png"});
        dialog->BitBtn5->click();
        // Compare appends to the pane after F3's output instead of clearing it.
        dialog->ComboBox1->setCurrentIndex(1);
        dialog->BCompare->click();
        const QStringList lines = Lines();
        // That is F3's three lines (two headers and one row) followed by Compare's eight-line
        // plain block.
        QCOMPARE(lines.size(), 3 + 8);
        QCOMPARE(lines[2], QStringLiteral("grey138.png;61,035;10,000;22,144;28,131;30,724"));
        // Index 4 is the NMSE line, which comes after the three F3 lines and the block's caption
        // line.
        QCOMPARE(lines[4], QStringLiteral("NMSE = 0,006103515625"));
    }
};

// Creates the application object that QtTest needs for widgets and runs the private slots, with
// init() and cleanup() around each test function.
QTEST_MAIN(StatisticsTest)
#include "StatisticsTest.moc"
