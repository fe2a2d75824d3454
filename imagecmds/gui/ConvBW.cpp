/*
 * Builds the Convert to Black/White dialog and keeps its controls enabled to match the choices
 * made in it. Choosing Ordered disables the whole threshold group, and pressing Auto disables the
 * typed threshold value and its label. The constructor sets the starting state by hand, before any
 * signal is connected, and that state already agrees with what the two slots would produce.
 */
#include "ConvBW.h"

#include "DialogSupport.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vireo {

TfConvBW::TfConvBW(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fConvBW"));
    setWindowTitle(QStringLiteral("Convert to Black/White"));
    setWindowFlags(FixedDialogFlags);

    RadioGroup1 = new QGroupBox(QStringLiteral(" Dithering "), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioThreshold = new QRadioButton(QStringLiteral("Threshold"), RadioGroup1);
    RadioThreshold->setObjectName(QStringLiteral("RadioThreshold"));
    RadioOrdered = new QRadioButton(QStringLiteral("Ordered"), RadioGroup1);
    RadioOrdered->setObjectName(QStringLiteral("RadioOrdered"));
    // Checked before the connection below, so the slot does not run for this; GroupBox1 starts
    // enabled, which matches Threshold.
    RadioThreshold->setChecked(true);
    auto* radios = new QVBoxLayout(RadioGroup1);
    radios->addWidget(RadioThreshold);
    radios->addWidget(RadioOrdered);

    GroupBox1 = new QGroupBox(QStringLiteral(" Threshold parameters "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(QStringLiteral("Threshold value"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label1->setBuddy(Edit1);
    SpeedButton1 = new QToolButton(GroupBox1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Auto"));
    SpeedButton1->setCheckable(true);
    // The style's own sunken frame is hard to tell from the raised one: pressed, the button
    // takes the selection colours.
    SpeedButton1->setStyleSheet(QStringLiteral(
        "QToolButton { padding: 2px 10px; border: 1px solid palette(mid); border-radius: 3px;"
        " background: palette(button); color: palette(button-text); }"
        "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text);"
        " border-color: palette(shadow); }"
        "QToolButton:disabled { color: palette(mid); }"));
    auto* threshold = new QHBoxLayout(GroupBox1);
    threshold->addWidget(Label1);
    threshold->addWidget(Edit1);
    threshold->addWidget(SpeedButton1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup1);
    layout->addWidget(GroupBox1);
    // OkCancelButtons creates Button1 and Button2 and stores them through its reference
    // parameters.
    layout->addWidget(OkCancelButtons(this, Button1, Button2));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Only Threshold is connected: both radios share a parent and are auto-exclusive, so checking
    // Ordered unchecks Threshold and this signal fires as well.
    connect(RadioThreshold, &QRadioButton::toggled, this, &TfConvBW::RadioGroup1Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfConvBW::SpeedButton1Click);
}

int TfConvBW::ItemIndex() const { return RadioOrdered->isChecked() ? 1 : 0; }

// Disabling the group also disables Auto and Edit1; Edit1 keeps its own disabled flag from
// SpeedButton1Click, so it stays off when the group comes back while Auto is down.
void TfConvBW::RadioGroup1Click() { GroupBox1->setEnabled(ItemIndex() == 0); }

void TfConvBW::SpeedButton1Click()
{
    // The value is typed only while Auto is not pressed.
    const bool typed = !SpeedButton1->isChecked();
    Edit1->setEnabled(typed);
    Label1->setEnabled(typed);
}

} // namespace vireo
