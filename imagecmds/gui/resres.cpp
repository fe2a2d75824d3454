/*
 * Runs a fixed-size dialog that asks for a new width, a new height and a resampling filter. The
 * command sets ImageWidth and ImageHeight before showing it. showEvent then fills both fields from
 * those values, selects the first filter and selects the width text for typing. While the
 * aspect-ratio box is checked, editing either field rewrites the other in the image's proportion
 * through Couple. The updating_ flag stops that rewrite from triggering a second one.
 */
#include "resres.h"

#include "DialogSupport.h"
#include "ImageOps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vireo {

TfResize::TfResize(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fResize"));
    setWindowTitle(QStringLiteral("Resize/resample"));
    // These flags, together with SetFixedSize at the end of the constructor, keep the dialog from
    // being resized.
    setWindowFlags(FixedDialogFlags);
    Edit1 = new QLineEdit(QStringLiteral("0"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(QStringLiteral("0"), this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    CheckBox1 = new QCheckBox(QStringLiteral("&Aspect ratio"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
    CheckBox1->setChecked(true);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Item i is ResampleFilterNames[i], so the combo box index is a position in that table.
    for (const auto name : imageops::ResampleFilterNames)
        ComboBox1->addItem(QString::fromLatin1(name.data(), qsizetype(name.size())));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Width (pixels)"), Edit1);
    form->addRow(QStringLiteral("&Height (pixels)"), Edit2);
    form->addRow(QString(), CheckBox1);
    form->addRow(QStringLiteral("&Filter"), ComboBox1);
    QDialogButtonBox* buttons = OkCancelButtons(this, Button1, Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Edit1, &QLineEdit::textChanged, this, &TfResize::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TfResize::Edit2Change);
}

int TfResize::NewWidth() const { return LenientInt(Edit1->text()); }
int TfResize::NewHeight() const { return LenientInt(Edit2->text()); }

void TfResize::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TfResize::FormActivate()
{
    // The flag keeps each setText from coupling into the other field, since both values come
    // straight from the image.
    updating_ = true;
    Edit1->setText(QString::number(ImageWidth));
    Edit2->setText(QString::number(ImageHeight));
    updating_ = false;
    ComboBox1->setCurrentIndex(0);
    Edit1->setFocus();
    Edit1->selectAll();
}

void TfResize::Couple(const QLineEdit* typed, QLineEdit* target, std::int32_t to, std::int32_t from)
{
    // Nothing is coupled when the box is unchecked, when the change came from Couple itself, or
    // when the source size is 0, which would divide by zero.
    if (!CheckBox1->isChecked() || updating_ || from == 0)
        return;
    updating_ = true;
    // The default rounding mode takes halves to the even neighbour.
    const long double value = std::nearbyint(static_cast<long double>(LenientInt(typed->text())) * to / from);
    target->setText(QString::number(static_cast<long long>(value)));
    updating_ = false;
}

// A width edit scales the height by ImageHeight / ImageWidth; Edit2Change below does the reverse.
void TfResize::Edit1Change() { Couple(Edit1, Edit2, ImageHeight, ImageWidth); }
void TfResize::Edit2Change() { Couple(Edit2, Edit1, ImageWidth, ImageHeight); }

} // namespace vireo
