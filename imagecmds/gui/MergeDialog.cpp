/*
 * Builds the Merge dialog and refills its source list each time it is shown. FormActivate rebuilds
 * the list from the DocumentCaptions callback, preselects a row and enables the Merge button only
 * while a row is selected; a lambda keeps that rule as the selection changes. Moving the slider
 * rewrites the second group's title.
 */
#include "MergeDialog.h"

#include "DialogSupport.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSlider>
#include <QVBoxLayout>

namespace vireo {

TfMergeDialog::TfMergeDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fMergeDialog"));
    setWindowTitle(QStringLiteral("Merge..."));
    setWindowFlags(FixedDialogFlags);

    GroupBox1 = new QGroupBox(QStringLiteral(" &Source image "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setBackgroundRole(QPalette::Button);
    ListBox1->setAutoFillBackground(true);
    // Both the palette role and the style sheet give the list the button colour.
    ListBox1->setStyleSheet(QStringLiteral("QListWidget { background: palette(button); }"));
    ListBox1->setMinimumSize(220, 200);
    (new QVBoxLayout(GroupBox1))->addWidget(ListBox1);

    GroupBox2 = new QGroupBox(QStringLiteral(" &Merge 50% "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    TrackBar1 = new QSlider(Qt::Vertical, GroupBox2);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 100);
    TrackBar1->setTickInterval(5);
    TrackBar1->setTickPosition(QSlider::TicksBothSides);
    // 0 at the top, and the keys follow the picture: Up and Page Up move the handle up.
    TrackBar1->setInvertedAppearance(true);
    TrackBar1->setInvertedControls(true);
    // Set before valueChanged is connected, so the title is not rewritten here; the initial "
    // &Merge 50% " already equals 100 − 50.
    TrackBar1->setValue(50);
    (new QVBoxLayout(GroupBox2))->addWidget(TrackBar1, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->addWidget(GroupBox1, 1);
    row->addWidget(GroupBox2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(OkCancelButtons(this, Button1, Button2, QStringLiteral("Merge")));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(TrackBar1, &QSlider::valueChanged, this, &TfMergeDialog::TrackBar1Change);
    // Merge needs a source: without one the button cannot be pressed.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this,
            [this] { Button1->setEnabled(!ListBox1->selectedItems().isEmpty()); });
}

void TfMergeDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs on every show, so the list reflects the documents open at that moment.
    FormActivate();
}

void TfMergeDialog::FormActivate()
{
    ListBox1->clear();
    // With no callback set, the list stays empty and Merge stays disabled.
    const QStringList captions = DocumentCaptions ? DocumentCaptions() : QStringList{};
    for (const QString& caption : captions)
        ListBox1->addItem(caption.mid(caption.lastIndexOf(QLatin1Char('/')) + 1));
    // The active document comes first; the one used just before it is the likeliest source.
    ListBox1->setCurrentRow(ListBox1->count() > 1 ? 1 : ListBox1->count() - 1);
    Button1->setEnabled(!ListBox1->selectedItems().isEmpty());
}

void TfMergeDialog::TrackBar1Change()
{
    // The title shows 100 minus the slider value: a value of 30 reads " &Merge 70%".
    GroupBox2->setTitle(QStringLiteral(" &Merge %1%").arg(100 - TrackBar1->value()));
}

} // namespace vireo
