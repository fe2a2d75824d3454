/*
 * Builds the modal zoom properties dialog. It holds a combo box filled from ResampleFilterNames in
 * that list's order, a check box, and OK and Cancel buttons that close the dialog through accept
 * and reject. The caller reads ComboBox1 and CheckBox1 after the dialog returns. The constructor
 * sets no selection or check state, so the caller sets them before showing the dialog.
 */
#include "zprop.h"

#include "ResampleFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace vireo {

TfZProp::TfZProp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fZProp"));
    setWindowTitle(QStringLiteral("Zoom properties"));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Each name goes in with its explicit length because a string_view's data need not end in a
    // NUL. The combo starts empty, so item index i is ResampleFilterNames[i].
    for (const std::string_view name : ResampleFilterNames)
        ComboBox1->addItem(QString::fromLatin1(name.data(), qsizetype(name.size())));
    auto* label = new QLabel(QStringLiteral("Zoom filter"), this);
    label->setBuddy(ComboBox1);

    CheckBox1 = new QCheckBox(QStringLiteral("Delayed filtering"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setLayoutDirection(Qt::RightToLeft);  // the text stands left of the box

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(label, ComboBox1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(CheckBox1, 0, Qt::AlignLeft);
    layout->addLayout(buttons);
    // SetFixedSize makes the dialog take its layout's size hint and keeps the user from resizing
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace vireo
