// The batch statistics dialog: compares the reference document's image with every file of a
// folder that matches a mask, one spreadsheet or TeX row per file (with NCD in L*a*b* too),
// in a result pane that can be cleared and saved. A batch stops between two files when the
// abort request is set: by the Abort button, or by Escape in the dialog, its result pane,
// its folder tree and file list, or a document window.
#pragma once

#include <QDialog>
#include <QTimer>
#include <QTreeView>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;

namespace vireo {

class TStatisticsContext;

// The folder tree: the folders of one drive, with the chosen folder current.
class TDirectoryListBox : public QTreeView {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The chosen folder, an absolute path without a trailing separator (except the root).
    [[nodiscard]] QString Directory() const { return directory_; }
    void SetDirectory(const QString& folder);
    // The tree's top: the root of a drive.
    [[nodiscard]] QString Drive() const { return drive_; }
    void SetDrive(const QString& root);

signals:
    void directoryChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowCurrent();
    QFileSystemModel* model_;
    QString drive_;
    QString directory_;
    bool revealing_ = false;  // a folder set by the program is kept in sight as its path loads
    QTimer revealTimer_;
};

// The counts a batch ends with, and the sentence that reports them.
struct TBatchCounts {
    int matching = 0;  // files the mask named
    int measured = 0;
    int skipped = 0;   // of another size than the reference
    int failed = 0;    // could not be read
    bool stopped = false;
};
[[nodiscard]] QString BatchSummaryText(const TBatchCounts& counts);

class TFStatistics2 : public QDialog {
    Q_OBJECT
public:
    explicit TFStatistics2(TStatisticsContext& context, QWidget* parent = nullptr);
    ~TFStatistics2() override;

    QToolBar* ToolBar1;
    QToolButton* CompareButton1;
    QToolButton* TBTeXFormated;
    QToolButton* SaveToFileTB;
    QToolButton* Cleartb;
    QAction* ToolButton2;
    QToolButton* tbAbort;
    QToolButton* CloseFormTB;
    QAction* ToolButton1;
    QCheckBox* CBBold;
    QGroupBox* GroupBox1;
    QComboBox* dcbDrives;
    TDirectoryListBox* dlbDirectories;
    QListWidget* flbFiles;
    QLineEdit* edtFileMask;
    QSplitter* Splitter1;
    QGroupBox* GroupBox2;
    QPlainTextEdit* Memo1;
    // What the last batch did: files measured, skipped for another size, not readable.
    QLabel* LSummary;

    [[nodiscard]] bool BatchRunning() const { return batchRunning_; }

    // The drives offered by dcbDrives: the file system's root and every mounted volume.
    [[nodiscard]] static QStringList Drives();
    // The names of the files of a folder that a mask names (FileMask.h), in name order. The
    // file list and the batch take the mask alike: several patterns separated by ";" work in both.
    [[nodiscard]] static QStringList MatchingFiles(const QString& folder, const QString& mask);

public slots:
    void FormCreate();
    void dcbDrivesChange();
    void dlbDirectoriesChange();
    void edtFileMaskChange();
    void CompareButton1Click();
    void TBTeXFormatedClick();
    void SaveToFileTBClick();
    void CleartbClick();
    void tbAbortClick();
    void CloseFormTBClick();
    // Closes the dialog; during a batch, asks it to stop and closes once it has.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;  // FormKeyDown
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormKeyDown(const QKeyEvent& event);
    void RunBatch(bool tex);
    void SetBatchButtonsEnabled(bool enabled);

    TStatisticsContext& context_;
    bool batchRunning_ = false;
    bool closeRequested_ = false;
    bool centred_ = false;
};

} // namespace vireo
