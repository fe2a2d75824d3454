// The "Convert to Black/White" dialog: threshold (typed or automatic) or ordered dither.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vireo {

class TfConvBW : public QDialog {
    Q_OBJECT
public:
    explicit TfConvBW(QWidget* parent = nullptr);

    QGroupBox* RadioGroup1;  // " Dithering "
    QRadioButton* RadioThreshold;
    QRadioButton* RadioOrdered;
    QGroupBox* GroupBox1;  // " Threshold parameters "
    QLabel* Label1;
    QLineEdit* Edit1;
    QToolButton* SpeedButton1;  // "Auto", stays down until pressed again
    QPushButton* Button1;
    QPushButton* Button2;

    // The radio group's choice: 0 "Threshold", 1 "Ordered".
    [[nodiscard]] int ItemIndex() const;

public slots:
    void RadioGroup1Click();
    void SpeedButton1Click();
};

} // namespace vireo
