/*
 * Runs a resizable dialog that previews an image turned by a chosen angle, with or without
 * antialiasing. The command sizes its reduced copy of the document with PreviewWidth and places it
 * in the view with SetPreview. When the dialog is shown, FormActivate keeps that copy as the
 * unrotated source, sets the angle to 0 and clears antialiasing. After that, each angle change or
 * checkbox click rotates the kept source afresh, so turns never add up. Angle then gives the
 * command the spin box value to apply.
 */
#include "Rotate.h"

#include "DialogSupport.h"
#include "ImageOps.h"
#include "ImageView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace vireo {

TfRotate::TfRotate(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fRotate"));
    setWindowTitle(QStringLiteral("Rotate preview"));
    // Resizable, with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    Edit1 = new QSpinBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Wrapping is off, so stepping past 359 stops at 359 instead of jumping to -359.
    Edit1->setRange(-359, 359);
    Edit1->setWrapping(false);
    CheckBox1 = new QCheckBox(QStringLiteral("Antialiasing"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setLayoutDirection(Qt::RightToLeft);
    ImageEnView1 = new ImageView(this);
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    ImageEnView1->setMinimumSize(320, 240);
    ImageEnView1->SetBackgroundStyle(BackgroundStyle::Solid);
    // This is the same button-face colour that Edit1Change uses to fill the corners of a rotation,
    // so the corners blend into the background.
    ImageEnView1->SetBackgroundColor(palette().color(QPalette::Button));

    auto* controls = new QHBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Angle:"), Edit1);
    controls->addLayout(form);
    controls->addWidget(CheckBox1);
    controls->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(ImageEnView1, 1);
    layout->addWidget(OkCancelButtons(this, Button1, Button2));
    resize(480, 420);

    connect(Edit1, &QSpinBox::valueChanged, this, &TfRotate::Edit1Change);
    // Both signals go to one slot; the clicked signal's bool is dropped, and the slot reads the
    // checkbox state itself.
    connect(CheckBox1, &QCheckBox::clicked, this, &TfRotate::Edit1Change);
}

void TfRotate::SetPreview(Bitmap image)
{
    ImageEnView1->SetBitmap(std::move(image));
    ImageEnView1->Fit();
}

int TfRotate::PreviewWidth()
{
    // A dialog never shown has laid out its children, but they get their resize events only
    // when it opens, so the view's viewport still has its initial size of about 100 pixels;
    // the view's own size is already right.
    ensurePolished();
    // Forcing the layout to run now gives the view its final geometry, so the viewport size below
    // is not the unopened default.
    layout()->activate();
    // The result is clamped to at least 1, so the command never reduces to a zero or negative
    // width.
    return std::max(1, ImageEnView1->maximumViewportSize().width());
}

int TfRotate::Angle() const { return Edit1->value(); }

void TfRotate::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TfRotate::FormActivate()
{
    // Whatever SetPreview placed in the view becomes the source, so SetPreview must come before
    // the dialog is shown.
    unrotated_ = ImageEnView1->IEBitmap();
    // Blocking the signals keeps the reset to 0 from triggering a needless rotation. setChecked
    // does not emit clicked, so the checkbox needs no blocker.
    const QSignalBlocker quiet(Edit1);
    Edit1->setValue(0);
    CheckBox1->setChecked(false);
    ImageEnView1->Fit();
}

void TfRotate::Edit1Change()
{
    // The source is empty before the first show, or when no preview was set.
    if (unrotated_.IsEmpty())
        return;
    const QColor face = palette().color(QPalette::Button);
    // The rotation always starts from the kept source: moving from 10 to 20 degrees gives a 20
    // degree turn of the original, not 30.
    ImageEnView1->SetBitmap(imageops::Rotate(unrotated_, Edit1->value(), CheckBox1->isChecked(),
                                             MakeRGB(face.red(), face.green(), face.blue())));
    ImageEnView1->Fit();
}

} // namespace vireo
