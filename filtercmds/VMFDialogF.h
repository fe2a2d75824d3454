// The dialog of the vector median and arithmetic mean filters: mask size, norm, number of
// passes, the per-pass files and timing. One instance lives for the whole run, so its
// settings carry over from one use to the next, after OK and after Cancel alike.
#pragma once

#include "EngineCalls.h"

#include <QDialog>
#include <QFileDialog>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vireo {

class TEditInt;

// A save dialog that holds its file name: the name chosen last, kept when the user cancels.
class TFileNameDialog : public QFileDialog {
    Q_OBJECT
public:
    TFileNameDialog(QWidget* parent, const QString& filter, const QString& fileName, const QString& defaultExt);

    QString FileName;
    // Shows the dialog at FileName; true, with FileName the chosen file, when confirmed.
    bool Execute();
};

class TFVMF : public QDialog {
    Q_OBJECT
public:
    explicit TFVMF(QWidget* parent = nullptr);

    QLabel* LMaskSize;
    QSlider* TBMaskSize;
    TEditInt* EIMAskSize;
    QLabel* LWindowSize;  // the window the mask size gives, "3 × 3" to "21 × 21"
    QLabel* LNorm;
    QComboBox* CBNorm;
    QLabel* LNumberOfPasses;
    QSpinBox* SENumberOfPasses;
    QCheckBox* CBToFile2;
    QPushButton* FileNameBB;
    TFileNameDialog* SaveDialog1;
    QCheckBox* CBTime;
    QLabel* LBeta1;
    QLineEdit* EBeta1;
    // Several runs at once: every checked norm with every checked mask size, each result in
    // a new document. Unchecked, the dialog runs the one norm and mask size above.
    QGroupBox* GBSeveralRuns;
    QListWidget* LBNorms;
    QListWidget* LBMaskSizes;
    // The result goes to a new document instead of replacing the image (remembered between
    // runs of the program; several runs always open new documents).
    QCheckBox* CBNewWindow;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The norm the vector median command selects before it shows the dialog, and stores
    // again whenever the dialog closes.
    std::uint8_t RememberedNorm = 0;

    // What the controls hold, as the filter commands pass it to the engine. A per-pass file
    // name without an extension (the "Output" offered at first) takes the save dialog's
    // default one, so that the files have a format.
    [[nodiscard]] FilterSettings Settings() const;
    // The runs the dialog asks for, in order: each checked norm (the norm list is left out for
    // the arithmetic mean filter, whose norm is unused) with each checked mask size, the
    // passes and files as Settings() gives them; or Settings() alone. Empty when a list has
    // nothing checked.
    [[nodiscard]] std::vector<FilterSettings> Runs() const;
    // Whether the results open in new documents.
    [[nodiscard]] bool ResultsInNewWindows() const;
    // The arithmetic mean filter reads no norm: both norm controls are greyed while unused.
    void UseNorms(bool used);

    // The save dialog's filter list, description|pattern|...
    static constexpr const char* SaveFilter = "Windows Bitmap|*.bmp|PNG|*.png|Tiff|*.tif|JPEG|*.jpg|TARGA|*.tga";

public slots:
    void FormCreate();
    void TBMaskSizeChange();
    void EIMAskSizeChange();
    void CBToFile2Click();
    void FileNameBBClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool normsUsed_ = true;
};

// The window a mask size gives, as the filter dialog shows it: "3 × 3" for 1.
[[nodiscard]] QString WindowSizeText(int maskSize);

// A run's short name, for captions and messages: "VMF L2 5×5", "AMF 3×3"; a run of several
// passes adds them, "VMF L1 3×3 ×2".
[[nodiscard]] QString FilterRunName(bool vectorMedian, const FilterSettings& settings);

// The status text of a filter run that took `ms` milliseconds: " time:" + ms + " ms".
[[nodiscard]] QString ElapsedTimeText(std::uint32_t ms);
// Keeps a widget centred on its screen when it is shown.
void CentreOnScreen(QWidget& widget);

} // namespace vireo
