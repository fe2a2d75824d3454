// The batch statistics dialog: folder, file list and mask; spreadsheet and TeX batches over a
// folder with files that cannot be compared; bold rows; the abort request from every place
// that can make it; the buttons and the clean-up around a batch.
#include "StatisticsFixture.h"

#include "AbortRequest.h"
#include "Statistics2.h"

#include <QCheckBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolBar>
#include <QToolButton>

using namespace vireo;
using namespace vireo::testing;

namespace {

// The second header line of a TeX batch; backslashes are doubled because this is an ordinary
// string literal, unlike the raw strings in the non-GUI tests.
const QString kTeXHeader2 = QStringLiteral(
    "% NMSE $[10^{-3}]$ & RMSE &  SNR [dB] & PSNR [dB] & MAE & NCD $[10^{-4}]$ & NCD$_{LAB}$ $[10^{-4}]$ \\\\ \\hline");

// The texts of the list's items in the order the list shows them.
QStringList Items(const QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

class Statistics2Test : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;
    // Built from the main window and the reference document and handed to the dialog, so cleanup
    // destroys the dialog first, then this, then the workbench.
    std::unique_ptr<TWorkbenchStatistics> context;
    std::unique_ptr<TFStatistics2> dialog;
    TMDIChild* reference = nullptr;
    // The batch folder is a subfolder of the workbench folder, so the reference grey128.png is
    // never among the batch files.
    QString batch;  // the folder of the batch

    // The reference grey128.png, and a batch dialog for it showing the batch folder.
    void Start(int referenceGrey = 128)
    {
        // Reference grey is a parameter so a test can use a reference that makes the measures
        // fail. A failing QVERIFY returns from this helper only, not from the calling test.
        WriteGrey(wb->Path("grey128.png"), referenceGrey);
        reference = wb->Open(wb->Path("grey128.png"));
        context = std::make_unique<TWorkbenchStatistics>(*wb->main, *reference);
        dialog = std::make_unique<TFStatistics2>(*context, wb->main.get());
        dialog->dlbDirectories->SetDirectory(batch);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // A folder of `count` 5 x 5 grey images, a.png, b.png, ..., of grey 130, 131, ...
    void FillBatch(int count)
    {
        // Letters give names that sort in the order of writing; file i has grey 130 + i.
        for (int i = 0; i < count; ++i)
            WriteGrey(batch + "/" + QChar('a' + i) + ".png", 130 + i);
    }
    QStringList Lines() { return PaneLines(dialog->Memo1); }
    QString Status() { return wb->main->StatusText(0); }

private slots:
    void init()
    {
        wb = std::make_unique<Workbench>();
        batch = wb->Path("batch");
        QDir().mkpath(batch);
        // The abort flag is shared by every batch and lasts from one test to the next, so it is
        // cleared before each test starts.
        BatchAbortRequest() = false;
    }
    void cleanup()
    {
        dialog.reset();
        context.reset();
        wb.reset();
        // Restores the default QLocale for the next test function.
        QLocale::setDefault(QLocale::system());
    }

    void commandOpensTheBatchDialogForTheActiveDocument()
    {
        WriteGrey(wb->Path("grey128.png"), 128);
        WriteGrey(wb->Path("other.png"), 128);
        wb->Open(wb->Path("other.png"));
        // grey128.png is opened last so it is the active document the dialog is made for.
        wb->Open(wb->Path("grey128.png"));
        QAction* action = wb->main->ImageStatistics2;
        QCOMPARE(action->text(), QStringLiteral("Statistics &batch"));
        QCOMPARE(action->statusTip(),
                 QStringLiteral("Compare images using image statistics (RMSE, NMSE SNR, PSNR, NCD) - batch"));
        QVERIFY(action->isEnabled());

        QString title, folder;
        QStringList files, hints;
        bool modal = false, minimise = true, maximise = false;
        QSize size, minimum;
        QString boldText, mask;
        bool bold = true;
        // The dialog is modal, so its state is read inside the callback; by the time trigger()
        // returns it has been closed and released.
        WhenModal<TFStatistics2>([&](TFStatistics2* d) {
            title = d->windowTitle();
            modal = d->isModal();
            minimise = d->windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
            maximise = d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
            size = d->size();
            minimum = d->minimumSize();
            folder = d->dlbDirectories->Directory();
            files = Items(d->flbFiles);
            for (const char* name : {"CompareButton1", "TBTeXFormated", "SaveToFileTB", "Cleartb", "tbAbort", "CloseFormTB"}) {
                const QToolButton* b = d->findChild<QToolButton*>(name);
                hints << b->toolTip();
                // Each says in words what its picture means, and the whole bar fits the dialog.
                if (b->text().isEmpty() || b->toolButtonStyle() != Qt::ToolButtonTextBesideIcon || !b->isVisible())
                    hints << QStringLiteral("no text beside ") + name;
            }
            boldText = d->CBBold->isVisible() ? d->CBBold->text() : QString();
            bold = d->CBBold->isChecked();
            mask = d->edtFileMask->text();
            // Closing from inside the callback ends the modal loop, which lets trigger() return.
            d->CloseFormTB->click();
        });
        action->trigger();
        QCOMPARE(title, QStringLiteral("Original Image: grey128.png"));
        QVERIFY(modal);
        QVERIFY(!minimise);
        QVERIFY(maximise);
        QCOMPARE(size, QSize(722, 414));
        QCOMPARE(minimum, QSize(480, 300));
        QCOMPARE(folder, wb->folder.path());  // the current folder at start
        QCOMPARE(mask, QStringLiteral("*.png"));
        // Only files in the current folder that match *.png are listed, here the two written
        // above.
        QCOMPARE(files, (QStringList{"grey128.png", "other.png"}));
        QCOMPARE(hints, (QStringList{"Compare", "Compare TeX Formated", "Save Results", "Clear Results", "Abort", "Close"}));
        QCOMPARE(boldText, QStringLiteral("TeX &Bold"));
        QVERIFY(!bold);
        QVERIFY(!wb->main->findChild<TFStatistics2*>());  // released when closed
    }

    void fileListShowsTheFolderFilesTheMaskNames_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("files");
        // Matching ignores case (B.PNG matches *.png) and includes hidden files; the order puts
        // the dot and upper case before lower case.
        QTest::newRow("one pattern, in name order, hidden files too")
            << "*.png" << QStringList{".hidden.png", "B.PNG", "a.png", "c.png"};
        QTest::newRow("several patterns separated by ;")
            << "*.bmp;c.*" << QStringList{"c.png", "d.bmp"};
        QTest::newRow("an empty mask names every file")
            << "" << QStringList{".hidden.png", "B.PNG", "a.png", "c.png", "d.bmp", "notes.txt"};
    }
    void fileListShowsTheFolderFilesTheMaskNames()
    {
        QFETCH(QString, mask);
        QFETCH(QStringList, files);
        for (const char* name : {"a.png", "B.PNG", "c.png", ".hidden.png", "d.bmp", "notes.txt"})
            WriteBytes(batch + "/" + name, "x");
        QDir().mkpath(batch + "/folder.png");  // folders are not files
        Start();
        dialog->edtFileMask->clear();
        // The mask is typed key by key, so the list must follow each edit of the field.
        QTest::keyClicks(dialog->edtFileMask, mask);
        QCOMPARE(Items(dialog->flbFiles), files);
    }

    void choosingAFolderInTheTreeShowsItsFiles()
    {
        QDir().mkpath(batch + "/sub");
        WriteGrey(batch + "/sub/inner.png", 138);
        WriteGrey(batch + "/outer.png", 138);
        Start();
        QCOMPARE(Items(dialog->flbFiles), QStringList{"outer.png"});
        auto* model = qobject_cast<QFileSystemModel*>(dialog->dlbDirectories->model());
        // Choosing the subfolder in the tree must update both the directory the dialog reports and
        // the file list.
        dialog->dlbDirectories->setCurrentIndex(model->index(batch + "/sub"));
        QCOMPARE(dialog->dlbDirectories->Directory(), batch + "/sub");
        QCOMPARE(Items(dialog->flbFiles), QStringList{"inner.png"});

        dialog->CompareButton1->click();  // the batch searches the chosen folder
        // The first two lines are the header; inner.png is grey 138 against 128, so its row holds
        // the grey example's values.
        QCOMPARE(Lines().mid(2), QStringList{"inner.png;61.035;10.000;22.144;28.131;10.000;30.724;30.724"});
    }

    // The reference's own file, the grey example, a file of another size, a damaged file,
    // a hidden file and files the mask does not name, in name order.
    void batchWritesARowPerFile_data()
    {
        QTest::addColumn<bool>("tex");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("summary");
        // With *.png the batch finds .copy.png and grey138.png (measured), big.png (another size)
        // and bad.png (unreadable), but not other.bmp.
        const QString fourFiles = "4 files compared: 2 measured, 1 skipped (another size than the reference), 1 could "
                                  "not be read.";
        // A trailing * in an expected line means only the prefix is fixed; the reader's message
        // follows.
        QTest::newRow("spreadsheet rows")
            << false << false << "*.png"
            << QStringList{"Original Image: grey128.png", "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab",
                           ".copy.png;0.000;0.000;INF;INF;0.000;0.000;0.000",
                           "bad.png;*",
                           "big.png;Wrong Image Sizes",
                           "grey138.png;61.035;10.000;22.144;28.131;10.000;30.724;30.724"}
            << fourFiles;
        QTest::newRow("TeX rows")
            << true << false << "*.png"
            << QStringList{"% Original Image: grey128.png", kTeXHeader2,
                           ".copy.png:  &  0.000  &  0.000  &  INF  &  INF  &  0.000  &  0.000  &  0.000  \\\\ \\hline  ",
                           "% bad.png: *",
                           "% big.png: Wrong Image Sizes",
                           "grey138.png:  &  61.035  &  10.000  &  22.144  &  28.131  &  10.000  &  30.724  &  30.724  \\\\ \\hline  "}
            << fourFiles;
        // grey1*.png matches grey138.png alone, so the summary uses the singular "file".
        QTest::newRow("TeX rows in bold")
            << true << true << "grey1*.png"
            << QStringList{"% Original Image: grey128.png", kTeXHeader2,
                           "{\\bf grey138.png:}  &  {\\bf 61.035}  &  {\\bf 10.000}  &  {\\bf 22.144}  &  {\\bf 28.131}  &  "
                           "{\\bf 10.000}  &  {\\bf 30.724}  &  {\\bf 30.724}  \\\\ \\hline  "}
            << "1 file compared: 1 measured, 0 skipped (another size than the reference), 0 could not be read.";
        // The space after the semicolon must not stop *.bmp from matching other.bmp.
        QTest::newRow("a mask of several patterns names the files of each, as the file list shows them")
            << false << false << "*.png; *.bmp"
            << QStringList{"Original Image: grey128.png", "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab",
                           ".copy.png;0.000;0.000;INF;INF;0.000;0.000;0.000",
                           "bad.png;*",
                           "big.png;Wrong Image Sizes",
                           "grey138.png;61.035;10.000;22.144;28.131;10.000;30.724;30.724",
                           "other.bmp;61.035;10.000;22.144;28.131;10.000;30.724;30.724"}
            << "5 files compared: 3 measured, 1 skipped (another size than the reference), 1 could not be read.";
        QTest::newRow("nothing matches") << false << false << "*.gif"
                                         << QStringList{"Original Image: grey128.png", "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab"}
                                         << "No file matches the mask in this folder.";
    }
    void batchWritesARowPerFile()
    {
        QFETCH(bool, tex);
        QFETCH(bool, bold);
        QFETCH(QString, mask);
        QFETCH(QStringList, expected);
        QFETCH(QString, summary);
        // The same grey as the reference, so its row holds zeros and INF.
        WriteGrey(batch + "/.copy.png", 128);
        WriteGrey(batch + "/grey138.png", 138);
        WriteGrey(batch + "/big.png", 138, 5, 6);
        // Sixteen bytes that the image reader rejects, which gives the could-not-be-read case.
        WriteBytes(batch + "/bad.png", QByteArray("\x89PNG\r\n\x1a\n broken", 16));
        WriteGrey(batch + "/other.bmp", 138);
        Start();
        dialog->edtFileMask->setText(mask);
        dialog->CBBold->setChecked(bold);
        QStringList messages;
        // Two Ok answers are queued in case message boxes appear; the check further down requires
        // that none did.
        AnswerMessageBoxes({QMessageBox::Ok, QMessageBox::Ok}, &messages);
        (tex ? dialog->TBTeXFormated : dialog->CompareButton1)->click();
        // Answers not used are deleted so they cannot answer boxes in a later test.
        qDeleteAll(PendingAnswers().children());

        const QStringList lines = Lines();
        QCOMPARE(lines.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (expected[i].endsWith('*'))
                QVERIFY2(lines[i].startsWith(expected[i].chopped(1)) && lines[i].size() > expected[i].size() + 4,
                         qPrintable(lines[i]));
            else
                QCOMPARE(lines[i], expected[i]);
        }
        // The file of another size is said in its row and counted in the summary; no message box
        // stops the batch for it.
        QCOMPARE(messages, QStringList());
        QCOMPARE(dialog->LSummary->text(), summary);
        QCOMPARE(Status(), QStringLiteral("Statistics batch: ") + summary);
        // After the batch the progress bar is back at 0 and Compare is enabled again.
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        QVERIFY(dialog->CompareButton1->isEnabled());
    }

    void boldIsReadBeforeEachRow()
    {
        FillBatch(4);
        Start();
        // The bold box is ticked while the third of four files is in progress, so the rows of
        // c.png and d.png are bold and those of a.png and b.png are not.
        const auto hook = OnProgress(*wb->main, [&] {
            if (Status().contains("file 3 of 4"))
                dialog->CBBold->setChecked(true);
        });
        dialog->TBTeXFormated->click();
        // Disconnected so the hook cannot run during later steps.
        QObject::disconnect(hook);
        const QStringList rows = Lines().mid(2);
        QCOMPARE(rows.size(), 4);
        QVERIFY(rows[0].startsWith("a.png:  &  "));
        QVERIFY(rows[1].startsWith("b.png:  &  "));
        QVERIFY(rows[2].startsWith("{\\bf c.png:}  &  {\\bf "));
        QVERIFY(rows[3].startsWith("{\\bf d.png:}  &  {\\bf "));
    }

    void abortRequestStopsTheBatchBeforeTheNextFile_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("message");
        const QList<int> escape{Qt::Key_Escape};
        // Three rows: the request is made while c.png, the third file, is in progress, and the
        // batch stops before the fourth.
        QTest::newRow("Escape in the result pane") << "Memo1" << escape << 3 << "";
        QTest::newRow("Escape in the file list") << "flbFiles" << escape << 3 << "";
        QTest::newRow("Escape in the folder tree") << "dlbDirectories" << escape << 3 << "";
        QTest::newRow("Escape in the dialog itself") << "dialog" << escape << 3 << "";
        QTest::newRow("the Abort button") << "tbAbort" << QList<int>() << 3 << "";
        QTest::newRow("Escape in the document's view") << "view" << escape << 3 << "";
        // Escape in the document window also abandons the current comparison, so only two rows
        // remain and a message box says why.
        QTest::newRow("Escape in the document window also abandons its comparison")
            << "document" << escape << 2 << "Esc pressed";
        // A second key in the same widget withdraws the request, so all six files are measured.
        QTest::newRow("Escape then another key in the same place: the batch goes on")
            << "Memo1" << QList<int>{Qt::Key_Escape, Qt::Key_Right} << 6 << "";
    }
    void abortRequestStopsTheBatchBeforeTheNextFile()
    {
        QFETCH(QString, where);
        QFETCH(QList<int>, keys);
        QFETCH(int, rows);
        QFETCH(QString, message);
        FillBatch(6);
        Start();
        // The named cases are found by object name among the dialog's children.
        QWidget* target = where == "dialog"     ? static_cast<QWidget*>(dialog.get())
                          : where == "view"     ? reference->ImageEnView1
                          : where == "document" ? reference
                                                : dialog->findChild<QWidget*>(where);
        QVERIFY(target);
        QString seenStatus;
        bool buttonsDisabled = false, abortEnabled = false;
        bool done = false;
        const auto hook = OnProgress(*wb->main, [&] {
            // The done flag makes the action run on the first progress report for the third file
            // only.
            if (done || !Status().contains("file 3 of"))
                return;
            done = true;
            seenStatus = Status();
            // While a batch runs, Compare, Compare TeX and Save are disabled, and Abort and Clear
            // stay enabled.
            buttonsDisabled = !dialog->CompareButton1->isEnabled() && !dialog->TBTeXFormated->isEnabled() &&
                              !dialog->SaveToFileTB->isEnabled();
            abortEnabled = dialog->tbAbort->isEnabled() && dialog->Cleartb->isEnabled();
            // A case without keys clicks Abort instead.
            if (keys.isEmpty())
                dialog->tbAbort->click();
            for (int key : keys)
                QTest::keyClick(target, Qt::Key(key));
        });
        QString shown;
        // A message box is answered only in the case that expects one; shown stays empty
        // otherwise.
        if (!message.isEmpty())
            AnswerMessageBox(QMessageBox::Ok, &shown);
        dialog->CompareButton1->click();
        QObject::disconnect(hook);

        QVERIFY(done);
        QCOMPARE(seenStatus, QStringLiteral("Statistics batch: file 3 of 6 (c.png)"));
        QVERIFY(buttonsDisabled);
        QVERIFY(abortEnabled);
        QCOMPARE(shown, message);
        QCOMPARE(Lines().size(), 2 + rows);
        // Cleaned up: buttons back, progress and status cleared, no request left over.
        QVERIFY(dialog->CompareButton1->isEnabled() && dialog->TBTeXFormated->isEnabled() &&
                dialog->SaveToFileTB->isEnabled());
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        // A stopped batch reports how many files it got through; a complete one gives the normal
        // summary.
        QCOMPARE(Status(), rows < 6 ? QStringLiteral("Statistics batch: Stopped after %1 files of 6: %1 measured, 0 skipped "
                                                     "(another size than the reference), 0 could not be read.")
                                          .arg(rows)
                                    : QStringLiteral("Statistics batch: 6 files compared: 6 measured, 0 skipped (another "
                                                     "size than the reference), 0 could not be read."));
        // The flag is cleared once the batch ends, so no request carries over.
        QVERIFY(!BatchAbortRequest());

        // A later batch starts normally.
        dialog->Cleartb->click();
        // Cleared and run again, the batch must measure all six files.
        dialog->CompareButton1->click();
        QCOMPARE(Lines().size(), 2 + 6);

        // With nothing running, Escape closes the dialog, wherever the focus is.
        QTest::keyClick(target == reference || target == reference->ImageEnView1 ? dialog.get() : target, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    }

    void anErrorEndsTheBatchAndCleansUp()
    {
        FillBatch(3);
        // With an all-black reference the measures fail with a division by zero; the message box
        // shows the error and the batch ends with only the header.
        Start(0);  // an all-black reference has no colour to measure against
        QString error;
        AnswerMessageBox(QMessageBox::Ok, &error);
        dialog->CompareButton1->click();
        QCOMPARE(error, QStringLiteral("Floating point division by zero"));
        QCOMPARE(Lines().size(), 2);
        QVERIFY(dialog->CompareButton1->isEnabled() && dialog->SaveToFileTB->isEnabled());
        QCOMPARE(wb->main->ProgressBar1->value(), 0);
        // The summary still says how far the batch got: no file finished.
        QCOMPARE(dialog->LSummary->text(), QStringLiteral("Stopped after 0 files of 3: 0 measured, 0 skipped (another size "
                                                          "than the reference), 0 could not be read."));
    }

    void closeDuringABatchStopsItAndThenCloses()
    {
        FillBatch(5);
        Start();
        bool clicked = false, stillOpen = false;
        const auto hook = OnProgress(*wb->main, [&] {
            if (!clicked && Status().contains("file 2 of")) {
                clicked = true;
                // Close is clicked while the second file is in progress; the dialog must stay open
                // until the batch has stopped.
                dialog->CloseFormTB->click();
                stillOpen = dialog->isVisible();
            }
        });
        dialog->CompareButton1->click();
        QObject::disconnect(hook);
        QVERIFY(clicked);
        QVERIFY(stillOpen);
        // a.png and b.png finish, so two rows follow the header before the dialog closes.
        QCOMPARE(Lines().size(), 2 + 2);
        QVERIFY(!dialog->isVisible());
        // A close during a batch ends the dialog as rejected.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void saveAndClear()
    {
        FillBatch(1);
        Start();
        dialog->CompareButton1->click();
        // The file name for the save dialog is queued before Save is clicked.
        ChooseSaveFile(wb->folder.path(), QStringLiteral("batch.txt"));
        dialog->SaveToFileTB->click();
        const QStringList lines = Lines();
        QCOMPARE(lines.size(), 3);
        // The saved file holds the pane's lines, each ended by CR LF, encoded as UTF-8.
        QCOMPARE(ReadBytes(wb->Path("batch.txt")), (lines.join("\r\n") + "\r\n").toUtf8());
        dialog->Cleartb->click();
        // Clear empties the result pane entirely.
        QCOMPARE(dialog->Memo1->toPlainText(), QString());
    }
};

QTEST_MAIN(Statistics2Test)
#include "Statistics2Test.moc"
