// The statistics dialog: compares the reference document's image ("Original Image") with
// another open document or with image files, and collects the quality measures as plain
// lines, TeX rows or spreadsheet rows in a result pane that can be cleared and saved.
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace vireo {

class TStatisticsContext;
struct TOutcome;

class TFStatistics : public QDialog {
    Q_OBJECT
public:
    explicit TFStatistics(TStatisticsContext& context, QWidget* parent = nullptr);
    ~TFStatistics() override;

    QGroupBox* GroupBox1;
    QComboBox* ComboBox1;
    QGroupBox* GroupBox2;
    QPlainTextEdit* Memo1;
    QPushButton* BCompare;
    QPushButton* Button2;
    QPushButton* Button1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn5;
    QPushButton* BitBtn4;
    // The difference image of the reference and the target, and its amplification (0 shown
    // as "Auto"; kept between runs).
    QPushButton* BDifference;
    QSpinBox* SEDiffScale;
    // Also SSIM and DE2000, on a line of their own under each comparison (off at first).
    QCheckBox* CBPerceptual;

    // The place of the chosen target in the document list; -1 when the text of ComboBox1
    // names no entry.
    [[nodiscard]] int SelectedTarget() const;
    // True while a comparison runs (its progress reports let clicks and keys through).
    [[nodiscard]] bool Comparing() const { return comparing_ > 0; }

public slots:
    void FormActivate();
    void BCompareClick();
    void Button2Click();
    void Button1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn5Click();
    void BitBtn4Click();
    void BDifferenceClick();
    // Closes the dialog; during a comparison, once it has ended.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class FileOutput { Plain, TeX, Spreadsheet };
    void CompareWithFiles(FileOutput output);
    // Runs a button's work, counting it as a comparison and closing afterwards when asked to.
    void Run(const std::function<void()>& work);
    [[nodiscard]] QString ReferenceName() const;
    // The line of SSIM and DE2000 of a comparison, when they are asked for and were measured.
    void AppendPerceptualLine(const TOutcome& outcome, bool tex);

    TStatisticsContext& context_;
    int comparing_ = 0;
    bool closeRequested_ = false;
    bool centred_ = false;
};

} // namespace vireo
