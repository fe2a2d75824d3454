// Zoom properties: the resampling filter a view draws its zoomed image with, and whether
// it waits until zooming and scrolling pause before filtering.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vireo {

class TfZProp : public QDialog {
    Q_OBJECT
public:
    explicit TfZProp(QWidget* parent = nullptr);

    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    QPushButton* Button1;
    QPushButton* Button2;
};

} // namespace vireo
