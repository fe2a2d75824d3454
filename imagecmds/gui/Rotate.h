// The "Rotate preview" dialog: an angle, antialiasing, and a preview that follows them live.
#pragma once

#include "Bitmap.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace vireo {

class ImageView;

class TfRotate : public QDialog {
    Q_OBJECT
public:
    explicit TfRotate(QWidget* parent = nullptr);

    QSpinBox* Edit1;  // the angle, -359 to 359, with its up-down buttons
    QCheckBox* CheckBox1;
    ImageView* ImageEnView1;
    QPushButton* Button1;
    QPushButton* Button2;

    // The width in pixels that the preview shows a picture at: what the command reduces the
    // document to. Right also before the dialog has ever been shown.
    [[nodiscard]] int PreviewWidth();
    // Shows `image` (the command's reduced copy of the document) in the preview, fitted.
    void SetPreview(Bitmap image);
    // The angle the command applies on OK.
    [[nodiscard]] int Angle() const;

public slots:
    void FormActivate();
    void Edit1Change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Bitmap unrotated_;  // the preview as it was when the dialog opened
};

} // namespace vireo
