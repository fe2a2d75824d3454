// The "Resize/resample" dialog of the canvas-size and resampling commands: new width and
// height, optionally kept in the image's proportions, and the resampling filter.
#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace vireo {

class TfResize : public QDialog {
    Q_OBJECT
public:
    explicit TfResize(QWidget* parent = nullptr);

    QLineEdit* Edit1;      // width
    QLineEdit* Edit2;      // height
    QCheckBox* CheckBox1;  // "&Aspect ratio"
    QComboBox* ComboBox1;  // filter
    QPushButton* Button1;
    QPushButton* Button2;

    // The image's size, set by the command before it shows the dialog.
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;

    // The fields read leniently.
    [[nodiscard]] int NewWidth() const;
    [[nodiscard]] int NewHeight() const;

public slots:
    void FormActivate();
    void Edit1Change();
    void Edit2Change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Writes round(typed * to / from) into `target`, halves to even.
    void Couple(const QLineEdit* typed, QLineEdit* target, std::int32_t to, std::int32_t from);
    bool updating_ = false;
};

} // namespace vireo
